// The export to CSV and XLSX, checked through real readers: Python's csv module and openpyxl
// read the files back (read_export.py) and every cell is compared with the invoice it came
// from, computed here from the test's own list of invoices rather than by the export's code.
#include "ExportArchive.h"
#include "InvoiceDate.h"
#include "InvoiceExport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <map>
#include <sys/resource.h>

using namespace fatura::exporting;
using fatura::testing::SampleInvoice;
using fatura::testing::SampleItem;

namespace {

// The regional date format handed to every export run and to DateReader, unless a test row gives
// its own.
const QString kRegional = QStringLiteral("dd.MM.yyyy");

// Formats with two decimals and a comma, e.g. 1234.5 becomes "1234,50". A value that rounds to
// zero cents, such as -0.001, prints as "0,00" rather than "-0,00".
QString money(double v)
{
    // QString::number is Qt's C locale: a decimal point whatever the desktop says.
    QString s = QString::number(fatura::testing::cents(v) == 0 ? 0.0 : v, 'f', 2);
    return s.replace(QLatin1Char('.'), QLatin1Char(','));
}

// Trims each SAYIN line, drops the blank ones and joins the rest with " / ". For example, {"Öztürk
// Gıda", "", "  Ankara"} gives "Öztürk Gıda / Ankara".
QString customer(const SampleInvoice& v)
{
    QStringList parts;
    for (const QString& line : v.sayin)
        if (!line.trimmed().isEmpty())
            parts << line.trimmed();
    return parts.join(QStringLiteral(" / "));
}

// What a spreadsheet must see in a CSV text cell: formulas defused by an apostrophe.
QString defused(const QString& text)
{
    // Only the first character matters: "=1+2" becomes "'=1+2", while "a=b" is left as it is.
    static const QString starters = QStringLiteral("=+-@\t\r");
    return !text.isEmpty() && starters.contains(text[0]) ? QLatin1Char('\'') + text : text;
}

// An unreadable date is never in range; both ends of the range count as inside it.
bool inRange(const SampleInvoice& v, const ExportRange& r)
{
    return v.date.isValid() && v.date >= r.from && v.date <= r.to;
}

// Debian's python3-openpyxl belongs to the system's Python; a Python of the user's own found
// first on the PATH may lack it.
QString python()
{
    // Looks in /usr/bin first and falls back to the whole PATH only when no python3 is there.
    const QString system = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return system.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : system;
}

// Checks only for python3. A missing openpyxl shows up later, as exit code 3 from the reader
// script inside READ_BACK.
bool haveReader(QString& why)
{
    if (python().isEmpty()) {
        why = QStringLiteral("python3 is not installed");
        return false;
    }
    return true;
}

// Runs read_export.py; fails the test when the reader is missing under CI=true, else skips.
#define READ_BACK(kind, path, result)                                                        \
    do {                                                                                     \
        QString why;                                                                         \
        QByteArray json_;                                                                    \
        if (haveReader(why)) {                                                               \
            QProcess p;                                                                      \
            p.start(python(), {QStringLiteral(READ_EXPORT_PY), QStringLiteral(kind), path}); \
            QVERIFY(p.waitForFinished(60000));                                               \
            if (p.exitCode() == 3)                                                           \
                why = QStringLiteral("python3-openpyxl is not installed");                   \
            else                                                                             \
                QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());           \
            json_ = p.readAllStandardOutput();                                               \
        }                                                                                    \
        if (!why.isEmpty()) {                                                                \
            if (qgetenv("CI") == "true")                                                     \
                QFAIL(qPrintable(why));                                                      \
            QSKIP(qPrintable(why));                                                          \
        }                                                                                    \
        QJsonParseError error{};                                                             \
        (result) = QJsonDocument::fromJson(json_, &error).object();                          \
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));  \
    } while (false)

// A date cell is expected as a JSON object holding the date as dd.MM.yyyy text, so a date is never
// mistaken for a plain string.
QJsonValue date(const QDate& d)
{
    return QJsonObject{{QStringLiteral("date"), d.toString(QStringLiteral("dd.MM.yyyy"))}};
}
// An empty text is expected as JSON null rather than as an empty string.
QJsonValue textCell(const QString& s) { return s.isEmpty() ? QJsonValue() : QJsonValue(s); }

void compareRow(const QJsonArray& got, const QJsonArray& want, const QString& where)
{
    // Cells past the last written one may or may not be there; they are empty either way.
    for (qsizetype c = 0; c < std::max(got.size(), want.size()); ++c) {
        // A cell missing from either side counts as null.
        const QJsonValue g = c < got.size() ? got[c] : QJsonValue();
        const QJsonValue w = c < want.size() ? want[c] : QJsonValue();
        // Numbers match within 0.0005, so floating-point noise in sums and products does not fail
        // the test.
        if (g.isDouble() && w.isDouble()) {
            if (std::fabs(g.toDouble() - w.toDouble()) < 0.0005)
                continue;
        } else if (g == w) {
            continue;
        }
        // Stops at the first mismatch and shows the 1-based column and both values as compact
        // JSON.
        QFAIL(qPrintable(QStringLiteral("%1, column %2: got %3, want %4")
                             .arg(where)
                             .arg(c + 1)
                             .arg(QString::fromUtf8(QJsonDocument(QJsonArray{g}).toJson(QJsonDocument::Compact)),
                                  QString::fromUtf8(QJsonDocument(QJsonArray{w}).toJson(QJsonDocument::Compact)))));
    }
}

// Running totals for one group of invoices: all in range, or one month and rate.
struct Sums {
    double subtotal = 0, vat = 0, total = 0;
    int count = 0;
};

// Each entry records name, size and modification time in ms, so any write into the folder changes
// the listing, including a created index or lock file.
QStringList folderListing(const QString& folder)
{
    QStringList entries;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        entries << info.fileName() + QLatin1Char(' ') + QString::number(info.size()) + QLatin1Char(' ')
                       + QString::number(info.lastModified().toMSecsSinceEpoch());
    return entries;
}

// Steps the job in chunks of 333 until step reports it is done, then calls finish; the summary is
// read only after finish.
void runExport(const QString& folder, const ExportRange& range, ExportFormat format, const QString& target,
               ExportSummary* summary = nullptr)
{
    InvoiceExport job(folder.toStdString() + '/', range, format, target, kRegional);
    while (!job.step(333)) {}
    job.finish();
    if (summary)
        *summary = job.summary();
}

// Sets the largest file this process may write, as a disk that fills would stop it.
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the test
    // process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit changes; the hard limit stays, so the destructor can put the saved
        // limit back.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit and the signal handler saved by the constructor.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

} // namespace

// The archive is built once in initTestCase; every test reads it and writes its output elsewhere.
class tst_export : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void readsTheDateVariants_data();
    void readsTheDateVariants();
    void csvFieldsAreQuotedAndDefused_data();
    void csvFieldsAreQuotedAndDefused();

    void csvHoldsEveryInvoiceOfTheRange();
    void xlsxHoldsEveryInvoiceItemAndSum();
    void emptyArchiveAndEmptyRangeGiveFilesWithTitlesOnly_data();
    void emptyArchiveAndEmptyRangeGiveFilesWithTitlesOnly();

    void badRequestsSayWhyAndWriteNothing_data();
    void badRequestsSayWhyAndWriteNothing();
    void fullDiskLeavesTheOldFileAndNoTemporary_data();
    void fullDiskLeavesTheOldFileAndNoTemporary();
    void cancelLeavesNothing();

    void tabloExportsAndListsUnreadableDates();

private:
    QTemporaryDir dir_;
    QString archive_;
    std::vector<SampleInvoice> invoices_;
    // March 2025 to January 2026, both inclusive. The sample dates run from January 2025 into
    // February 2026, so some invoices fall outside the range on each side.
    const ExportRange range_{QDate(2025, 3, 1), QDate(2026, 1, 31)};
};

void tst_export::initTestCase()
{
    QVERIFY(dir_.isValid());
    archive_ = dir_.filePath(QStringLiteral("arsiv"));
    QVERIFY(QDir().mkpath(archive_));
    invoices_ = fatura::testing::sampleInvoices();
    // The trailing slash matters: writeSampleArchive is given a folder path that ends in "/".
    QVERIFY(fatura::testing::writeSampleArchive(archive_ + QLatin1Char('/'), invoices_));
}

void tst_export::readsTheDateVariants_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("regional");
    QTest::addColumn<QDate>("expected");
    const QDate jan5(2025, 1, 5);
    QTest::newRow("GG.AA.YYYY") << "05.01.2025" << kRegional << jan5;
    QTest::newRow("G.A.YYYY") << "5.1.2025" << kRegional << jan5;
    QTest::newRow("GG/AA/YYYY") << "05/01/2025" << kRegional << jan5;
    // A two-digit year is read as 2000 + YY, so 25 gives 2025.
    QTest::newRow("GG.AA.YY is 2000+YY") << "05.01.25" << kRegional << jan5;
    QTest::newRow("blanks around") << "  05.01.2025 " << kRegional << jan5;
    QTest::newRow("regional d.MM.yyyy") << "5.01.2025"
                                        << "d.MM.yyyy" << jan5;
    QTest::newRow("regional yy is not 1925") << "05.01.25"
                                             << "dd.MM.yy" << jan5;
    QTest::newRow("regional year first") << "2025-01-05"
                                         << "yyyy-MM-dd" << jan5;
    QTest::newRow("29 February of a leap year") << "29.02.2028" << kRegional << QDate(2028, 2, 29);
    QTest::newRow("31 February") << "31.02.2025" << kRegional << QDate();
    // ISO text is read only when the regional format itself is year-first.
    QTest::newRow("ISO without such a regional format") << "2025-01-05" << kRegional << QDate();
    QTest::newRow("empty") << "" << kRegional << QDate();
    QTest::newRow("month 13") << "12.13.2025" << kRegional << QDate();
    QTest::newRow("words") << "5 Ocak 2025" << kRegional << QDate();
    QTest::newRow("mixed separators") << "05.01/2025" << kRegional << QDate();
    QTest::newRow("three-digit year") << "05.01.202" << kRegional << QDate();
    QTest::newRow("trailing text") << "05.01.2025x" << kRegional << QDate();
    QTest::newRow("sign in a field") << "+5.01.2025" << kRegional << QDate();
    // No-break spaces are trimmed just like ordinary blanks.
    QTest::newRow("no-break space around") << "\u00A005.01.2025\u00A0" << kRegional << jan5;
    QTest::newRow("regional d/M/yyyy, variant too") << "5/1/2025"
                                                    << "d/M/yyyy" << jan5;
}

void tst_export::readsTheDateVariants()
{
    QFETCH(QString, text);
    QFETCH(QString, regional);
    QFETCH(QDate, expected);
    QCOMPARE(readInvoiceDate(text, regional), expected);
    // The export reads the stored bytes, taking a short way where the regional format allows.
    const QByteArray bytes = text.toLatin1();
    QCOMPARE(DateReader(regional).read(std::string_view(bytes.constData(), std::size_t(bytes.size()))), expected);
}

void tst_export::csvFieldsAreQuotedAndDefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    // Fields are separated by semicolons. Fields holding one, a quote or a line break are quoted,
    // with inner quotes doubled; a leading formula character gets an apostrophe.
    QTest::newRow("plain") << "Yılmaz"
                           << "Yılmaz";
    QTest::newRow("semicolon") << "a;b"
                               << "\"a;b\"";
    QTest::newRow("quote") << "a \"b\""
                           << "\"a \"\"b\"\"\"";
    QTest::newRow("CR LF") << "a\r\nb"
                           << "\"a\r\nb\"";
    QTest::newRow("LF") << "a\nb"
                        << "\"a\nb\"";
    QTest::newRow("=") << "=1+2"
                       << "'=1+2";
    QTest::newRow("+") << "+90"
                       << "'+90";
    QTest::newRow("-") << "-5"
                       << "'-5";
    QTest::newRow("@") << "@SUM(A1)"
                       << "'@SUM(A1)";
    QTest::newRow("tab first") << "\tx"
                               << "'\tx";
    // Defusing comes first and quoting second, so the apostrophe ends up inside the quotes.
    QTest::newRow("= and ;") << "=A;B"
                             << "\"'=A;B\"";
    QTest::newRow("= inside is harmless") << "a=b"
                                          << "a=b";
}

void tst_export::csvFieldsAreQuotedAndDefused()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(csvField(text), field);
}

void tst_export::csvHoldsEveryInvoiceOfTheRange()
{
    const QStringList before = folderListing(archive_);
    const QString out = dir_.filePath(QStringLiteral("ay.csv"));
    ExportSummary summary;
    runExport(archive_, range_, ExportFormat::Csv, out, &summary);
    QCOMPARE(folderListing(archive_), before); // read only: no index, no lock file, nothing touched
    // Lists files only, so the arsiv folder is not counted; no temporary file may remain beside
    // ay.csv.
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ay.csv")});

    QJsonObject read;
    READ_BACK("csv", out, read);
    // bom and crlf are flags reported by the reader script for the file as a whole.
    QVERIFY(read[QStringLiteral("bom")].toBool());
    QVERIFY(read[QStringLiteral("crlf")].toBool());
    const QJsonArray rows = read[QStringLiteral("rows")].toArray();
    QCOMPARE(rows.first().toArray(), QJsonArray::fromStringList(invoiceColumnTitles()));

    Sums want, got;
    qsizetype r = 1;
    std::vector<int> unreadable;
    // The invoices are walked in list order, which is RecordID order, and the CSV rows must follow
    // that same order.
    for (const SampleInvoice& v : invoices_) {
        // Unreadable dates are collected across the whole archive, not just the range.
        if (!v.date.isValid())
            unreadable.push_back(v.recId);
        if (!inRange(v, range_))
            continue;
        QVERIFY2(r < rows.size(), "too few rows");
        const QJsonArray row = rows[r].toArray();
        QCOMPARE(row.size(), 11);
        // The note column is taken from the output itself; only whether it is empty is checked
        // below.
        const QString note = row[10].toString();
        // The rate cell is empty when YEKUN is 0, and shows 17 for the invoices whose KDV was made
        // at 17.4.
        compareRow(row,
                   QJsonArray{v.date.toString(QStringLiteral("dd.MM.yyyy")), QString::number(v.recId),
                              defused(customer(v)), defused(v.vdairesi), defused(v.vno), money(v.yekun),
                              v.yekun == 0 ? QString() : QString::number(v.wholeRate ? v.rate : 17), money(v.kdv),
                              money(v.toplam), defused(v.yanliz), note},
                   QStringLiteral("CSV row %1 (REC_ID %2)").arg(r).arg(v.recId));
        QVERIFY2(note.isEmpty() == v.wholeRate,
                 qPrintable(QStringLiteral("REC_ID %1 note '%2'").arg(v.recId).arg(note)));
        ++want.count;
        want.subtotal += v.yekun;
        want.vat += v.kdv;
        want.total += v.toplam;
        const auto number = [&](int c) {
            // CSV cells are text with a comma decimal; they are converted back to numbers to add
            // them up.
            return QString(row[c].toString()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
        };
        got.subtotal += number(5);
        got.vat += number(7);
        got.total += number(8);
        ++r;
    }
    // After the last invoice in range there may be no extra rows.
    QCOMPARE(rows.size(), r);
    QCOMPARE(summary.exported, want.count);
    // Guards against a range so narrow that the checks above prove little.
    QVERIFY(want.count > 1000);
    QCOMPARE(money(got.subtotal), money(want.subtotal));
    QCOMPARE(money(got.vat), money(want.vat));
    QCOMPARE(money(got.total), money(want.total));
    QCOMPARE(money(summary.total), money(want.total));
    // Only dates in range count; every unreadable one is reported, whatever the range.
    std::vector<int> reported;
    for (const UnreadableDate& u : summary.unreadable)
        reported.push_back(u.recId);
    QCOMPARE(reported, unreadable);
    // Unreadable dates fall on i % 97 == 3, i.e. i = 3, 100, …, 1943: that makes 21 among the
    // 2,000 invoices.
    QVERIFY(unreadable.size() >= 20);
    // Each invoice is counted exactly once: exported, outside the range, or unreadable.
    QCOMPARE(summary.exported + summary.outsideRange + int(summary.unreadable.size()), int(invoices_.size()));
}

void tst_export::xlsxHoldsEveryInvoiceItemAndSum()
{
    const QStringList before = folderListing(archive_);
    const QString out = dir_.filePath(QStringLiteral("ay.xlsx"));
    runExport(archive_, range_, ExportFormat::Xlsx, out);
    QCOMPARE(folderListing(archive_), before);

    QJsonObject read;
    READ_BACK("xlsx", out, read);
    std::map<QString, QJsonObject> sheets;
    QStringList names;
    // The map finds a sheet by its name, while names keeps the order the sheets come in.
    for (const QJsonValue s : read[QStringLiteral("sheets")].toArray()) {
        names << s[QStringLiteral("name")].toString();
        sheets[names.last()] = s.toObject();
    }
    QCOMPARE(names, (QStringList{QStringLiteral("Faturalar"), QStringLiteral("Kalemler"), QStringLiteral("KDV Özeti"),
                                 QStringLiteral("Okunamayan Tarihler")}));

    // Faturalar and Kalemler, row by row.
    const QJsonArray invoiceRows = sheets[QStringLiteral("Faturalar")][QStringLiteral("rows")].toArray();
    const QJsonArray invoiceFormats = sheets[QStringLiteral("Faturalar")][QStringLiteral("formats")].toArray();
    const QJsonArray itemRows = sheets[QStringLiteral("Kalemler")][QStringLiteral("rows")].toArray();
    QCOMPARE(invoiceRows.first().toArray(), QJsonArray::fromStringList(invoiceColumnTitles()));
    // The defaulted <=> orders keys by year, then month, then rate, so iterating the map gives the
    // row order expected in KDV Özeti.
    struct Key {
        int year, month, rate;
        auto operator<=>(const Key&) const = default;
    };
    std::map<Key, Sums> vat;
    Sums want;
    double itemSum = 0;
    qsizetype r = 1, k = 1;
    for (const SampleInvoice& v : invoices_) {
        if (!inRange(v, range_))
            continue;
        const QJsonArray row = invoiceRows[r].toArray();
        const bool hasRate = v.yekun != 0;
        // XLSX cells are typed: the REC_ID and the money values are numbers, and cell 10 is
        // compared with itself here and checked on the next line.
        compareRow(row,
                   QJsonArray{date(v.date), v.recId, textCell(customer(v)), textCell(v.vdairesi), textCell(v.vno),
                              fatura::testing::cents(v.yekun),
                              hasRate ? QJsonValue(v.wholeRate ? v.rate : 17) : QJsonValue(), v.kdv, v.toplam,
                              textCell(v.yanliz), row.size() > 10 ? row[10] : QJsonValue()},
                   QStringLiteral("Faturalar row %1 (REC_ID %2)").arg(r + 1).arg(v.recId));
        QCOMPARE(row.size() > 10 && !row[10].isNull(), !v.wholeRate);
        // Kalemler has one row per item, in invoice order; k keeps counting across invoices.
        for (const SampleItem& item : v.items) {
            compareRow(itemRows[k].toArray(),
                       QJsonArray{date(v.date), v.recId, item.quantity, item.unit, item.description, item.price,
                                  item.amount},
                       QStringLiteral("Kalemler row %1").arg(k + 1));
            itemSum += item.amount;
            ++k;
        }
        // Invoices without a subtotal get rate -1, which sorts before the real rates within their
        // month.
        Sums& month = vat[{v.date.year(), v.date.month(), hasRate ? (v.wholeRate ? v.rate : 17) : -1}];
        // Each invoice adds to its month-and-rate bucket and to the overall total.
        for (Sums* s : {&month, &want}) {
            ++s->count;
            s->subtotal += v.yekun;
            s->vat += v.kdv;
            s->total += v.toplam;
        }
        ++r;
    }
    // The formats of the first data row, index 1, just below the titles.
    const QJsonArray formats = invoiceFormats[1].toArray();
    // Spreadsheet number formats write the month as lower-case mm.
    QCOMPARE(formats[0].toString(), QStringLiteral("dd.mm.yyyy"));
    for (int c : {5, 7, 8})
        QCOMPARE(formats[c].toString(), QStringLiteral("#,##0.00"));

    // The total rows: SUM formulas over the data rows, whose stored results are the sums made here.
    const auto checkTotal = [](const QJsonObject& sheet, qsizetype row, const std::map<int, double>& sums) {
        const QJsonArray formulas = sheet[QStringLiteral("rows")].toArray()[row].toArray();
        const QJsonArray cached = sheet[QStringLiteral("cached")].toArray()[row].toArray();
        QCOMPARE(sheet[QStringLiteral("rows")].toArray().size(), row + 1);
        QCOMPARE(formulas[0].toString(), QStringLiteral("TOPLAM"));
        for (const auto& [column, sum] : sums) {
            // Turns the column index into its letter, e.g. 5 gives F.
            const QString letter = QChar(u'A' + column);
            QCOMPARE(formulas[column].toString(), QStringLiteral("=SUM(%1%2:%1%3)").arg(letter).arg(2).arg(row));
            // The stored result of each formula must equal the sum made here, to the cent.
            QCOMPARE(money(cached[column].toDouble()), money(sum));
        }
    };
    checkTotal(sheets[QStringLiteral("Faturalar")], r, {{5, want.subtotal}, {7, want.vat}, {8, want.total}});
    checkTotal(sheets[QStringLiteral("Kalemler")], k, {{6, itemSum}});

    // KDV Özeti: one row per month and rate, in that order.
    const QJsonObject summary = sheets[QStringLiteral("KDV Özeti")];
    const QJsonArray summaryRows = summary[QStringLiteral("rows")].toArray();
    qsizetype s = 1;
    for (const auto& [key, sums] : vat) {
        compareRow(summaryRows[s].toArray(),
                   QJsonArray{date(QDate(key.year, key.month, 1)), key.rate < 0 ? QJsonValue() : QJsonValue(key.rate),
                              sums.count, fatura::testing::cents(sums.subtotal), fatura::testing::cents(sums.vat),
                              fatura::testing::cents(sums.total)},
                   QStringLiteral("KDV Özeti row %1").arg(s + 1));
        ++s;
    }
    // Rate 17 buckets from fractional rates and -1 buckets from invoices without a subtotal push
    // the count past 55.
    QVERIFY(vat.size() > std::size_t{11} * 5); // 11 months, five rates each, and the odd ones
    // In KDV Özeti, the money totals are in columns 3 to 5.
    checkTotal(summary, s, {{3, want.subtotal}, {4, want.vat}, {5, want.total}});

    // Okunamayan Tarihler: every unreadable date of the archive, in browse order.
    const QJsonArray unreadableRows = sheets[QStringLiteral("Okunamayan Tarihler")][QStringLiteral("rows")].toArray();
    qsizetype u = 1;
    // This sheet covers the whole archive, whatever the range.
    for (const SampleInvoice& v : invoices_) {
        if (v.date.isValid())
            continue;
        compareRow(unreadableRows[u].toArray(), QJsonArray{v.recId, textCell(v.tarih), textCell(customer(v))},
                   QStringLiteral("Okunamayan Tarihler row %1").arg(u + 1));
        ++u;
    }
    QCOMPARE(unreadableRows.size(), u);
}

void tst_export::emptyArchiveAndEmptyRangeGiveFilesWithTitlesOnly_data()
{
    QTest::addColumn<bool>("emptyArchive");
    QTest::addColumn<int>("format");
    QTest::newRow("empty archive, CSV") << true << int(ExportFormat::Csv);
    QTest::newRow("empty archive, XLSX") << true << int(ExportFormat::Xlsx);
    QTest::newRow("all outside the range, CSV") << false << int(ExportFormat::Csv);
    QTest::newRow("all outside the range, XLSX") << false << int(ExportFormat::Xlsx);
}

void tst_export::emptyArchiveAndEmptyRangeGiveFilesWithTitlesOnly()
{
    QFETCH(bool, emptyArchive);
    QFETCH(int, format);
    QTemporaryDir dir;
    // For the empty archive, both the data file and the output go into the fresh folder.
    QString folder = archive_;
    if (emptyArchive) {
        folder = dir.path();
        QVERIFY(fatura::testing::writeSampleArchive(folder + QLatin1Char('/'), {}));
    }
    const QString out = dir.filePath(format == int(ExportFormat::Csv) ? QStringLiteral("x.csv")
                                                                      : QStringLiteral("x.xlsx"));
    ExportSummary summary;
    // 2030 comes after every sample date, so nothing from the full archive can be in range.
    runExport(folder, {QDate(2030, 1, 1), QDate(2030, 12, 31)}, ExportFormat(format), out, &summary);
    QCOMPARE(summary.exported, 0);
    QCOMPARE(summary.outsideRange + int(summary.unreadable.size()), emptyArchive ? 0 : int(invoices_.size()));

    QJsonObject read;
    if (format == int(ExportFormat::Csv)) {
        READ_BACK("csv", out, read);
        QCOMPARE(read[QStringLiteral("rows")].toArray().size(), 1);
    } else {
        READ_BACK("xlsx", out, read);
        const QJsonArray sheets = read[QStringLiteral("sheets")].toArray();
        // With no unreadable dates, the Okunamayan Tarihler sheet is left out, which leaves three
        // sheets.
        QCOMPARE(sheets.size(), emptyArchive ? 3 : 4);
        const QJsonArray rows = sheets[0][QStringLiteral("cached")].toArray();
        QCOMPARE(rows.size(), 2); // titles and a total of 0
        // Column 8 is TOPLAM; its total over no data rows must be 0.
        QCOMPARE(rows[1].toArray()[8].toDouble(), 0.0);

        // The layout, read by a full load, which small files keep short: every sheet has its
        // title row frozen and bold and its columns set to a width.
        READ_BACK("layout", out, read);
        for (const QJsonValue sheet : read[QStringLiteral("sheets")].toArray()) {
            const QString name = sheet[QStringLiteral("name")].toString();
            QCOMPARE(sheet[QStringLiteral("freeze")].toString(), QStringLiteral("A2"));
            QVERIFY2(sheet[QStringLiteral("bold_header")].toBool(), qPrintable(name));
            QVERIFY2(!sheet[QStringLiteral("widths")].toObject().isEmpty(), qPrintable(name));
        }
    }
}

void tst_export::badRequestsSayWhyAndWriteNothing_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("target"); // relative to a fresh folder
    QTest::addColumn<QString>("message");
    const QDate a(2025, 1, 1), b(2025, 1, 31);
    QTest::newRow("end before start") << b << a << "x.csv"
                                      << "\r\nBİTİŞ TARİHİ BAŞLANGIÇ TARİHİNDEN ÖNCE OLAMAZ.";
    QTest::newRow("no start") << QDate() << b << "x.csv"
                              << "\r\nTARİH ARALIĞI GEÇERSİZ.";
    QTest::newRow("folder missing") << a << b << "yok/x.csv"
                                    << "\r\nKLASÖR BULUNAMADI:\r\n";
    QTest::newRow("target is a folder") << a << b << "klasor"
                                        << "\r\nBU ADDA BİR KLASÖR VAR:\r\n";
    QTest::newRow("no name") << a << b << ""
                             << "\r\nDOSYA ADI GİRİLMEDİ.";
}

void tst_export::badRequestsSayWhyAndWriteNothing()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, target);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // The "target is a folder" row needs a folder named klasor to exist.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("klasor")));
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Xlsx}) {
        try {
            // An empty target is passed as it is, not joined to the folder path.
            runExport(archive_, {from, to}, format, target.isEmpty() ? target : dir.filePath(target));
            QFAIL("the export did not refuse");
        } catch (const ExportError& e) {
            // Each message starts with a CRLF; the folder messages go on with the path after their
            // prefix.
            QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
        }
        // Neither format may write or leave anything in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }
}

void tst_export::fullDiskLeavesTheOldFileAndNoTemporary_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("CSV") << int(ExportFormat::Csv);
    QTest::newRow("XLSX") << int(ExportFormat::Xlsx);
}

void tst_export::fullDiskLeavesTheOldFileAndNoTemporary()
{
    QFETCH(int, format);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("eski.dosya"));
    {
        QFile old(out);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("last month's export");
    }
    try {
        // 64 KiB is well below what this export writes. The limit is lifted while leaving the try
        // block, before the catch runs its checks and the old file is read.
        FileSizeLimit limit(rlim_t{64} * 1024);
        runExport(archive_, range_, ExportFormat(format), out);
        QFAIL("the export reported success on a full disk");
    } catch (const ExportError& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("\r\nDİSKTE YER KALMADI, DOSYA YAZILAMADI:\r\n")),
                 qPrintable(e.message()));
    }
    // The old file must be the only file left, with no temporary file beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("eski.dosya")});
    QFile old(out);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("last month's export"));
}

void tst_export::cancelLeavesNothing()
{
    QTemporaryDir dir;
    for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Xlsx}) {
        InvoiceExport job(archive_.toStdString(), range_, format, dir.filePath(QStringLiteral("iptal")), kRegional);
        // With 2,000 invoices, the first 500 steps leave the job unfinished and its progress near
        // 0.25.
        QVERIFY(!job.step(500));
        QVERIFY(job.progress() > 0.2 && job.progress() < 0.3);
        // Mid-export, a temporary file exists; its name is not checked, only that there is one.
        QVERIFY(!QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()); // the temporary file
        job.cancel();
        // Cancel removes the temporary file and writes no target.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

void tst_export::tabloExportsAndListsUnreadableDates()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("mart.csv"));
    QProcess tablo;
    tablo.start(QStringLiteral(TABLO_PATH),
                {QStringLiteral("export"), archive_, QStringLiteral("--from"), QStringLiteral("01.03.2025"),
                 QStringLiteral("--to"), QStringLiteral("31.03.2025"), QStringLiteral("--format"),
                 QStringLiteral("csv"), out});
    QVERIFY(tablo.waitForFinished(60000));
    const QString said = QString::fromUtf8(tablo.readAllStandardOutput());
    QCOMPARE(tablo.exitCode(), 0);
    int march = 0;
    QStringList unreadable;
    for (const SampleInvoice& v : invoices_) {
        // Counts the invoices dated in March 2025, the range given on the command line.
        march += v.date.isValid() && v.date.year() == 2025 && v.date.month() == 3;
        if (!v.date.isValid())
            unreadable << QStringLiteral("REC_ID %1 ").arg(v.recId);
    }
    QVERIFY2(said.startsWith(QStringLiteral("%1 invoices exported to").arg(march)), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("%1 invoices with a date that cannot be read").arg(unreadable.size())),
             qPrintable(said));
    for (const QString& id : unreadable)
        QVERIFY2(said.contains(id), qPrintable(id));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The CSV starts with the UTF-8 byte order mark, followed by the first column title and its
    // separator.
    QVERIFY(file.readAll().startsWith("\xEF\xBB\xBFTarih;"));

    tablo.start(QStringLiteral(TABLO_PATH),
                {QStringLiteral("export"), archive_, QStringLiteral("--from"), QStringLiteral("31.03.2025"),
                 QStringLiteral("--to"), QStringLiteral("01.03.2025"), QStringLiteral("--format"),
                 QStringLiteral("csv"), dir.filePath(QStringLiteral("ters.csv"))});
    QVERIFY(tablo.waitForFinished(60000));
    // A reversed range gives exit code 1, with the message on stderr and no file written.
    QCOMPARE(tablo.exitCode(), 1);
    QVERIFY(QString::fromUtf8(tablo.readAllStandardError())
                .contains(QStringLiteral("BİTİŞ TARİHİ BAŞLANGIÇ TARİHİNDEN ÖNCE OLAMAZ.")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("ters.csv"))));

    tablo.start(QStringLiteral(TABLO_PATH),
                {QStringLiteral("export"), archive_, QStringLiteral("--from"), QStringLiteral("31.02.2025"),
                 QStringLiteral("--to"), QStringLiteral("01.03.2025"), QStringLiteral("--format"),
                 QStringLiteral("ods"), out});
    QVERIFY(tablo.waitForFinished(60000));
    // An unknown format together with an unreadable start date gives exit code 2.
    QCOMPARE(tablo.exitCode(), 2);
}

QTEST_GUILESS_MAIN(tst_export)
#include "tst_export.moc"
