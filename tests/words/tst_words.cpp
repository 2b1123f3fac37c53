// Amounts in Turkish words. Expected texts are written here in UTF-8 so that they read as
// Turkish; they are turned into code page 1254 bytes before being compared with the module's
// results, byte for byte.
#include "SayiOku.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

using fatura::AmountToWords;
using fatura::GroupToWords;
using fatura::MapTurkishCase;
using fatura::NumberToWords;
using fatura::TurkishCase;

// Registering TurkishCase as a metatype is what lets mapTurkishCase_data add it as a column and
// mapTurkishCase read it back with QFETCH.
Q_DECLARE_METATYPE(fatura::TurkishCase)

namespace {

// Turns readable UTF-8 expectations into the single-byte form the module returns. qFatal stops the
// whole run on a letter the code page lacks, so a typo in an expected text cannot turn into a
// silent byte mismatch.
QByteArray cp1254(const QString& text)
{
    QStringEncoder encoder("windows-1254");
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        qFatal("not representable in code page 1254: %s", qPrintable(text));
    return bytes;
}

// Decodes the module's bytes only so that failures print words. The length is passed explicitly,
// so an embedded zero byte is kept rather than ending the text.
QString fromCp1254(const std::string& bytes)
{
    QStringDecoder decoder("windows-1254");
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

// 999,999,999,999,999: every group and every scale word at its longest.
const QString kLargestWords = QStringLiteral(
    "dokuzyüzdoksandokuztrilyondokuzyüzdoksandokuzmilyardokuzyüzdoksandokuzmilyon"
    "dokuzyüzdoksandokuzbindokuzyüzdoksandokuz");
const QString kLargestWordsUpper = QStringLiteral(
    "DOKUZYÜZDOKSANDOKUZTRİLYONDOKUZYÜZDOKSANDOKUZMİLYARDOKUZYÜZDOKSANDOKUZMİLYON"
    "DOKUZYÜZDOKSANDOKUZBİNDOKUZYÜZDOKSANDOKUZ");

// Compares readable text first, so that a failure shows words rather than bytes, then the exact
// bytes, which is what the invoice stores and prints.
#define COMPARE_CP1254(actual, expected)                                     \
    do {                                                                     \
        const std::string actualBytes_ = (actual);                           \
        QCOMPARE(fromCp1254(actualBytes_), (expected));                      \
        QCOMPARE(QByteArray::fromStdString(actualBytes_), cp1254(expected)); \
    } while (false)

} // namespace

// Data-driven Qt test. Each foo_data slot builds a table of named rows, and the matching foo slot
// runs once per row, reading the columns with QFETCH.
class TestWords : public QObject {
    Q_OBJECT

private slots:
    // Runs before every other slot. Without the codec, every cp1254 call would hit qFatal, so this
    // reports the real cause once and up front.
    void initTestCase();

    void numberToWords_data();
    void numberToWords();

    void groupToWords_data();
    void groupToWords();

    void amountToWords_data();
    void amountToWords();
    void amountsThatAreNotNumbersHaveNoWords_data();
    void amountsThatAreNotNumbersHaveNoWords();
    void doublesBehindTheLargestAmounts();
    void longestTextFitsTheStoredWordsField();
    void typedHundredthsAreKept_data();
    void typedHundredthsAreKept();

    void mapTurkishCase_data();
    void mapTurkishCase();
    void mapTurkishCaseLeavesEveryOtherByte();
};

void TestWords::initTestCase()
{
    QVERIFY2(QStringEncoder("windows-1254").isValid(), "Qt was built without code page 1254");
}

// Covers numbers from 1 up to 999,999,999,999,999. Rows for zero, negatives and 10^15 or more all
// expect an empty result.
void TestWords::numberToWords_data()
{
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("words");

    QTest::newRow("1") << qint64(1) << QStringLiteral("bir");
    QTest::newRow("10") << qint64(10) << QStringLiteral("on");
    QTest::newRow("11") << qint64(11) << QStringLiteral("onbir");
    QTest::newRow("20") << qint64(20) << QStringLiteral("yirmi");
    // The row expects no bir before yüz, although 200 gets iki.
    QTest::newRow("100 is yüz, not biryüz") << qint64(100) << QStringLiteral("yüz");
    QTest::newRow("101") << qint64(101) << QStringLiteral("yüzbir");
    QTest::newRow("110") << qint64(110) << QStringLiteral("yüzon");
    QTest::newRow("115") << qint64(115) << QStringLiteral("yüzonbeş");
    QTest::newRow("200") << qint64(200) << QStringLiteral("ikiyüz");
    QTest::newRow("999") << qint64(999) << QStringLiteral("dokuzyüzdoksandokuz");
    // Only a leading 1,000 loses its bir. As the 101,000 row shows, a group ending in 1 keeps it
    // before bin.
    QTest::newRow("1000 is bin, not birbin") << qint64(1000) << QStringLiteral("bin");
    QTest::newRow("1001") << qint64(1001) << QStringLiteral("binbir");
    QTest::newRow("1100") << qint64(1100) << QStringLiteral("binyüz");
    QTest::newRow("2000") << qint64(2000) << QStringLiteral("ikibin");
    QTest::newRow("10,000") << qint64(10'000) << QStringLiteral("onbin");
    QTest::newRow("11,000") << qint64(11'000) << QStringLiteral("onbirbin");
    QTest::newRow("100,000") << qint64(100'000) << QStringLiteral("yüzbin");
    QTest::newRow("101,000 keeps the bir of its group") << qint64(101'000) << QStringLiteral("yüzbirbin");
    QTest::newRow("1,000,000 keeps its bir") << qint64(1'000'000) << QStringLiteral("birmilyon");
    QTest::newRow("1,000,001 zero groups drop out") << qint64(1'000'001) << QStringLiteral("birmilyonbir");
    QTest::newRow("1,001,000") << qint64(1'001'000) << QStringLiteral("birmilyonbin");
    QTest::newRow("1,001,001") << qint64(1'001'001) << QStringLiteral("birmilyonbinbir");
    QTest::newRow("2,000,000") << qint64(2'000'000) << QStringLiteral("ikimilyon");
    QTest::newRow("1,234,567") << qint64(1'234'567) << QStringLiteral("birmilyonikiyüzotuzdörtbinbeşyüzaltmışyedi");
    QTest::newRow("1,000,000,000") << qint64(1'000'000'000) << QStringLiteral("birmilyar");
    // These three rows sit on the 32-bit signed and unsigned limits. A whole part held in 32 bits
    // anywhere in the module would show up here as wrapped or truncated words.
    QTest::newRow("2,147,483,647 largest 32-bit")
        << qint64(2'147'483'647) << QStringLiteral("ikimilyaryüzkırkyedimilyondörtyüzseksenüçbinaltıyüzkırkyedi");
    QTest::newRow("2,147,483,648 one past 32 bits")
        << qint64(2'147'483'648) << QStringLiteral("ikimilyaryüzkırkyedimilyondörtyüzseksenüçbinaltıyüzkırksekiz");
    QTest::newRow("2,147,483,649") << qint64(2'147'483'649)
                                   << QStringLiteral("ikimilyaryüzkırkyedimilyondörtyüzseksenüçbinaltıyüzkırkdokuz");
    QTest::newRow("4,294,967,296 past 32 unsigned bits")
        << qint64(4'294'967'296)
        << QStringLiteral("dörtmilyarikiyüzdoksandörtmilyondokuzyüzaltmışyedibinikiyüzdoksanaltı");
    QTest::newRow("10^12") << qint64(1'000'000'000'000) << QStringLiteral("birtrilyon");
    QTest::newRow("10^12 + 1") << qint64(1'000'000'000'001) << QStringLiteral("birtrilyonbir");
    QTest::newRow("1,002,003,004,005") << qint64(1'002'003'004'005)
                                       << QStringLiteral("birtrilyonikimilyarüçmilyondörtbinbeş");
    QTest::newRow("999,999,999,999,999 largest with words") << qint64(999'999'999'999'999) << kLargestWords;
    // 10^15 would need a scale word above trilyon, and the rows expect none, so the result is
    // empty rather than partial words.
    QTest::newRow("10^15 has no scale word") << qint64(1'000'000'000'000'000) << QString();
    QTest::newRow("10^15 + 1") << qint64(1'000'000'000'000'001) << QString();
    QTest::newRow("largest 64-bit") << std::numeric_limits<qint64>::max() << QString();
    // Zero has no word of its own here. An empty result is expected, not a word for zero.
    QTest::newRow("0") << qint64(0) << QString();
    QTest::newRow("-1") << qint64(-1) << QString();
    QTest::newRow("-1,234,567") << qint64(-1'234'567) << QString();
    QTest::newRow("smallest 64-bit") << std::numeric_limits<qint64>::min() << QString();
}

// QFETCH binds the row's columns to locals of the same names. The macro then checks readable text
// first and exact bytes second.
void TestWords::numberToWords()
{
    QFETCH(qint64, n);
    QFETCH(QString, words);
    COMPARE_CP1254(NumberToWords(n), words);
}

// The input is taken as exactly three ASCII digits. Any other length, or any non-digit byte,
// expects an empty result instead of partial words.
void TestWords::groupToWords_data()
{
    QTest::addColumn<QByteArray>("digits");
    QTest::addColumn<QString>("words");

    // An all-zero group giving nothing matches the way zero groups drop out in the NumberToWords
    // rows, such as 1,000,001 giving birmilyonbir.
    QTest::newRow("000 is empty") << QByteArray("000") << QString();
    QTest::newRow("001") << QByteArray("001") << QStringLiteral("bir");
    QTest::newRow("007") << QByteArray("007") << QStringLiteral("yedi");
    QTest::newRow("010") << QByteArray("010") << QStringLiteral("on");
    QTest::newRow("040") << QByteArray("040") << QStringLiteral("kırk");
    QTest::newRow("100 is yüz alone") << QByteArray("100") << QStringLiteral("yüz");
    QTest::newRow("115") << QByteArray("115") << QStringLiteral("yüzonbeş");
    QTest::newRow("306") << QByteArray("306") << QStringLiteral("üçyüzaltı");
    QTest::newRow("999") << QByteArray("999") << QStringLiteral("dokuzyüzdoksandokuz");
    // Two and four digits are both refused, so the function does not pad or trim to three.
    QTest::newRow("too short") << QByteArray("12") << QString();
    QTest::newRow("too long") << QByteArray("1234") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("not a digit") << QByteArray("1a5") << QString();
    QTest::newRow("space for a digit") << QByteArray(" 15") << QString();
}

void TestWords::groupToWords()
{
    QFETCH(QByteArray, digits);
    QFETCH(QString, words);
    // The view is built from constData and size, so the empty QByteArray row gives a zero-length
    // view, not a null-terminated read.
    COMPARE_CP1254(GroupToWords(std::string_view(digits.constData(), std::size_t(digits.size()))), words);
}

// The selectors are held as int in the table and narrowed to uint8_t when the call is made, which
// is how the 255 rows reach the module.
void TestWords::amountToWords_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<int>("caseSelector");
    QTest::addColumn<int>("currencySelector");
    QTest::addColumn<QString>("text");

    // What the invoice totals ask for: upper case, lira.
    QTest::newRow("1,234,567.89") << 1234567.89 << 1 << 0
                                  << QStringLiteral("BİRMİLYONİKİYÜZOTUZDÖRTBİNBEŞYÜZALTMIŞYEDİ TL SEKSENDOKUZ KR");
    // With no hundredths, neither the KR part nor its separating space appears.
    QTest::newRow("1000 whole only") << 1000.0 << 1 << 0 << QStringLiteral("BİN TL");
    QTest::newRow("5000") << 5000.0 << 1 << 0 << QStringLiteral("BEŞBİN TL");
    QTest::newRow("41 dotless and dotted i") << 41.0 << 1 << 0 << QStringLiteral("KIRKBİR TL");
    // A zero whole part is left out entirely, so the text starts with the hundredths.
    QTest::newRow("0.50 no word for the zero lira") << 0.50 << 1 << 0 << QStringLiteral("ELLİ KR");
    QTest::newRow("1.05") << 1.05 << 1 << 0 << QStringLiteral("BİR TL BEŞ KR");
    QTest::newRow("100.10") << 100.10 << 1 << 0 << QStringLiteral("YÜZ TL ON KR");
    QTest::newRow("61.61") << 61.61 << 1 << 0 << QStringLiteral("ALTMIŞBİR TL ALTMIŞBİR KR");
    // 1.125 and 1.375 are exact binary fractions, so 112.5 and 137.5 hundredths are true halves.
    // Ties go to the even neighbour: 112.5 gives 12 and 137.5 gives 38.
    QTest::newRow("1.125 half goes down to even 12") << 1.125 << 1 << 0 << QStringLiteral("BİR TL ONİKİ KR");
    QTest::newRow("1.375 half goes up to even 38") << 1.375 << 1 << 0 << QStringLiteral("BİR TL OTUZSEKİZ KR");
    QTest::newRow("0.625 half goes down to even 62") << 0.625 << 1 << 0 << QStringLiteral("ALTMIŞİKİ KR");
    QTest::newRow("0.875 half goes up to even 88") << 0.875 << 1 << 0 << QStringLiteral("SEKSENSEKİZ KR");
    // Zero, and amounts whose hundredths round to 0 (0.001 is 0.1 hundredths), give an empty
    // result.
    QTest::newRow("0 is empty") << 0.0 << 1 << 0 << QString();
    QTest::newRow("0.001 rounds to no hundredths") << 0.001 << 1 << 0 << QString();
    QTest::newRow("0.004 rounds to no hundredths") << 0.004 << 1 << 0 << QString();
    // Negative amounts, including negative zero, expect an empty result in every case.
    QTest::newRow("-1 is empty") << -1.0 << 1 << 0 << QString();
    QTest::newRow("-0.50 is empty") << -0.50 << 1 << 0 << QString();
    QTest::newRow("-1,234,567.89 is empty") << -1234567.89 << 1 << 0 << QString();
    QTest::newRow("-0 is empty") << -0.0 << 1 << 0 << QString();

    // The hundredths are those of the double itself, rounded once: the parsed 0.005 lies a hair
    // above half a hundredth and 0.995 a hair below 99.5, so neither is a half.
    QTest::newRow("0.005 is above half a hundredth") << 0.005 << 1 << 0 << QStringLiteral("BİR KR");
    QTest::newRow("0.015 is below 1.5 hundredths") << 0.015 << 1 << 0 << QStringLiteral("BİR KR");
    QTest::newRow("0.995 is below 99.5 hundredths") << 0.995 << 1 << 0 << QStringLiteral("DOKSANDOKUZ KR");
    // Hundredths are never carried into the whole part.
    QTest::newRow("1.999 is bir TL yüz KR") << 1.999 << 1 << 0 << QStringLiteral("BİR TL YÜZ KR");
    QTest::newRow("0.999 is yüz KR") << 0.999 << 1 << 0 << QStringLiteral("YÜZ KR");

    // Case selectors: 0 as built, 2 lower, 1 and every other value upper; units change too.
    QTest::newRow("case 0 keeps words lower and units upper") << 1.05 << 0 << 0 << QStringLiteral("bir TL beş KR");
    QTest::newRow("case 2 lowers the units") << 1.05 << 2 << 0 << QStringLiteral("bir tl beş kr");
    QTest::newRow("case 1 upper") << 41.0 << 1 << 0 << QStringLiteral("KIRKBİR TL");
    QTest::newRow("case 3 is upper") << 41.0 << 3 << 0 << QStringLiteral("KIRKBİR TL");
    // 255 is the largest value the uint8_t selector can hold. Like 3, it falls to upper case.
    QTest::newRow("case 255 is upper") << 41.0 << 255 << 0 << QStringLiteral("KIRKBİR TL");
    QTest::newRow("case 2 lowers dotless and dotted i") << 41.0 << 2 << 0 << QStringLiteral("kırkbir tl");

    // Currency selectors.
    QTest::newRow("euro") << 2.50 << 1 << 1 << QStringLiteral("İKİ EURO ELLİ EUROCENT");
    QTest::newRow("euro case 0") << 2.50 << 0 << 1 << QStringLiteral("iki EURO elli EUROCENT");
    QTest::newRow("euro case 2") << 2.50 << 2 << 1 << QStringLiteral("iki euro elli eurocent");
    QTest::newRow("manat") << 3.01 << 1 << 2 << QStringLiteral("ÜÇ AZN BİR QEP");
    QTest::newRow("manat case 2") << 3.01 << 2 << 2 << QStringLiteral("üç azn bir qep");
    // For an unknown currency only the unit names drop out. The whole part and the hundredths are
    // still separated by a single space.
    QTest::newRow("unknown currency 3 has no units") << 1.05 << 1 << 3 << QStringLiteral("BİR BEŞ");
    QTest::newRow("unknown currency 255, whole only") << 1000.0 << 0 << 255 << QStringLiteral("bin");
    QTest::newRow("unknown currency, hundredths only") << 0.50 << 1 << 7 << QStringLiteral("ELLİ");

    // Whole parts past 32 bits are carried in 64 and written in full.
    QTest::newRow("2,147,483,647 largest 32-bit")
        << 2147483647.0 << 1 << 0 << QStringLiteral("İKİMİLYARYÜZKIRKYEDİMİLYONDÖRTYÜZSEKSENÜÇBİNALTIYÜZKIRKYEDİ TL");
    QTest::newRow("2,147,483,647.99")
        << 2147483647.99 << 1 << 0
        << QStringLiteral("İKİMİLYARYÜZKIRKYEDİMİLYONDÖRTYÜZSEKSENÜÇBİNALTIYÜZKIRKYEDİ TL DOKSANDOKUZ KR");
    QTest::newRow("2,147,483,648 one past 32 bits")
        << 2147483648.0 << 1 << 0 << QStringLiteral("İKİMİLYARYÜZKIRKYEDİMİLYONDÖRTYÜZSEKSENÜÇBİNALTIYÜZKIRKSEKİZ TL");
    QTest::newRow("2,147,483,649.01 lower")
        << 2147483649.01 << 2 << 0
        << QStringLiteral("ikimilyaryüzkırkyedimilyondörtyüzseksenüçbinaltıyüzkırkdokuz tl bir kr");
    QTest::newRow("4,294,967,296.50 as built")
        << 4294967296.50 << 0 << 0
        << QStringLiteral("dörtmilyarikiyüzdoksandörtmilyondokuzyüzaltmışyedibinikiyüzdoksanaltı TL elli KR");
    QTest::newRow("10^12") << 1e12 << 1 << 0 << QStringLiteral("BİRTRİLYON TL");
    // 0.25 is a binary fraction and the spacing of doubles near 10^12 is far finer, so this sum is
    // exact and gives 25 hundredths.
    QTest::newRow("10^12 + 0.25 euro") << 1e12 + 0.25 << 1 << 1 << QStringLiteral("BİRTRİLYON EURO YİRMİBEŞ EUROCENT");
    // Up to 2^46 the nearest double of a two-decimal amount is within half a hundredth of it;
    // from 2^46 on a double is a multiple of 1/64 and 70,368,744,177,664.01 is read as .015625.
    QTest::newRow("70,368,744,177,663.99 below 2^46 keeps its hundredths")
        << 70368744177663.99 << 2 << 0
        << QStringLiteral("yetmiştrilyonüçyüzaltmışsekizmilyaryediyüzkırkdörtmilyonyüzyetmişyedibin"
                          "altıyüzaltmışüç tl doksandokuz kr");
    // Worked through: 70368744177664.01 is stored as ...664.015625, which is 1.5625 hundredths.
    // That rounds to 2, hence iki kr rather than bir kr.
    QTest::newRow("70,368,744,177,664.01 at 2^46 is .015625")
        << 70368744177664.01 << 2 << 0
        << QStringLiteral("yetmiştrilyonüçyüzaltmışsekizmilyaryediyüzkırkdörtmilyonyüzyetmişyedibin"
                          "altıyüzaltmışdört tl iki kr");
    QTest::newRow("999,999,999,999,999") << 999999999999999.0 << 1 << 0 << kLargestWordsUpper + QStringLiteral(" TL");
    // Near 10^15 doubles are spaced 0.125 apart, so .5 is exact and gives exactly 50 hundredths.
    QTest::newRow("999,999,999,999,999.5")
        << 999999999999999.5 << 1 << 0 << kLargestWordsUpper + QStringLiteral(" TL ELLİ KR");
    // The largest double below 10^15 is ...999.875, a true half of a hundredth: 87.5 goes to 88.
    QTest::newRow("999,999,999,999,999.875 largest with words")
        << 999999999999999.875 << 1 << 0 << kLargestWordsUpper + QStringLiteral(" TL SEKSENSEKİZ KR");
    // 999,999,999,999,999.99 has no double of its own: it is read as exactly 10^15.
    QTest::newRow("999,999,999,999,999.99 is read as 10^15") << 999999999999999.99 << 1 << 0 << QString();
    QTest::newRow("10^15") << 1e15 << 1 << 0 << QString();
    QTest::newRow("10^15 + 1") << 1e15 + 1 << 1 << 0 << QString();
    // 2^63 is one past the largest qint64, so converting the whole part to 64 bits would overflow.
    // An empty result is expected.
    QTest::newRow("2^63, past 64 bits") << 9223372036854775808.0 << 1 << 0 << QString();
    QTest::newRow("1e300") << 1e300 << 1 << 0 << QString();
}

// The narrowing casts mirror the module's uint8_t selector parameters.
void TestWords::amountToWords()
{
    QFETCH(double, amount);
    QFETCH(int, caseSelector);
    QFETCH(int, currencySelector);
    QFETCH(QString, text);
    COMPARE_CP1254(AmountToWords(std::uint8_t(caseSelector), std::uint8_t(currencySelector), amount), text);
}

// Each row is either not a finite number, far outside the range with words, or a positive value
// whose hundredths round to zero (denorm_min and min).
void TestWords::amountsThatAreNotNumbersHaveNoWords_data()
{
    QTest::addColumn<double>("amount");
    using limits = std::numeric_limits<double>;
    QTest::newRow("NaN") << limits::quiet_NaN();
    QTest::newRow("negative NaN") << -limits::quiet_NaN();
    QTest::newRow("+infinity") << limits::infinity();
    QTest::newRow("-infinity") << -limits::infinity();
    QTest::newRow("largest double") << limits::max();
    QTest::newRow("most negative double") << limits::lowest();
    QTest::newRow("smallest subnormal") << limits::denorm_min();
    QTest::newRow("smallest normal") << limits::min();
}

void TestWords::amountsThatAreNotNumbersHaveNoWords()
{
    QFETCH(double, amount);
    // Every row is tried under cases 0 to 2 and currencies 0 to 3, including the unknown 3. No
    // selector may produce a unit name on its own.
    for (int caseSelector : {0, 1, 2}) {
        for (int currencySelector : {0, 1, 2, 3}) {
            QCOMPARE(AmountToWords(std::uint8_t(caseSelector), std::uint8_t(currencySelector), amount), std::string());
        }
    }
}

// The facts about doubles that the rows near 10^15 rest on, stated where a reader can check them.
void TestWords::doublesBehindTheLargestAmounts()
{
    // The nearest double to the typed literal is 10^15 itself, which is why that amountToWords row
    // expects nothing.
    QCOMPARE(999999999999999.99, 1e15);
    // Stepping from 10^15 toward zero gives the largest double below it. Its .875 is the 87.5
    // hundredths that rounds to 88.
    QCOMPARE(std::nextafter(1e15, 0.0), 999999999999999.875);
    QCOMPARE(70368744177664.01, 70368744177664.015625);
    // ldexp builds 2^46 exactly, confirming the boundary named in the amountToWords rows.
    QCOMPARE(std::ldexp(1.0, 46), 70368744177664.0);
}

// 868 and 88 have words as long as any group and any hundredths have; the stored field holds 150.
void TestWords::longestTextFitsTheStoredWordsField()
{
    // Worked through: the two lengths differ by 8, which is EURO plus EUROCENT (12 bytes) less TL
    // plus KR (4 bytes). The amount's words and spaces are shared.
    QCOMPARE(AmountToWords(1, 0, 868868868868868.875).size(), std::size_t(135));
    QCOMPARE(AmountToWords(1, 1, 868868868868868.875).size(), std::size_t(143));
}

// Every hundredth from .00 to .99, typed as text and parsed the way an entry field would, comes
// back as the same hundredth, wherever the whole part is below 2^46.
void TestWords::typedHundredthsAreKept_data()
{
    // Whole parts run up to 2^46 - 1, the last range where a double still keeps each typed
    // hundredth.
    QTest::addColumn<qint64>("whole");
    QTest::newRow("0") << qint64(0);
    QTest::newRow("1") << qint64(1);
    QTest::newRow("61") << qint64(61);
    QTest::newRow("999") << qint64(999);
    QTest::newRow("1,234,567") << qint64(1'234'567);
    QTest::newRow("2,147,483,647") << qint64(2'147'483'647);
    QTest::newRow("2,147,483,648") << qint64(2'147'483'648);
    QTest::newRow("10^12") << qint64(1'000'000'000'000);
    QTest::newRow("2^46 - 1") << qint64(70'368'744'177'663);
}

void TestWords::typedHundredthsAreKept()
{
    QFETCH(qint64, whole);
    for (int hundredths = 0; hundredths < 100; ++hundredths) {
        // For example, whole 61 and hundredths 7 give "61.07". rightJustified pads the hundredths
        // to two digits so the text reads as an amount.
        const QByteArray typed = QByteArray::number(whole) + '.'
                                 + QByteArray::number(hundredths).rightJustified(2, '0');
        double amount = 0;
        // from_chars parses without regard to locale and gives the nearest double. If it failed,
        // amount would stay 0.
        std::from_chars(typed.constData(), typed.constData() + typed.size(), amount);

        // The expectation is assembled from NumberToWords with TL and KR, so this ties case-0 lira
        // output to the number words. It also skips the space whenever either part is missing.
        std::string expected;
        if (whole > 0)
            expected = NumberToWords(whole) + " TL";
        if (whole > 0 && hundredths > 0)
            expected += ' ';
        if (hundredths > 0)
            expected += NumberToWords(hundredths) + " KR";

        // Case 0 is used because it leaves the words exactly as NumberToWords builds them, with
        // only the units in upper case.
        const std::string actual = AmountToWords(0, 0, amount);
        // QVERIFY2 is used instead of QCOMPARE so that a failure names the typed text, which the
        // loop variable alone would not show.
        QVERIFY2(actual == expected,
                 qPrintable(QStringLiteral("%1 gave \"%2\", want \"%3\"")
                                .arg(QString::fromLatin1(typed), fromCp1254(actual), fromCp1254(expected))));
    }
}

void TestWords::mapTurkishCase_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<TurkishCase>("direction");
    QTest::addColumn<QByteArray>("mapped");

    // The pairs are written in UTF-8 for reading and are encoded to single bytes by cp1254 when
    // each row is built.
    struct LetterPair {
        const char* upper;
        const char* lower;
    };
    static const LetterPair pairs[] = {
        {"I", "ı"}, {"İ", "i"}, {"Ç", "ç"}, {"Ğ", "ğ"}, {"Ö", "ö"}, {"Ü", "ü"}, {"Ş", "ş"},
    };
    // Each pair gives four rows: the change in each direction, and the unchanged result when a
    // letter already has the target case.
    for (const LetterPair& pair : pairs) {
        const QString upper = QString::fromUtf8(pair.upper);
        const QString lower = QString::fromUtf8(pair.lower);
        QTest::addRow("%s lowered is %s", pair.upper, pair.lower)
            << cp1254(upper) << TurkishCase::Lower << cp1254(lower);
        QTest::addRow("%s lowered stays", pair.lower) << cp1254(lower) << TurkishCase::Lower << cp1254(lower);
        QTest::addRow("%s uppered is %s", pair.lower, pair.upper)
            << cp1254(lower) << TurkishCase::Upper << cp1254(upper);
        QTest::addRow("%s uppered stays", pair.upper) << cp1254(upper) << TurkishCase::Upper << cp1254(upper);
    }

    const QByteArray upperAscii("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const QByteArray lowerAscii("abcdefghijklmnopqrstuvwxyz");
    QTest::newRow("A to Z lowered, I to dotless ı")
        << upperAscii << TurkishCase::Lower << cp1254(QStringLiteral("abcdefghıjklmnopqrstuvwxyz"));
    QTest::newRow("A to Z uppered stays") << upperAscii << TurkishCase::Upper << upperAscii;
    QTest::newRow("a to z uppered, i to dotted İ")
        << lowerAscii << TurkishCase::Upper << cp1254(QStringLiteral("ABCDEFGHİJKLMNOPQRSTUVWXYZ"));
    QTest::newRow("a to z lowered stays") << lowerAscii << TurkishCase::Lower << lowerAscii;

    // Digits, space, tab and punctuation must come back unchanged in both directions.
    const QByteArray digitsAndPunctuation("0123456789 .,;:-+/|()@[]{}`~_\t");
    QTest::newRow("digits and punctuation lowered stay")
        << digitsAndPunctuation << TurkishCase::Lower << digitsAndPunctuation;
    QTest::newRow("digits and punctuation uppered stay")
        << digitsAndPunctuation << TurkishCase::Upper << digitsAndPunctuation;
    // Accented letters outside the Turkish set keep their case both ways, so only the listed
    // letters and ASCII letters are mapped.
    const QByteArray otherAccents = cp1254(QStringLiteral("âéÂÉîÎûÛ"));
    QTest::newRow("â é and other accents lowered keep their case")
        << otherAccents << TurkishCase::Lower << otherAccents;
    QTest::newRow("â é and other accents uppered keep their case")
        << otherAccents << TurkishCase::Upper << otherAccents;
    // These bytes are given raw rather than through cp1254, so the row checks the exact byte
    // values the row names mention.
    QTest::newRow("0xE2 â uppered stays") << QByteArray("\xE2") << TurkishCase::Upper << QByteArray("\xE2");
    QTest::newRow("0xE9 é uppered stays") << QByteArray("\xE9") << TurkishCase::Upper << QByteArray("\xE9");

    // Whole strings mixing words, units and spaces check that mapping works letter by letter
    // without touching separators.
    QTest::newRow("words and units lowered") << cp1254(QStringLiteral("KIRKBİR TL ÜÇ KR")) << TurkishCase::Lower
                                             << cp1254(QStringLiteral("kırkbir tl üç kr"));
    QTest::newRow("words and units uppered") << cp1254(QStringLiteral("altmışbir TL doğru çiçek")) << TurkishCase::Upper
                                             << cp1254(QStringLiteral("ALTMIŞBİR TL DOĞRU ÇİÇEK"));
    // Empty input must give empty output in both directions.
    QTest::newRow("empty lowered") << QByteArray() << TurkishCase::Lower << QByteArray();
    QTest::newRow("empty uppered") << QByteArray() << TurkishCase::Upper << QByteArray();
}

void TestWords::mapTurkishCase()
{
    QFETCH(QByteArray, text);
    QFETCH(TurkishCase, direction);
    QFETCH(QByteArray, mapped);
    // The view takes its length from the QByteArray, so embedded bytes of any value reach
    // MapTurkishCase.
    const std::string result = MapTurkishCase(std::string_view(text.constData(), std::size_t(text.size())), direction);
    QCOMPARE(QByteArray::fromStdString(result), mapped);
}

// Builds every byte value that is neither an ASCII letter nor in the Turkish letter table, then
// checks that both directions return that set unchanged.
void TestWords::mapTurkishCaseLeavesEveryOtherByte()
{
    const QByteArray turkishLetters("\xF0\xFC\xFE\x69\xFD\xF6\xE7\xD0\xDC\xDE\xDD\x49\xD6\xC7");
    QByteArray others;
    // Covers all 256 byte values. The char conversion keeps each byte's bits even where char is
    // signed.
    for (int byte = 0; byte < 256; ++byte) {
        const char ch = char(byte);
        const bool asciiLetter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
        if (!asciiLetter && !turkishLetters.contains(ch))
            others.append(ch);
    }
    // The count check also catches a duplicated or missing entry in the letter table, since either
    // would change how many bytes are left.
    QCOMPARE(others.size(), 256 - 52 - 12); // I and i are counted among both the ASCII and Turkish letters

    const std::string_view view(others.constData(), std::size_t(others.size()));
    // Both directions must be the identity on these bytes, so no stray entry in the module's case
    // mapping can change them.
    QCOMPARE(QByteArray::fromStdString(MapTurkishCase(view, TurkishCase::Lower)), others);
    QCOMPARE(QByteArray::fromStdString(MapTurkishCase(view, TurkishCase::Upper)), others);
}

// The tests need only QtCore codecs and QTest, so no application object is created.
QTEST_APPLESS_MAIN(TestWords)
#include "tst_words.moc"
