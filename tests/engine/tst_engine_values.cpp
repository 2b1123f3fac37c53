// Storing values: text rules, numbers, required fields, auto-increment values, defaults and
// character case, and the RecordID and REC_ID a post hands out.

#include "EngineTestSupport.h"
#include "IndexKey.h"

#include <cstring>
#include <string>
#include <vector>


using namespace enginetest;

class ValuesTest : public QObject {
    Q_OBJECT

private slots:
    // A slot ending in _data supplies the rows its namesake runs once for; QFETCH then reads each
    // column by the name given to addColumn.
    void valuesCompareByTheirBytesWhateverFlagMarksThem_data();
    void valuesCompareByTheirBytesWhateverFlagMarksThem();
    void firstPostGetsRecIdOne();
    void deletedIdIsNotHandedOutAgain();
    void storingTextFollowsTheRules_data();
    void storingTextFollowsTheRules();
    void numbersRoundTripAndNullReadsAsZero();
    void setOutsideEditIsRefused();
    void requiredFieldMustHaveValue();
    void autoIncrementWrapsToOne();
    void givenAutoIncrementValueIsKept();
    void defaultValuesFillNewRecord();
    void characterCaseOptionApplies();
    void fieldsAreFoundByNameInAnyOrderAndSpelling();
};

// Each test here builds its own MemTable and cursor, so no record or counter carries over from one
// test to the next.
void ValuesTest::firstPostGetsRecIdOne()
{
    MemTable t;
    Cursor c;
    t.open(c);
    c.append();
    QCOMPARE(c.state(), CursorState::Insert);
    c.edit(); // the archive calls Edit right after Append: still the same new record
    QCOMPARE(c.state(), CursorState::Insert);
    c.setText("AD", "ACME");
    c.post();
    QCOMPARE(c.state(), CursorState::Browse);
    QCOMPARE(c.recordCount(), 1u);
    // ID is the auto-increment field: the first post gives it 1, matching the RecordID that
    // currentRecordId reports.
    QCOMPARE(c.getNumber("ID"), 1.0);
    QCOMPARE(c.currentRecordId(), 1);
    QCOMPARE(c.getText("AD"), std::string("ACME"));
}

void ValuesTest::deletedIdIsNotHandedOutAgain()
{
    MemTable t;
    Cursor c;
    t.open(c);
    for (const char* name : {"A", "B", "C"})
        t.add(c, name);
    c.last();
    QCOMPARE(c.getNumber("ID"), 3.0);
    // Deleting the record with ID 3 does not free that number: the next add still gets 4, because
    // the counter only moves forward.
    c.deleteRecord();
    t.add(c, "D");
    QCOMPARE(c.getNumber("ID"), 4.0);
    QCOMPARE(c.currentRecordId(), 4);
    // The deleted C is gone from the browse, and A and B keep their places ahead of the new D.
    QCOMPARE(browse(c), QStringList({"A", "B", "D"}));
}

void ValuesTest::storingTextFollowsTheRules_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("null");
    // NOT holds at most 75 bytes. Longer text is cut to 75; text that is empty or only blanks is
    // stored as null, not as an empty value.
    QTest::newRow("80 characters into 75") << QByteArray(80, 'x') << QByteArray(75, 'x') << false;
    QTest::newRow("exactly 75") << QByteArray(75, 'y') << QByteArray(75, 'y') << false;
    QTest::newRow("only blanks is null") << QByteArray("     ") << QByteArray() << true;
    QTest::newRow("empty is null") << QByteArray() << QByteArray() << true;
    QTest::newRow("leading blanks stay, trailing go") << QByteArray("  ab  ") << QByteArray("  ab") << false;
    // 74 z, three blanks and "tail" make 81 bytes. The cut at 75 leaves 74 z and one blank, and
    // stripping trailing blanks then leaves the 74 z.
    QTest::newRow("cut first, then trailing blanks go")
        << QByteArray(74, 'z') + "   tail" << QByteArray(74, 'z') << false;
    // The explicit length 5 keeps the zero byte inside the QByteArray; storing stops at it, so
    // "cd" is lost.
    QTest::newRow("a zero byte ends the text") << QByteArray("ab\0cd", 5) << QByteArray("ab") << false;
    // Bytes above 0x7F are stored exactly as given, with no conversion in either direction.
    QTest::newRow("code page 1254 letters kept")
        << QByteArray("\xC7\xD0\xDD\xDE\xFD") << QByteArray("\xC7\xD0\xDD\xDE\xFD") << false;
}

void ValuesTest::storingTextFollowsTheRules()
{
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, stored);
    QFETCH(bool, null);
    MemTable t;
    Cursor c;
    t.open(c);
    c.append();
    c.setText("AD", "x");
    // Builds the std::string with an explicit size so that a zero byte from the row reaches
    // setText rather than ending the string early.
    c.setText("NOT", std::string(given.constData(), given.size()));
    c.post();
    // A second cursor opened after the post reads what was stored, not the first cursor's edit
    // buffer.
    Cursor reader;
    t.open(reader);
    QCOMPARE(reader.getText("NOT"), stored.toStdString());
    QCOMPARE(reader.isNull("NOT"), null);
}

void ValuesTest::numbersRoundTripAndNullReadsAsZero()
{
    MemTable t;
    Cursor c;
    t.open(c);
    c.append();
    c.setText("AD", "x");
    c.post();
    // A numeric field never set is null yet reads as 0.0, so isNull is the only way to tell null
    // from zero.
    QVERIFY(c.isNull("TUTAR"));
    QCOMPARE(c.getNumber("TUTAR"), 0.0);
    c.edit();
    c.setNumber("TUTAR", 1234.56);
    c.post();
    QCOMPARE(c.getNumber("TUTAR"), 1234.56);
    // getText on a numeric field formats the stored number, here as "1234.56" with a decimal
    // point.
    QCOMPARE(c.getText("TUTAR"), std::string("1234.56"));
    c.edit();
    c.setText("TUTAR", "0.1");
    c.post();
    QCOMPARE(c.getNumber("TUTAR"), 0.1);
    c.edit();
    // A comma decimal is refused with a "not a valid value" error; the edit stays open, so setNull
    // can follow in the same edit.
    QVERIFY(cursorErrorOf([&] { c.setText("TUTAR", "12,5"); }).find("not a valid value") != std::string::npos);
    c.setNull("TUTAR");
    c.post();
    QVERIFY(c.isNull("TUTAR"));
}

void ValuesTest::setOutsideEditIsRefused()
{
    MemTable t;
    // The name given to the cursor prefixes the field-not-found messages; the mode error below
    // carries no prefix.
    Cursor c("tfatura");
    t.open(c);
    QCOMPARE(cursorErrorOf([&] { c.setText("AD", "x"); }), std::string("Table is not in edit or insert mode"));
    c.append();
    // Once the cursor is in insert mode, an unknown field name is reported by both setText and
    // getText.
    QCOMPARE(cursorErrorOf([&] { c.setText("YOK", "x"); }), std::string("tfatura: Field 'YOK' not found"));
    QCOMPARE(cursorErrorOf([&] { c.getText("YOK"); }), std::string("tfatura: Field 'YOK' not found"));
}

void ValuesTest::requiredFieldMustHaveValue()
{
    TableDefinition d = smallDefinition();
    d.fields[1].required = true;
    d.fields[0].required = true; // auto-increment: always gets a value
    MemTable t(d);
    Cursor c;
    t.open(c);
    c.append();
    c.setText("NOT", "x");
    // engineErrorOf hands back the error code, while the try block below reads the message of a
    // second attempt.
    const unsigned code = engineErrorOf([&] { c.post(); });
    QCOMPARE(code, errc::RequiredValue);
    try {
        c.post();
    } catch (const EngineError& e) {
        QCOMPARE(e.message(), std::string("A value must be provided for the field 'AD' in the table 'fatura'"));
    }
    // A failed post keeps the insert with its values.
    QCOMPARE(c.state(), CursorState::Insert);
    QCOMPARE(c.getText("NOT"), std::string("x"));
    // Giving AD a value lets the same insert post. The failed attempts used up no ID, so the
    // record still gets 1.
    c.setText("AD", "a");
    c.post();
    QCOMPARE(c.recordCount(), 1u);
    QCOMPARE(c.getNumber("ID"), 1.0);
}

void ValuesTest::autoIncrementWrapsToOne()
{
    MemTable t;
    std::string bytes = t.datBytes();
    writeAt<std::int32_t>(bytes, 33, 2147483646); // last RecordID
    writeAt<std::int32_t>(bytes, 37, 2147483646); // last auto-increment value
    // The patched bytes replace the data file before any cursor opens it, so the first add starts
    // from these counters.
    t.env.setContents(t.dat(), bytes);
    Cursor c;
    t.open(c);
    t.add(c, "A");
    // 2147483646 + 1 = 2147483647, the largest int32. The next add wraps both the RecordID and ID
    // to 1 rather than overflowing, and the one after that gets 2.
    QCOMPARE(c.currentRecordId(), 2147483647);
    QCOMPARE(c.getNumber("ID"), 2147483647.0);
    t.add(c, "B");
    QCOMPARE(c.currentRecordId(), 1);
    QCOMPARE(c.getNumber("ID"), 1.0);
    t.add(c, "C");
    QCOMPARE(c.currentRecordId(), 2);
    QCOMPARE(c.getNumber("ID"), 2.0);
    QCOMPARE(c.stats().lastAutoIncrement, 2);
}

void ValuesTest::givenAutoIncrementValueIsKept()
{
    MemTable t;
    Cursor c;
    t.open(c);
    c.append();
    c.setText("AD", "A");
    // An ID given before post is kept, and it raises the counter: the next add then gets 101.
    c.setNumber("ID", 100);
    c.post();
    QCOMPARE(c.getNumber("ID"), 100.0);
    t.add(c, "B");
    QCOMPARE(c.getNumber("ID"), 101.0);
    c.append();
    // A given ID below the counter is stored, but it does not lower the counter, which stays at
    // 101.
    c.setNumber("ID", 50);
    c.setText("AD", "C");
    c.post();
    QCOMPARE(c.stats().lastAutoIncrement, 101);
    c.append();
    // A fractional ID is refused; cancel then drops the unposted insert.
    QVERIFY(!cursorErrorOf([&] { c.setNumber("ID", 1.5); }).empty());
    c.cancel();
}

void ValuesTest::defaultValuesFillNewRecord()
{
    TableDefinition d = smallDefinition();
    // The default's trailing blanks are stripped as append fills the field, just like any stored
    // text.
    d.fields[2].defaultValue = "varsay\xFDlan  ";
    d.fields[3].defaultValue = "18";
    MemTable t(d);
    Cursor c;
    t.open(c);
    c.append();
    QCOMPARE(c.getText("NOT"), std::string("varsay\xFDlan"));
    QCOMPARE(c.getNumber("TUTAR"), 18.0);
    // AD has no default, so it starts out null.
    QVERIFY(c.isNull("AD"));
    c.setText("AD", "a");
    c.post();
    QCOMPARE(c.getNumber("TUTAR"), 18.0);
}

void ValuesTest::characterCaseOptionApplies()
{
    TableDefinition d = smallDefinition();
    // fields[1] is AD and fields[2] is NOT, the same indexes the other tests use for these fields.
    d.fields[1].charCase = CharCase::Upper;
    d.fields[2].charCase = CharCase::Lower;
    MemTable t(d);
    Cursor c;
    t.open(c);
    c.append();
    c.setText("AD", "i\xFD\xE7\xF0\xFE");  // i ı ç ğ ş
    c.setText("NOT", "I\xDD\xC7\xD0\xDE"); // I İ Ç Ğ Ş
    c.post();
    QCOMPARE(c.getText("AD"), std::string("II\xC7\xD0\xDE"));
    QCOMPARE(c.getText("NOT"), std::string("ii\xE7\xF0\xFE"));
}

// Names are looked up by the spelling given, in whatever order the fields are set: in the
// table's order, out of it, in other letter case, and after an unknown name.
void ValuesTest::fieldsAreFoundByNameInAnyOrderAndSpelling()
{
    MemTable t;
    Cursor c;
    t.open(c);
    c.append();
    c.setText("AD", "bir");
    c.setText("NOT", "iki");
    c.setNumber("TUTAR", 3);
    // Lower-case "not" finds NOT and replaces its value; each later set of the same field replaces
    // the value again.
    c.setText("not", "dort");
    c.setText("Ad", "bes");
    // The unknown name appears in the error, and the lookups after it still find their fields.
    QVERIFY(cursorErrorOf([&] { c.setText("NOTLAR", "x"); }).find("NOTLAR") != std::string::npos);
    c.setNumber("tutar", 6);
    c.setText("AD", "yedi");
    c.setText("NOT", "sekiz");
    c.post();
    QCOMPARE(c.getText("ad"), std::string("yedi"));
    QCOMPARE(c.getText("NOT"), std::string("sekiz"));
    QCOMPARE(c.getNumber("Tutar"), 6.0);
    QCOMPARE(c.getNumber("ID"), 1.0);
}

// The macro generates a main that runs every slot without a GUI application; the moc include at
// the end supplies the code Q_OBJECT needs.
QTEST_GUILESS_MAIN(ValuesTest)
// A file may mark a value with any flag but 0 (files made elsewhere, or damaged ones). Index
// entries and searches compare such values by their bytes: were two different texts with
// different flags equal, sorting them would depend on their order and an index would lose
// track of its entries.
void ValuesTest::valuesCompareByTheirBytesWhateverFlagMarksThem_data()
{
    // Each comparison runs twice, once with case taken into account and once with case ignored.
    QTest::addColumn<bool>("caseInsensitive");
    QTest::newRow("case matters") << false;
    QTest::newRow("case ignored") << true;
}

void ValuesTest::valuesCompareByTheirBytesWhateverFlagMarksThem()
{
    QFETCH(bool, caseInsensitive);
    // A stored value is byte 0 for the flag, followed by the text bytes, zero-padded to the full
    // length.
    FieldLayout text;
    text.kind = FieldKind::Text;
    text.size = 8;
    text.width = 9;
    const auto value = [](unsigned char flag, const char* bytes) {
        std::string v(10, '\0');
        v[0] = static_cast<char>(flag);
        // replace overwrites the bytes in place, so v stays 10 bytes long whatever text it gets.
        v.replace(1, std::strlen(bytes), bytes);
        return v;
    };
    // In order: null, then A, M, Z with flags 1 and 2 in turn.
    const std::vector<std::string> ordered = {value(0, ""), value(2, "A"), value(1, "M"), value(2, "Z")};
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        for (std::size_t j = 0; j < ordered.size(); ++j) {
            const auto* a = reinterpret_cast<const unsigned char*>(ordered[i].data());
            const auto* b = reinterpret_cast<const unsigned char*>(ordered[j].data());
            const int r = compareFieldValues(a, b, text, caseInsensitive);
            // For all 16 pairs, the sign of r must follow the index order, and only a value
            // compared with itself may give 0.
            QVERIFY2((r < 0) == (i < j) && (r == 0) == (i == j), qPrintable(QString("%1 against %2").arg(i).arg(j)));
        }
    }
    // The same text with either flag is the same value.
    const std::string one = value(1, "Ali"), two = value(2, "Ali");
    QCOMPARE(compareFieldValues(reinterpret_cast<const unsigned char*>(one.data()),
                                reinterpret_cast<const unsigned char*>(two.data()), text, caseInsensitive),
             0);
}

#include "tst_engine_values.moc"
