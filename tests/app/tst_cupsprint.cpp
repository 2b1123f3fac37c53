// End to end: "YAZDIR" and "Kalibrasyon Sayfası Yazdır" through the print system's default
// queue (a PDF printer) with a correction for that printer in fatura_yazici.ini, the pages
// rendered back at 300 dpi, and the ink of the date (within 0.2 mm), a name, a price and the
// words (0.3 mm) and of ruler ticks (0.2 mm) found where the corrected layout puts them.
//
// Needs a running cupsd whose default printer writes PDF files (scripts/start-cups.sh sets one
// up). Without it the test is skipped, except where CI=true: there a skip would hide a broken
// set-up, so it fails.
#include "ActiveWindow.h"
#include "CalibrationSheet.h"
#include "FakePlatform.h"
#include "InvoicePage.h"
#include "MainWindowFixture.h"
#include "Page.h"
#include "PrinterCorrection.h"
#include "ReportPage.h"
#include "ReportPrinter.h"
#include "TextEdit.h"
#include "Tfatura_basimi.h"
#include "TurkishLocale.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QMenu>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace fatura;

namespace {

constexpr double kDpi = 300;
constexpr double kToleranceMm = 0.3;
constexpr double kDateToleranceMm = 0.2;
constexpr double kTickToleranceMm = 0.2;

// The example: the date moves from 115.83 / 14.23 mm to 116.67 / 12.87 mm.
const report::PrinterCorrection kCorrection{2.0, -1.5, 0.99, 1.01};
// The four keys carry kCorrection in the file's own units, one per CRLF-ended line: shifts in
// millimetres, and scales as percentages, so 99.0 stands for 0.99 and 101.0 for 1.01.
const QByteArray kCorrectionKeys = "KAYMA_X_MM=2.0\r\nKAYMA_Y_MM=-1.5\r\nOLCEK_X_YUZDE=99.0\r\nOLCEK_Y_YUZDE=101.0\r\n";

// Only the exact value "true" counts; an unset CI or any other value lets a missing set-up skip
// instead of fail.
bool inCi() { return qEnvironmentVariable("CI") == QLatin1String("true"); }

// QFAIL and QSKIP leave the function they appear in, so this macro returns from whatever encloses
// it; the do-while lets it stand as one statement after an if.
#define REQUIRE_SETUP(condition, why) \
    do {                              \
        if (!(condition)) {           \
            if (inCi())               \
                QFAIL(why);           \
            QSKIP(why);               \
        }                             \
    } while (false)

// Returns the program's standard output only, or an empty string if it has not finished within 60
// seconds; in that case exitCode is not written, so a caller's starting value (such as -1) stays.
QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000))
        return {};
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Where cups-pdf writes the jobs of this user: its "Out" setting, ${HOME} filled in.
QString pdfFolder()
{
    // Used when the config file cannot be read or has no Out line; the literal ${HOME} is replaced
    // at the end either way.
    QString out = QStringLiteral("${HOME}/PDF");
    QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
    if (conf.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // MultilineOption lets ^ match at every line start, so the first uncommented Out line
        // anywhere in the file is taken.
        const QRegularExpression line(QStringLiteral("^\\s*Out\\s+(\\S+)"), QRegularExpression::MultilineOption);
        const auto m = line.match(QString::fromUtf8(conf.readAll()));
        if (m.hasMatch())
            out = m.captured(1);
    }
    return out.replace(QStringLiteral("${HOME}"), QDir::homePath());
}

// Bounding box of every pixel darker than 160 in a one-byte-per-pixel grey image, within region
// clipped to the image; the result is a null QRect when no pixel is that dark.
QRect inkBounds(const QImage& grey, QRect region)
{
    region = region.intersected(grey.rect());
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = region.left(); x <= region.right(); ++x)
            if (line[x] < 160)
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

// A job name of our own picks our file out of the folder, whoever else prints.
QString jobToken(const char* what)
{
    // Digits and letters only, with an x between the process id and the milliseconds, so two runs
    // or two tests in the same run get different names.
    return QStringLiteral("faturae2e%1%2x%3")
        .arg(QLatin1String(what))
        .arg(QCoreApplication::applicationPid())
        .arg(QDateTime::currentMSecsSinceEpoch());
}

// The finished PDF of the job named token, or empty after 90 seconds.
QString waitForPdf(const QString& folder, const QString& token)
{
    QElapsedTimer waited;
    waited.start();
    // Polls every 200 ms; a file that matches but is still being written fails pdfinfo, so only a
    // PDF that pdfinfo reads with exit status 0 is returned.
    while (waited.elapsed() < 90000) {
        const QStringList found = QDir(folder).entryList({QStringLiteral("*%1*.pdf").arg(token)}, QDir::Files);
        if (!found.isEmpty()) {
            int status = -1;
            run(QStringLiteral("pdfinfo"), {QDir(folder).filePath(found.first())}, &status);
            if (status == 0)
                return QDir(folder).filePath(found.first());
        }
        QTest::qWait(200);
    }
    return {};
}

QImage rendered(const QString& pdf, const QTemporaryDir& work)
{
    // With -singlefile pdftoppm renders only the first page and writes "page.png" next to the
    // given prefix; if it fails, the QImage is null and the caller's check catches it.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-gray"), QStringLiteral("-png"),
         QStringLiteral("-singlefile"), pdf, work.filePath(QStringLiteral("page"))});
    return QImage(work.filePath(QStringLiteral("page.png"))).convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

class TestCupsPrint : public QObject {
    Q_OBJECT
private slots:
    // Pinned before any window is built, so number formatting such as the "1.250,00" price follows
    // Turkish rules.
    void initTestCase() { testing::pinTurkishLocale(); }
    void printedInvoiceLandsWhereTheCorrectedLayoutPutsIt();
    void calibrationTicksLandAtTheirCorrectedMillimetre();

private:
    bool ready();
    // A main window whose printer is corrected by kCorrection.
    std::unique_ptr<Tfatura_basimi> correctedWindow(const QTemporaryDir& programFolder);
    // Lives as long as the test object, so both test functions can check that no message box was
    // shown while printing.
    std::unique_ptr<testing::FakePlatform> fakes_ = std::make_unique<testing::FakePlatform>();
};

bool TestCupsPrint::ready()
{
    bool ok = false;
    // The lambda gives REQUIRE_SETUP something to return from: a skip or failure leaves only the
    // lambda, ok stays false, and the caller returns early.
    [&] {
        REQUIRE_SETUP(
            run(QStringLiteral("lpstat"), {QStringLiteral("-r")}).contains(QStringLiteral("scheduler is running")),
            "cupsd is not running (scripts/start-cups.sh)");
        REQUIRE_SETUP(!QPrinterInfo::defaultPrinterName().isEmpty(), "no default printer (scripts/start-cups.sh)");
        REQUIRE_SETUP(!QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty(),
                      "pdftoppm is missing (poppler-utils)");
        ok = true;
    }();
    return ok;
}

// The folder gets the empty archive first, then an ini whose section is named after the default
// printer; nullptr when the ini cannot be written or the window will not show, which the caller's
// QVERIFY turns into a failure.
std::unique_ptr<Tfatura_basimi> TestCupsPrint::correctedWindow(const QTemporaryDir& programFolder)
{
    const QString folder = fatura::programFolder(programFolder);
    QFile ini(folder + QStringLiteral("fatura_yazici.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return nullptr;
    ini.write("[" + QPrinterInfo::defaultPrinterName().toUtf8() + "]\r\n" + kCorrectionKeys);
    ini.close();
    auto window = std::make_unique<Tfatura_basimi>(folder);
    if (!testing::showActive(*window))
        return nullptr;
    return window;
}

void TestCupsPrint::printedInvoiceLandsWhereTheCorrectedLayoutPutsIt()
{
    if (!ready())
        return;
    const QString folder = pdfFolder();
    QTemporaryDir programFolder;
    const std::unique_ptr<Tfatura_basimi> owned = correctedWindow(programFolder);
    QVERIFY(owned);
    Tfatura_basimi& window = *owned;
    testing::FakePlatform& fakes = *fakes_;
    InvoicePage* invoice = window.invoicePage();
    // Text goes in as key clicks on the focused field, as a user would type it; QTRY_COMPARE waits
    // until focus has really moved before typing.
    const auto type = [&](const QString& name, const QString& text) {
        QWidget* w = window.findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        w->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), w);
        QTest::keyClicks(w, text);
    };
    // The date field is set directly, so the printed date does not depend on the clock.
    invoice->text(QStringLiteral("TARIH"))->setText(QStringLiteral("07.03.2026"));
    type(QStringLiteral("SAYIN1"), QStringLiteral("AHMET YALIN"));
    type(QStringLiteral("M1"), QStringLiteral("2"));
    type(QStringLiteral("C1"), QStringLiteral("KALEM"));
    type(QStringLiteral("F1"), QStringLiteral("1250"));

    const QString token = jobToken("fatura");
    report::ReportPrinter& printer = window.reportPrinter();
    QVERIFY2(printer.hasPrinter(), "the default printer is there but the report's printer does not see it");
    // The document name becomes the print job's name, which is what waitForPdf later looks for in
    // the PDF folder.
    printer.printer().setDocName(token);
    menuEntry(window, QStringLiteral("YAZDIR"))->trigger();
    // Printing must finish without any message box.
    QVERIFY(fakes.boxes.shown.isEmpty());

    // Which page was sent, as the layout computed it and the printer's correction moved it.
    const report::PrinterCorrection inUse = printer.correction();
    // The window must have read the ini section for this printer: the shift and the scale match
    // what was written.
    QCOMPARE(inUse.shiftXmm, kCorrection.shiftXmm);
    QCOMPARE(inUse.scaleY, kCorrection.scaleY);
    // The page is built again from the report and moved by the printer's correction; label
    // positions are in tenths of a millimetre, so the date's left of 1166.7 divides to 116.67 mm.
    const report::Page page = printer.printerPage(window.reportPage().produce());
    QVERIFY(std::abs(page.labels[0].left / 10 - 116.67) < 0.01);
    QVERIFY(std::abs(page.labels[0].top / 10 - 12.87) < 0.01);
    struct Probe {
        int label;
        const char* what;
    };
    // Label numbers count from 1, while page.labels counts from 0, which is why label 23 (the
    // price) is checked at index 22.
    const Probe probes[] = {{1, "date"}, {2, "name"}, {23, "price"}, {42, "words"}};
    QCOMPARE(page.labels[22].text, QStringLiteral("1.250,00"));
    QVERIFY(!page.labels[41].text.isEmpty());

    const QString pdf = waitForPdf(folder, token);
    QVERIFY2(!pdf.isEmpty(), qPrintable(QStringLiteral("no PDF named after %1 in %2").arg(token, folder)));
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    // The invoice must print as exactly one page.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));

    QTemporaryDir work;
    const QImage sheet = rendered(pdf, work);
    QVERIFY(!sheet.isNull());
    // An A4 sheet at 300 dpi is about 2480 x 3508 pixels (210 / 25.4 * 300 and 297 / 25.4 * 300);
    // up to 3 pixels either way is accepted.
    QVERIFY2(std::abs(sheet.width() - 210 / 25.4 * kDpi) < 3 && std::abs(sheet.height() - 297 / 25.4 * kDpi) < 3,
             qPrintable(QStringLiteral("%1 x %2").arg(sheet.width()).arg(sheet.height())));

    // The computed place of each text's ink: its box on the sheet in millimetres, from the
    // layout, plus the glyphs' own extent in the page font, measured finely enough that pixel
    // hinting does not add up along a line.
    constexpr double kFine = 2400;
    // A one-pixel image at 2400 dpi (about 94488 dots per metre) serves only as the paint device,
    // so the font metrics come out at that fine resolution.
    QImage probe(1, 1, QImage::Format_Grayscale8);
    probe.setDotsPerMeterX(int(std::lround(kFine / 0.0254)));
    probe.setDotsPerMeterY(int(std::lround(kFine / 0.0254)));
    const QFontMetricsF metrics(report::pageFont(page, {kFine, kFine, 0, 0}, &probe), &probe);
    // One fine unit is 25.4 / 2400, about 0.0106 mm; one rendered pixel is 25.4 / 300, about
    // 0.0847 mm.
    const double mmPerFine = 25.4 / kFine;
    const double mmPerPixel = 25.4 / kDpi;
    QStringList measured;
    for (const Probe& p : probes) {
        const report::PageLabel& label = page.labels[std::size_t(p.label - 1)];
        const double advance = metrics.horizontalAdvance(label.text) * mmPerFine;
        // Right-aligned text ends at the box's right edge, so its start is that edge less the
        // text's advance; other text starts at the label's left.
        const double boxLeft = label.rightAligned ? (label.left + label.boxWidth) / 10 - advance : label.left / 10;
        // The tight rectangle is measured from the baseline; moving it down by the ascent makes it
        // relative to the top of the line, which is where label.top lies.
        const QRectF glyphs = metrics.tightBoundingRect(label.text).translated(0, metrics.ascent());
        const QRectF want(boxLeft + glyphs.left() * mmPerFine, label.top / 10 + glyphs.top() * mmPerFine,
                          glyphs.width() * mmPerFine, glyphs.height() * mmPerFine);
        // The ink is searched for within 2 mm either side and 1.5 mm above and below the computed
        // box; toAlignedRect rounds outward to whole pixels.
        const QRect search = QRectF((want.left() - 2) / mmPerPixel, (want.top() - 1.5) / mmPerPixel,
                                    (want.width() + 4) / mmPerPixel, (want.height() + 3) / mmPerPixel)
                                 .toAlignedRect();
        const QRect ink = inkBounds(sheet, search);
        QVERIFY2(!ink.isNull(), p.what);
        // QRect's right and bottom are the last inked pixel, so one pixel is added to get the far
        // edge in millimetres.
        const double left = ink.left() * mmPerPixel, top = ink.top() * mmPerPixel;
        const double right = (ink.right() + 1) * mmPerPixel, bottom = (ink.bottom() + 1) * mmPerPixel;
        const QString where = QStringLiteral("%1 \"%2\": ink %3 %4 - %5 %6 mm, computed %7 %8 - %9 %10 mm")
                                  .arg(QLatin1String(p.what), label.text)
                                  .arg(left, 0, 'f', 2)
                                  .arg(top, 0, 'f', 2)
                                  .arg(right, 0, 'f', 2)
                                  .arg(bottom, 0, 'f', 2)
                                  .arg(want.left(), 0, 'f', 2)
                                  .arg(want.top(), 0, 'f', 2)
                                  .arg(want.right(), 0, 'f', 2)
                                  .arg(want.bottom(), 0, 'f', 2);
        measured << where;
        // The date, label 1, is held to 0.2 mm; the other probes to 0.3 mm.
        const double tolerance = p.label == 1 ? kDateToleranceMm : kToleranceMm;
        QVERIFY2(std::abs(left - want.left()) <= tolerance, qPrintable(where));
        QVERIFY2(std::abs(top - want.top()) <= tolerance, qPrintable(where));
        QVERIFY2(std::abs(right - want.right()) <= tolerance, qPrintable(where));
        QVERIFY2(std::abs(bottom - want.bottom()) <= tolerance, qPrintable(where));
    }
    // The printer's resolution and origin are logged with every measurement, so a failing run
    // shows the data needed to understand it.
    const report::PageDevice device = printer.device();
    qInfo().noquote() << QStringLiteral(
                             "printer %1 at %2 x %3 dpi, origin %4 %5 tenths of a mm from the sheet's corner")
                             .arg(printer.printer().printerName())
                             .arg(device.dpiX)
                             .arg(device.dpiY)
                             .arg(device.offsetLeft)
                             .arg(device.offsetTop);
    for (const QString& line : measured)
        qInfo().noquote() << line;
    // The PDF is deleted only when every check above has passed, since a failed check returns
    // earlier.
    QFile::remove(pdf);
}

void TestCupsPrint::calibrationTicksLandAtTheirCorrectedMillimetre()
{
    if (!ready())
        return;
    const QString folder = pdfFolder();
    QTemporaryDir programFolder;
    const std::unique_ptr<Tfatura_basimi> window = correctedWindow(programFolder);
    QVERIFY(window);
    const QString token = jobToken("kalibrasyon");
    window->reportPrinter().printer().setDocName(token);
    // The calibration sheet goes to the same default printer, with the same correction from the
    // ini.
    menuEntry(*window, QStringLiteral("Kalibrasyon Sayfası Yazdır"))->trigger();
    QVERIFY(fakes_->boxes.shown.isEmpty());
    const QString pdf = waitForPdf(folder, token);
    QVERIFY2(!pdf.isEmpty(), qPrintable(QStringLiteral("no PDF named after %1 in %2").arg(token, folder)));
    QTemporaryDir work;
    const QImage sheet = rendered(pdf, work);
    QVERIFY(!sheet.isNull());

    // A tick's ink: the middle of the dark run across it, looked for in a strip that crosses the
    // long ticks only (past the mid ticks' length) and stops short of the number beside them.
    const double mmPerPixel = 25.4 / kDpi;
    const double depth = alignment::kRulerInsetMm + (alignment::kMidTickMm + alignment::kLongTickMm) / 2;
    struct Tick {
        bool alongTop; // a mark of the top ruler (x), or of the left one (y)
        int mm;
    };
    QStringList measured;
    for (const Tick& t : {Tick{true, 20}, Tick{true, 100}, Tick{true, 190}, Tick{false, 20}, Tick{false, 280}}) {
        // The mark's expected place in millimetres: the correction works in tenths, hence times 10
        // and then over 10; by the arithmetic of the date example, the top ruler's 100 mm mark
        // comes out at 100 * 0.99 + 2 = 101.0 mm.
        const double want = (t.alongTop ? kCorrection.x(t.mm * 10.0) : kCorrection.y(t.mm * 10.0)) / 10;
        // The line the strip runs along is corrected on the other axis, so it stays at the same
        // depth into the ruler once the sheet is shifted and scaled.
        const double across = (t.alongTop ? kCorrection.y(depth * 10) : kCorrection.x(depth * 10)) / 10;
        const int at = qRound(across / mmPerPixel);
        // At 300 dpi the window runs from about 14 pixels before the computed mark (1.2 mm) to
        // about 3 pixels after it (0.25 mm).
        const int from = qRound((want - 1.2) / mmPerPixel), to = qRound((want + 0.25) / mmPerPixel);
        // The strip is one pixel thick, running along the ruler.
        const QRect strip = t.alongTop ? QRect(from, at, to - from, 1) : QRect(at, from, 1, to - from);
        const QRect ink = inkBounds(sheet, strip);
        const QString where = QStringLiteral("%1 ruler, %2 mm mark: ").arg(t.alongTop ? "top" : "left").arg(t.mm);
        QVERIFY2(!ink.isNull(), qPrintable(where + QStringLiteral("no ink")));
        // Adding 1 to the last inked pixel and halving gives the centre of the dark run, in
        // pixels, before the conversion to millimetres.
        const double found = (t.alongTop ? (ink.left() + ink.right() + 1) / 2.0 : (ink.top() + ink.bottom() + 1) / 2.0)
                             * mmPerPixel;
        measured << where + QStringLiteral("ink at %1 mm, computed %2 mm").arg(found, 0, 'f', 2).arg(want, 0, 'f', 2);
        QVERIFY2(std::abs(found - want) <= kTickToleranceMm, qPrintable(measured.last()));
    }
    for (const QString& line : measured)
        qInfo().noquote() << line;
    // Deleted only after every mark has been checked.
    QFile::remove(pdf);
}

QTEST_MAIN(TestCupsPrint)
#include "tst_cupsprint.moc"
