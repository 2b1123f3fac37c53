// Code page 1254 against the system's converter, byte for byte and character for character,
// and the Turkish letters both ways.
#include "CodePage1254.h"
#include "CodePageText.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtTest>

#include <string>

using namespace fatura;

// Each slot holds the code page functions up against Qt's windows-1254 converter or against fixed
// pairs of bytes and text, so the converter in Qt is the reference for every byte and every UTF-16
// unit.
class TestCodePage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyByteReadsAsTheSystemReadsIt();
    void everyCharacterHasTheSystemsByteOrNone();
    void textBothWays_data();
    void textBothWays();
    void refusedText_data();
    void refusedText();
};

void TestCodePage::initTestCase()
{
    // Every later slot takes Qt's windows-1254 codec as the truth, so the run stops here with a
    // clear message when the codec is absent, instead of failing each comparison on its own.
    QVERIFY2(QStringDecoder("windows-1254").isValid(), "this Qt has no windows-1254 converter to compare with");
}

void TestCodePage::everyByteReadsAsTheSystemReadsIt()
{
    // All 256 byte values in order, so system[b] is the character the system makes from byte b;
    // the size check of 256 proves one UTF-16 unit per byte.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(char(b));
    QStringDecoder decoder("windows-1254");
    const QString system = decoder.decode(QByteArrayView(all.data(), qsizetype(all.size())));
    QVERIFY(!decoder.hasError());
    QCOMPARE(system.size(), qsizetype(256));

    // Byte by byte first, so a mismatch names the byte in two hex digits (10 shows as "byte 0a"),
    // then the whole string through decode and toUtf8, which must agree with the per-byte table.
    for (int b = 0; b < 256; ++b)
        QVERIFY2(codepage::toUnicode(static_cast<unsigned char>(b)) == system[b].unicode(),
                 qPrintable(QStringLiteral("byte 0x%1").arg(b, 2, 16, QLatin1Char('0'))));
    QCOMPARE(codepage::decode(all), system);
    QCOMPARE(QByteArray::fromStdString(codepage::toUtf8(all)), system.toUtf8());
}

// The system's encoder takes exactly the characters its decoder makes, each back to its byte;
// everything else, lone surrogates too, has no byte.
void TestCodePage::everyCharacterHasTheSystemsByteOrNone()
{
    // Character to byte, as the system sees it; a fresh decoder and encoder for each byte keeps
    // one byte's state out of the next, and the final size of 256 proves no two bytes decode to
    // one character.
    QHash<char16_t, unsigned char> system;
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        const QString c = QStringDecoder("windows-1254").decode(QByteArrayView(&byte, 1));
        QCOMPARE(c.size(), qsizetype(1));
        QStringEncoder encoder("windows-1254");
        QCOMPARE(encoder.encode(c), QByteArray(1, byte));
        QVERIFY(!encoder.hasError());
        system.insert(c[0].unicode(), static_cast<unsigned char>(b));
    }
    QCOMPARE(system.size(), qsizetype(256));

    // Every UTF-16 unit, surrogates included; byte starts at a marker so the test also sees that a
    // refusal leaves it untouched, while an accepted unit must get the same byte the system map
    // holds.
    for (int u = 0; u <= 0xFFFF; ++u) {
        unsigned char byte = 0x55;
        const bool has = codepage::fromUnicode(char16_t(u), byte);
        const auto it = system.constFind(char16_t(u));
        if (has != (it != system.cend()) || (has && byte != *it) || (!has && byte != 0x55))
            QFAIL(qPrintable(QStringLiteral("U+%1 judged wrongly").arg(u, 4, 16, QLatin1Char('0'))));
    }
}

void TestCodePage::textBothWays_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // Each row is run both ways: the bytes must decode to the text, and the text must encode back
    // to exactly these bytes.
    QTest::newRow("ASCII unchanged") << QByteArray("KDV %18") << QStringLiteral("KDV %18");
    QTest::newRow("the six Turkish letters of the code page")
        << QByteArray("\xd0\xdd\xde\xf0\xfd\xfe") << QStringLiteral("ĞİŞğış");
    QTest::newRow("letters shared with Latin-1") << QByteArray("\xc7\xd6\xdc\xe7\xf6\xfc") << QStringLiteral("ÇÖÜçöü");
    QTest::newRow("a customer's name") << QByteArray("\xde"
                                                     "EK\xdd\xd0 \xc7"
                                                     "A\xd0"
                                                     "LAR")
                                       << QStringLiteral("ŞEKİĞ ÇAĞLAR");
    QTest::newRow("euro sign and typographic quotes") << QByteArray("\x80\x93\x94") << QStringLiteral("€“”");
    QTest::newRow("undefined byte kept as its C1 control") << QByteArray("a\x81z") << QStringLiteral("a\u0081z");
    // The length 3 is needed; without it the literal would end at the NUL and the row would test
    // only "a".
    QTest::newRow("NUL inside") << QByteArray("a\0b", 3)
                                << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestCodePage::textBothWays()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    QCOMPARE(codepage::decode(bytes), text);
    QCOMPARE(QByteArray::fromStdString(codepage::toUtf8(bytes.toStdString())), text.toUtf8());
    QVERIFY(codepage::fits(text));
    // encoded starts non-empty, so the compare below proves encode replaces the target rather than
    // appending to it.
    std::string encoded = "old";
    QVERIFY(codepage::encode(text, encoded));
    QCOMPARE(QByteArray::fromStdString(encoded), bytes);
    // For text that fits, encodeSubstituting must give the same bytes as encode.
    QCOMPARE(codepage::encodeSubstituting(text), bytes);
}

void TestCodePage::refusedText_data()
{
    QTest::addColumn<QString>("text");

    // Each row holds at least one character with no byte in the code page, so all three functions
    // must refuse it.
    QTest::newRow("Latin-1 eth, whose place Ğ takes") << QString::fromUtf8("Ð");
    QTest::newRow("y acute among Turkish letters") << QString::fromUtf8("Şýş");
    QTest::newRow("a with macron") << QString::fromUtf8("Tōkyō");
    QTest::newRow("Chinese") << QString::fromUtf8("a中b");
    QTest::newRow("emoji, a surrogate pair") << QString::fromUtf8("x\U0001F600y");
    QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) + QStringLiteral("b");
    QTest::newRow("lone low surrogate") << QStringLiteral("a") + QChar(0xDC00);
}

void TestCodePage::refusedText()
{
    QFETCH(QString, text);

    QVERIFY(!codepage::fits(text));
    // encode gets a non-empty target so a refusal can be seen to leave it as it was.
    std::string bytes = "kept";
    QVERIFY(!codepage::encode(text, bytes));
    QCOMPARE(bytes, std::string("kept"));

    QStringEncoder system("windows-1254");
    // The substituted bytes must match the system's own substitution, and the system encoder must
    // report an error too, so each row is a refusal on both sides.
    QCOMPARE(codepage::encodeSubstituting(text), system.encode(text));
    QVERIFY(system.hasError());

    // A refusal leaves no state behind: the text after it converts as ever. (The system's
    // encoder, kept and reset between texts, went on reporting errors after some refusals.)
    QVERIFY(codepage::encode(QStringLiteral("Şişli Vergi Dairesi"), bytes));
    QCOMPARE(QByteArray::fromStdString(bytes), QByteArray("\xde"
                                                          "i\xfe"
                                                          "li Vergi Dairesi"));
}

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
