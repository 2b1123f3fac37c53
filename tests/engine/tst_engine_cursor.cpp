// The cursor as the archive drives it: opening, browsing, appending, editing and deleting,
// and the rules for table names.

#include "EngineTestSupport.h"

#include <QRandomGenerator>

using namespace enginetest;

// Each private slot runs as one test case; a slot whose name ends in _data adds rows that the slot
// of the same name reads with QFETCH, once per row.
class CursorTest : public QObject {
    Q_OBJECT

private slots:
    void emptyTableHasNoCurrentRecord();
    void deletingMovesToNextThenPrior();
    void deletingTheOnlyRecordEmptiesTable();
    void browsingFollowsInsertionOrder();
    void moveByStopsAtTheEnds();
    void editThenPostChangesTheRecordInPlace();
    void editOnEmptyTableBeginsInsert();
    void cancelDropsChanges();
    void valuesSurviveReopening();
    void pendingInsertIsNotCounted();
    void duplicateKeyInUniqueIndex();
    void primaryIndexOnUserFields_data();
    void primaryIndexOnUserFields();
    void tableNameRules_data();
    void tableNameRules();
    void otherExtensionsAndLongNames();
};

void CursorTest::emptyTableHasNoCurrentRecord()
{
    MemTable t;
    // The name given to the cursor here prefixes its error messages, as the message expected in
    // deletingTheOnlyRecordEmptiesTable shows.
    Cursor c("tfatura");
    t.open(c);
    QCOMPARE(c.state(), CursorState::Browse);
    QCOMPARE(c.recordCount(), 0u);
    QVERIFY(c.isEmpty());
    QVERIFY(!c.hasCurrent());
    c.first();
    QVERIFY(!c.hasCurrent());
    // With no records, first() leaves the cursor at both ends at once, and next() reports that it
    // could not move.
    QVERIFY(c.bof() && c.eof());
    QVERIFY(!c.next());
    // Reading a field with no current record gives an empty string or 0 rather than throwing.
    QCOMPARE(c.getText("AD"), std::string());
    QCOMPARE(c.getNumber("TUTAR"), 0.0);
}

void CursorTest::deletingMovesToNextThenPrior()
{
    MemTable t;
    Cursor c;
    t.open(c);
    for (const char* n : {"A", "B", "C"})
        t.add(c, n);
    c.first();
    c.next();
    // B is in the middle, so deleting it makes the following record, C, current.
    c.deleteRecord();
    QCOMPARE(c.getText("AD"), std::string("C"));
    c.deleteRecord(); // the last one: the record before it becomes current
    QCOMPARE(c.getText("AD"), std::string("A"));
    QCOMPARE(c.recordCount(), 1u);
}

void CursorTest::deletingTheOnlyRecordEmptiesTable()
{
    MemTable t;
    Cursor c("tfatura");
    t.open(c);
    t.add(c, "A");
    c.deleteRecord();
    QCOMPARE(c.recordCount(), 0u);
    QVERIFY(!c.hasCurrent());
    // A second delete on the now empty table throws, and the message starts with the cursor's name
    // "tfatura".
    QCOMPARE(cursorErrorOf([&] { c.deleteRecord(); }),
             std::string("tfatura: Cannot perform this operation on an empty dataset"));
}

void CursorTest::browsingFollowsInsertionOrder()
{
    MemTable t;
    Cursor c;
    t.open(c);
    QStringList expected;
    for (int i = 0; i < 2000; ++i) {
        // 2000 = 2^4 * 5^3 and 7919 is odd and not a multiple of 5, so the names are the 2000
        // values N0..N1999, each once, in an order unlike their sort order: i=1 gives N1919, i=2
        // gives N1838. Browsing must therefore follow insertion, not name.
        const std::string name = "N" + std::to_string((i * 7919) % 2000);
        t.add(c, name);
        expected << QString::fromStdString(name);
    }
    QCOMPARE(browse(c), expected);
    // Backwards as well.
    QStringList backwards;
    c.last();
    do
        backwards.prepend(QString::fromStdString(c.getText("AD")));
    while (c.prior());
    QCOMPARE(backwards, expected);
    // After prior() fails on the first record, the cursor reports bof.
    QVERIFY(c.bof());
    // Long moves either way land where stepping would.
    QRandomGenerator random(7);
    int at = 0;
    for (int i = 0; i < 200; ++i) {
        const int distance = random.bounded(-700, 700);
        // moveBy returns the steps actually taken, so the expected value is clamped to the table:
        // from 100 a distance of -300 lands on 0 and returns -100.
        const int target = std::clamp(at + distance, 0, int(expected.size()) - 1);
        QCOMPARE(c.moveBy(distance), target - at);
        at = target;
        QCOMPARE(QString::fromStdString(c.getText("AD")), expected[at]);
    }
}

void CursorTest::moveByStopsAtTheEnds()
{
    MemTable t;
    Cursor c;
    t.open(c);
    for (const char* n : {"A", "B", "C", "D"})
        t.add(c, n);
    c.first();
    // Worked through: from A, 2 steps reach C; 5 more can take only 1, to D, and set eof; -10 from
    // D takes 3 back to A and sets bof.
    QCOMPARE(c.moveBy(2), 2);
    QCOMPARE(c.getText("AD"), std::string("C"));
    QCOMPARE(c.moveBy(5), 1);
    QVERIFY(c.eof());
    QCOMPARE(c.moveBy(-10), -3);
    QVERIFY(c.bof());
    QCOMPARE(c.getText("AD"), std::string("A"));
}

void CursorTest::editThenPostChangesTheRecordInPlace()
{
    MemTable t;
    Cursor c;
    t.open(c);
    t.add(c, "A");
    t.add(c, "B");
    c.first();
    c.edit();
    QCOMPARE(c.state(), CursorState::Edit);
    c.setText("AD", "A2");
    c.post();
    QCOMPARE(c.recordCount(), 2u);
    // The edited record keeps RecordID 1 and its place first in the browse order; it is not posted
    // as a new record.
    QCOMPARE(c.getNumber("ID"), 1.0);
    QCOMPARE(c.currentRecordId(), 1);
    QCOMPARE(browse(c), QStringList({"A2", "B"}));
}

void CursorTest::editOnEmptyTableBeginsInsert()
{
    MemTable t;
    Cursor c;
    t.open(c);
    c.edit();
    // Edit with no current record starts an insert instead of failing.
    QCOMPARE(c.state(), CursorState::Insert);
    c.setText("AD", "X");
    c.post();
    QCOMPARE(c.recordCount(), 1u);
}

void CursorTest::cancelDropsChanges()
{
    MemTable t;
    Cursor c;
    t.open(c);
    t.add(c, "A");
    c.edit();
    c.setText("AD", "changed");
    // Cancel restores the value read before the edit.
    c.cancel();
    QCOMPARE(c.getText("AD"), std::string("A"));
    c.append();
    c.setText("AD", "new");
    c.cancel();
    // Cancelling an append adds nothing and returns to the record that was current, A.
    QCOMPARE(c.recordCount(), 1u);
    QCOMPARE(c.getText("AD"), std::string("A"));
    // Delete in insert state drops the new record.
    c.append();
    c.deleteRecord();
    QCOMPARE(c.recordCount(), 1u);
    QCOMPARE(c.state(), CursorState::Browse);
}

void CursorTest::valuesSurviveReopening()
{
    MemTable t;
    {
        Cursor c;
        t.open(c);
        for (int i = 0; i < 300; ++i)
            t.add(c, "AD" + std::to_string(i), "not " + std::to_string(i), i * 1.5);
    }
    Cursor c;
    t.open(c);
    QCOMPARE(c.recordCount(), 300u);
    int i = 0;
    c.first();
    do {
        QCOMPARE(c.getText("AD"), "AD" + std::to_string(i));
        QCOMPARE(c.getText("NOT"), "not " + std::to_string(i));
        QCOMPARE(c.getNumber("TUTAR"), i * 1.5);
        // RecordIDs start at 1 and follow insertion order.
        QCOMPARE(c.getNumber("ID"), double(i + 1));
        ++i;
    } while (c.next());
    QCOMPARE(i, 300);
    // verifyTable returns the problems it finds; an empty list means none.
    QVERIFY(verifyTable(kFolder, t.name, &t.env).empty());
}

void CursorTest::pendingInsertIsNotCounted()
{
    MemTable t;
    Cursor c;
    t.open(c);
    c.append();
    c.setText("AD", "x");
    // A record being appended is not counted until it is posted.
    QCOMPARE(c.recordCount(), 0u);
    // Moving posts a changed insert.
    c.first();
    QCOMPARE(c.recordCount(), 1u);
    // ... and drops an unchanged one.
    c.append();
    // This append sets no field, so moving away posts nothing and the count stays 1.
    c.first();
    QCOMPARE(c.recordCount(), 1u);
}

void CursorTest::duplicateKeyInUniqueIndex()
{
    TableDefinition d = smallDefinition();
    IndexDef unique;
    unique.name = "ADU";
    unique.keyFields = {2};
    unique.unique = true;
    // Field 2 holds the AD text; with case ignored, "ALI" collides with "Ali".
    unique.caseInsensitive = true;
    d.secondaryIndexes.push_back(unique);
    MemTable t(d);
    Cursor c;
    t.open(c);
    t.add(c, "Ali");
    c.append();
    c.setText("AD", "ALI");
    try {
        c.post();
        QFAIL("duplicate posted");
    } catch (const EngineError& e) {
        QCOMPARE(e.code(), errc::DuplicateKey);
        QCOMPARE(e.message(), std::string("Duplicate key found in the index 'ADU' of the table 'fatura'"));
    }
    // The refused insert stays pending, so changing the value and posting again succeeds.
    c.setText("AD", "Veli");
    c.post();
    // Editing a record keeps its own key without counting it as a duplicate.
    c.edit();
    c.setText("NOT", "x");
    c.post();
    c.edit();
    // "ali" collides with the other record's "Ali", so this post is refused too.
    c.setText("AD", "ali");
    QCOMPARE(engineErrorOf([&] { c.post(); }), errc::DuplicateKey);
    c.cancel();
    QCOMPARE(c.recordCount(), 2u);
    QVERIFY(verifyTable(kFolder, t.name, &t.env).empty());
}

void CursorTest::primaryIndexOnUserFields_data()
{
    QTest::addColumn<bool>("descending");
    QTest::newRow("ascending") << false;
    QTest::newRow("descending") << true;
}

// Browsing follows the primary index whatever its key; a locate on its leading field goes
// through it; its keys are unique.
void CursorTest::primaryIndexOnUserFields()
{
    QFETCH(bool, descending);
    TableDefinition d = smallDefinition();
    // The primary index keys on AD, ignoring case, instead of on RecordID.
    d.primaryIndex.keyFields = {2};
    d.primaryIndex.caseInsensitive = true;
    d.primaryIndex.descending = descending;
    MemTable t(d);
    Cursor c;
    t.open(c);
    for (const char* name : {"zeytin", "elma",
                             "\xE7"
                             "am",
                             "Erik"})
        t.add(c, name);
    // Compared upper-cased byte by byte: ELMA < ERIK < ZEYTIN < \xC7AM, since \xC7 is above 'Z'.
    std::vector<std::string> expected = {"elma", "Erik", "zeytin",
                                         "\xE7"
                                         "am"};
    if (descending)
        std::reverse(expected.begin(), expected.end());
    std::vector<std::string> got;
    c.first();
    do
        got.push_back(c.getText("AD"));
    while (c.next());
    QCOMPARE(got, expected);
    // "er" finds "Erik" in this call, so the match here ignores case and takes "er" as a leading
    // part.
    QVERIFY(c.locate("AD", "er", true, true));
    QCOMPARE(c.getText("AD"), std::string("Erik"));
    c.append();
    c.setText("AD", "ELMA");
    try {
        c.post();
        QFAIL("duplicate posted");
    } catch (const EngineError& e) {
        // The primary index has no name, hence the empty quotes in the message.
        QCOMPARE(e.message(), std::string("Duplicate key found in the index '' of the table 'fatura'"));
    }
    c.cancel();
    QVERIFY(verifyTable(kFolder, t.name, &t.env).empty());
}

void CursorTest::tableNameRules_data()
{
    QTest::addColumn<QString>("given");
    QTest::newRow("bare") << "fatura";
    QTest::newRow("with extension") << "fatura.dat";
    QTest::newRow("extension in capitals") << "fatura.DAT";
    QTest::newRow("folder part dropped") << "/somewhere/else/fatura";
    QTest::newRow("climbing folder part dropped") << "../../fatura.dat";
    QTest::newRow("backslash folder part dropped") << "..\\..\\fatura";
}

void CursorTest::tableNameRules()
{
    QFETCH(QString, given);
    MemTable t;
    Cursor c;
    c.open(kFolder, given.toStdString(), {&t.env});
    QCOMPARE(c.tableName(), std::string("fatura"));
    // The folder is completed with its separator.
    Cursor d;
    // "/db" has no trailing separator; the open still yields the same table name.
    d.open("/db", given.toStdString(), {&t.env});
    QCOMPARE(d.tableName(), std::string("fatura"));
}

void CursorTest::otherExtensionsAndLongNames()
{
    MemEnv env;
    // An extension other than .dat stays part of the name: "a.b" makes a.b.dat and a.b.idx.
    createTable(kFolder, "a.b", smallDefinition(), &env);
    QVERIFY(env.exists(kFolder + "a.b.dat"));
    QVERIFY(env.exists(kFolder + "a.b.idx"));
    const std::string longName(70, 'u');
    createTable(kFolder, longName + ".dat", smallDefinition(), &env);
    // A 70-character name is cut to 60 characters, both for the files created and for the name
    // that opening reports.
    QVERIFY(env.exists(kFolder + std::string(60, 'u') + ".dat"));
    Cursor c;
    c.open(kFolder, longName, {&env});
    QCOMPARE(c.tableName(), std::string(60, 'u'));
}

// Qt's test macro supplies main() without creating a GUI application.
QTEST_GUILESS_MAIN(CursorTest)
#include "tst_engine_cursor.moc"
