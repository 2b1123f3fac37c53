// The per-printer correction: fatura_yazici.ini read and written key by key, the correction
// applied to the page a printer gets and to nothing else, the two-mark computation, and the
// dialog that edits it.
#include "FakePlatform.h"
#include "Page.h"
#include "PrinterCorrectionDialog.h"
#include "PrinterCorrectionFile.h"
#include "ReportPage.h"
#include "ReportPrinter.h"
#include "TurkishLocale.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace fatura;
using namespace fatura::alignment;
using report::PrinterCorrection;

// Registers the type with Qt's meta-type system, which QTest::addColumn and QFETCH need for a
// column of this type.
Q_DECLARE_METATYPE(fatura::report::PrinterCorrection)

namespace {

// On failure QVERIFY returns from this helper, leaving nothing written.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The default layout's date, margins 10 | 10, on a 96-PPI screen.
report::Page defaultDatePage()
{
    // Label numbers given here start at 1 while the produced page's labels start at 0: label 1
    // becomes labels[0] and label 39 becomes labels[38].
    report::ReportPage raporx(96.0);
    // Margins are millimetres: 10 mm plus 400 px at 96 PPI (400 / 96 × 25.4 = 105.83 mm) puts the
    // date at 115.83 mm, and 16 px puts it 4.23 mm below the 10 mm top margin, at 14.23 mm.
    raporx.setTopMargin(10);
    raporx.setLeftMargin(10);
    raporx.setLabelLeft(1, 400);
    raporx.setLabelTop(1, 16);
    raporx.setLabelText(1, QStringLiteral("07.03.2026"));
    // The money box starts at 398 px; the test expects its right end at 488 px.
    raporx.setLabelLeft(39, 398);
    raporx.setLabelTop(39, 392);
    raporx.setLabelText(39, QStringLiteral("1.000,00"));
    return raporx.produce();
}

// Shift x and y in millimetres, then scale x and y as factors; the file holds these scales as the
// percentages 99.0 and 101.0.
const PrinterCorrection kIssueCorrection{2.0, -1.5, 0.99, 1.01};

} // namespace

class TestPrinterCorrection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testing::pinTurkishLocale(); }

    void fileIsReadKeyByKey_data();
    void fileIsReadKeyByKey();
    void writingKeepsOtherPrintersAndReadsBack();
    void nameThatCannotHeadASectionIsRefused();

    void dateMovesOnThePrinterPageOnly();
    void noCorrectionLeavesEveryPosition();
    void outputToAFileIsNeverCorrected();

    void twoMarksGiveBackTheCorrection_data();
    void twoMarksGiveBackTheCorrection();
    void marksThatGiveNoCorrection();

    void dialogReportsIgnoredValuesComputesAndSaves();
};

void TestPrinterCorrection::fileIsReadKeyByKey_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<PrinterCorrection>("expected");
    QTest::addColumn<QStringList>("ignoredKeys");

    const QByteArray full =
        "[PDF]\r\nKAYMA_X_MM=2.0\r\nKAYMA_Y_MM=-1.5\r\nOLCEK_X_YUZDE=99.0\r\nOLCEK_Y_YUZDE=101.0\r\n";
    // A null byte array means no file is written; no file yields the default correction and no
    // problems.
    QTest::newRow("no file") << "PDF" << QByteArray() << PrinterCorrection{} << QStringList{};
    QTest::newRow("all four keys") << "PDF" << full << kIssueCorrection << QStringList{};
    // Only the section named for the printer counts, so a file for other printers gives the
    // default.
    QTest::newRow("section of another printer") << "Lazer" << full << PrinterCorrection{} << QStringList{};
    // Section names match without regard to letter case.
    QTest::newRow("section name in other letter case") << "pdf" << full << kIssueCorrection << QStringList{};
    // Invalid bytes, a bare '=' and unknown lines are passed over without a problem; spaces around
    // key and value are trimmed, and a line starting with ';' is a comment, so KAYMA_Y_MM stays 0.
    QTest::newRow("junk lines around the keys")
        << "PDF"
        << QByteArray("\xff\xfe garbage\r\n=\r\n[PDF]\r\nnonsense line\r\nKAYMA_X_MM = 2.0 \r\n;KAYMA_Y_MM=9\r\n")
        << PrinterCorrection{2.0, 0, 1, 1} << QStringList{};
    // The second [PDF] section is ignored entirely, its KAYMA_Y_MM as well.
    QTest::newRow("duplicate section: the first counts")
        << "PDF" << QByteArray("[PDF]\nKAYMA_X_MM=1.0\n[PDF]\nKAYMA_X_MM=5.0\nKAYMA_Y_MM=3.0\n")
        << PrinterCorrection{1.0, 0, 1, 1} << QStringList{};
    // Each bad value is dropped on its own and listed in file order; the decimal comma is refused
    // even under the Turkish locale, and the valid OLCEK_Y_YUZDE still applies.
    QTest::newRow("bad values ignored one by one")
        << "PDF" << QByteArray("[PDF]\nKAYMA_X_MM=1e9\nKAYMA_Y_MM=nan\nOLCEK_X_YUZDE=1,5\nOLCEK_Y_YUZDE=101.0\n")
        << PrinterCorrection{0, 0, 1, 1.01} << QStringList{"KAYMA_X_MM", "KAYMA_Y_MM", "OLCEK_X_YUZDE"};
    // A negative zero is read as plain zero; the signbit check below proves it.
    QTest::newRow("minus zero is no shift")
        << "PDF" << QByteArray("[PDF]\nKAYMA_X_MM=-0\nKAYMA_Y_MM=-0.0\n") << PrinterCorrection{} << QStringList{};
    // -50.0 mm and 110 % are accepted while 50.1 mm and 89.99 % are refused, so the 50 mm and 110
    // % limits are inclusive.
    QTest::newRow("out of range")
        << "PDF" << QByteArray("[PDF]\nKAYMA_X_MM=50.1\nKAYMA_Y_MM=-50.0\nOLCEK_X_YUZDE=89.99\nOLCEK_Y_YUZDE=110\n")
        << PrinterCorrection{0, -50.0, 1, 1.10} << QStringList{"KAYMA_X_MM", "OLCEK_X_YUZDE"};
    // Only plain decimal notation counts: an empty value, infinity, an exponent and hex are all
    // refused, even where the number would be in range.
    QTest::newRow("empty value, infinity, exponent, hex")
        << "PDF" << QByteArray("[PDF]\nKAYMA_X_MM=\nKAYMA_Y_MM=inf\nOLCEK_X_YUZDE=1.0e2\nOLCEK_Y_YUZDE=0x64\n")
        << PrinterCorrection{} << QStringList{"KAYMA_X_MM", "KAYMA_Y_MM", "OLCEK_X_YUZDE", "OLCEK_Y_YUZDE"};
    // The file is read as UTF-8, and 98.50 % gives the factor 0.985.
    QTest::newRow("printer named in Turkish letters")
        << QStringLiteral("Muhasebe Yazıcısı Ğ")
        << QStringLiteral("[Muhasebe Yazıcısı Ğ]\r\nOLCEK_X_YUZDE=98.50\r\n").toUtf8()
        << PrinterCorrection{0, 0, 0.985, 1} << QStringList{};
    // A name holding ']' matches neither section, so the default comes back with no problems.
    QTest::newRow("printer name holding a bracket has no section")
        << "A]B" << QByteArray("[A]B]\nKAYMA_X_MM=2.0\n[A]\nKAYMA_X_MM=3.0\n") << PrinterCorrection{} << QStringList{};
}

void TestPrinterCorrection::fileIsReadKeyByKey()
{
    QFETCH(QString, printer);
    QFETCH(QByteArray, file);
    QFETCH(PrinterCorrection, expected);
    QFETCH(QStringList, ignoredKeys);
    QTemporaryDir folder;
    // isNull, not isEmpty: only the no-file row skips writing.
    if (!file.isNull())
        writeFile(printerFilePath(folder.path()), file);

    const CorrectionRead read = readPrinterCorrection(folder.path(), printer);
    QCOMPARE(read.correction.shiftXmm, expected.shiftXmm);
    QCOMPARE(read.correction.shiftYmm, expected.shiftYmm);
    // -0.0 compares equal to 0.0, so the sign is checked separately.
    QVERIFY(!std::signbit(read.correction.shiftXmm));
    // Scales come from percent divided by 100, so they are compared with a tolerance.
    QVERIFY(qFuzzyCompare(read.correction.scaleX, expected.scaleX));
    QVERIFY(qFuzzyCompare(read.correction.scaleY, expected.scaleY));
    QCOMPARE(read.problems.size(), ignoredKeys.size());
    // Each problem starts with its key and '=', in the order the keys stand in the file.
    for (int i = 0; i < ignoredKeys.size(); ++i)
        QVERIFY2(read.problems[i].startsWith(ignoredKeys[i] + u'='), qPrintable(read.problems[i]));
}

void TestPrinterCorrection::writingKeepsOtherPrintersAndReadsBack()
{
    QTemporaryDir folder;
    const QByteArray layout = "[FATURE_AYAR]\r\nTARIH=16 | 400\r\n";
    writeFile(folder.filePath(QStringLiteral("fatura_ayar.ini")), layout);
    // A comment line and another printer's section already in the file, both to be kept.
    writeFile(printerFilePath(folder.path()), "; elle yazildi\r\n[Lazer]\r\nKAYMA_X_MM=1.0\r\n");

    const QString name = QStringLiteral("Muhasebe Yazıcısı");
    writePrinterCorrection(folder.path(), name, kIssueCorrection);
    // Writing Lazer replaces its key in place and adds the three missing ones; the new printer's
    // section was appended after it.
    writePrinterCorrection(folder.path(), QStringLiteral("Lazer"), {0.3, 0, 0.9925, 1});

    // Every value keeps at least one decimal (0.0, 100.0), scales are written as percent (0.9925
    // as 99.25), and every written line ends in CRLF.
    QCOMPARE(readFile(printerFilePath(folder.path())),
             QStringLiteral("; elle yazildi\r\n[Lazer]\r\nKAYMA_X_MM=0.3\r\nKAYMA_Y_MM=0.0\r\nOLCEK_X_YUZDE=99.25\r\n"
                            "OLCEK_Y_YUZDE=100.0\r\n[Muhasebe Yazıcısı]\r\nKAYMA_X_MM=2.0\r\nKAYMA_Y_MM=-1.5\r\n"
                            "OLCEK_X_YUZDE=99.0\r\nOLCEK_Y_YUZDE=101.0\r\n")
                 .toUtf8());
    const CorrectionRead back = readPrinterCorrection(folder.path(), name);
    QCOMPARE(back.correction.shiftXmm, 2.0);
    QCOMPARE(back.correction.shiftYmm, -1.5);
    QVERIFY(back.problems.isEmpty());
    // The layout file next to it is untouched.
    QCOMPARE(readFile(folder.filePath(QStringLiteral("fatura_ayar.ini"))), layout);
}

void TestPrinterCorrection::nameThatCannotHeadASectionIsRefused()
{
    QTemporaryDir folder;
    // A name with ']', an empty name, a leading space or a leading ';' is refused before any file
    // is created, so the file never appears.
    for (const QString& name :
         {QStringLiteral("A]B"), QStringLiteral(""), QStringLiteral(" PDF"), QStringLiteral(";PDF")}) {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, writePrinterCorrection(folder.path(), name, kIssueCorrection));
        QVERIFY(!QFile::exists(printerFilePath(folder.path())));
    }
}

void TestPrinterCorrection::dateMovesOnThePrinterPageOnly()
{
    const report::Page page = defaultDatePage();
    // Positions on the page are tenths of a millimetre.
    QCOMPARE(qRound(page.labels[0].left * 10), 11583); // 115.83 mm
    QCOMPARE(qRound(page.labels[0].top * 10), 1423);   // 14.23 mm

    report::ReportPrinter printer;
    QString askedFor = QStringLiteral("(not asked)");
    // The source is asked with the name of the printer the page goes to; askedFor records it.
    printer.setCorrectionSource([&](const QString& name) {
        askedFor = name;
        return kIssueCorrection;
    });
    // printerPage returns a corrected copy and leaves page as it was, as the last check shows.
    const report::Page printed = printer.printerPage(page);
    QCOMPARE(askedFor, printer.printer().printerName());
    // 2.0 + 115.83 × 0.99 = 116.67 mm and −1.5 + 14.23 × 1.01 = 12.87 mm (from the unrounded
    // 115.833 and 14.233 mm: 116.675 and 12.876).
    QVERIFY2(std::abs(printed.labels[0].left / 10 - 116.67) < 0.01,
             qPrintable(QString::number(printed.labels[0].left)));
    QVERIFY2(std::abs(printed.labels[0].top / 10 - 12.87) < 0.01, qPrintable(QString::number(printed.labels[0].top)));
    // A money box keeps its right end on the corrected place: 10 + 488 px = 139.12 mm.
    const report::PageLabel& subtotal = printed.labels[38];
    // Only the right end is checked: the 2.0 mm shift as 20 tenths plus 1391.2 × 0.99; the text
    // stays the same.
    QCOMPARE(qRound((subtotal.left + subtotal.boxWidth) * 10), qRound((20.0 + 1391.2 * 0.99) * 10));
    QCOMPARE(subtotal.text, page.labels[38].text);

    // The device pixel comes after the correction and the unprintable offset.
    const report::PageDevice device{600, 600, 42.3, 50.8};
    // A small image stands for the device the lines are placed on.
    QImage target(10, 10, QImage::Format_RGB32);
    const auto lines = report::placeLines(printed, device, &target);
    QCOMPARE(lines.front().label, 0);
    QCOMPARE(lines.front().topLeft.x(), double(qRound((printed.labels[0].left - 42.3) * 600 / 254)));
    QCOMPARE(lines.front().topLeft.y(), double(qRound((printed.labels[0].top - 50.8) * 600 / 254)));

    // The page itself, what the preview and a saved file show, is as the layout put it.
    QCOMPARE(qRound(page.labels[0].left * 10), 11583);
}

void TestPrinterCorrection::noCorrectionLeavesEveryPosition()
{
    QTemporaryDir folder;
    writeFile(printerFilePath(folder.path()), "[Baska]\nKAYMA_X_MM=2.0\nOLCEK_X_YUZDE=99.0\n");
    const report::Page page = defaultDatePage();
    // A printer with no source, and one whose source finds no section, both give the identity, and
    // then every label keeps its left, top and box width exactly.
    for (bool withSource : {false, true}) {
        report::ReportPrinter printer;
        if (withSource)
            printer.setCorrectionSource(
                [&](const QString&) { return readPrinterCorrection(folder.path(), "PDF").correction; });
        QVERIFY(printer.correction().isIdentity());
        const report::Page printed = printer.printerPage(page);
        QCOMPARE(printed.labels.size(), page.labels.size());
        for (std::size_t i = 0; i < page.labels.size(); ++i) {
            QCOMPARE(printed.labels[i].left, page.labels[i].left);
            QCOMPARE(printed.labels[i].top, page.labels[i].top);
            QCOMPARE(printed.labels[i].boxWidth, page.labels[i].boxWidth);
        }
    }
}

void TestPrinterCorrection::outputToAFileIsNeverCorrected()
{
    QTemporaryDir folder;
    report::ReportPrinter printer;
    printer.setCorrectionSource([](const QString&) { return kIssueCorrection; });
    QVERIFY(!printer.correction().isIdentity());
    // Once output goes to a PDF file the same source no longer applies and the correction reads as
    // identity.
    printer.printer().setOutputFormat(QPrinter::PdfFormat);
    printer.printer().setOutputFileName(folder.filePath(QStringLiteral("kopya.pdf")));
    QVERIFY(printer.correction().isIdentity());
    const report::Page page = defaultDatePage();
    QCOMPARE(printer.printerPage(page).labels[0].left, page.labels[0].left);
}

void TestPrinterCorrection::twoMarksGiveBackTheCorrection_data()
{
    QTest::addColumn<double>("shift"); // the correction the printer needs
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("inUseShift"); // the one the sheet was printed with
    QTest::addColumn<double>("inUseScale");
    QTest::newRow("issue's x, sheet printed without correction") << 2.0 << 0.99 << 0.0 << 1.0;
    QTest::newRow("issue's y, sheet printed without correction") << -1.5 << 1.01 << 0.0 << 1.0;
    QTest::newRow("driver's fit to page, 97 %") << 3.2 << 1.0309 << 0.0 << 1.0;
    QTest::newRow("sheet printed with an earlier correction") << 1.3 << 0.9952 << 1.0 << 1.0100;
    QTest::newRow("sheet printed with the right correction") << -0.7 << 1.0045 << -0.7 << 1.0045;
}

void TestPrinterCorrection::twoMarksGiveBackTheCorrection()
{
    QFETCH(double, shift);
    QFETCH(double, scale);
    QFETCH(double, inUseShift);
    QFETCH(double, inUseScale);
    // The printer puts what it is sent at (sent - shift) / scale, so that shift + x * scale lands at x.
    const auto landed = [&](double mark) { return (inUseShift + mark * inUseScale - shift) / scale; };
    // Marks at 20 and 190 mm: in the first row, printed without correction, they land at 18 / 0.99
    // = 18.18 and 188 / 0.99 = 189.90 mm; the result is the whole correction the printer needs,
    // whatever was in use.
    const auto result = correctionFromMarks(20, landed(20), 190, landed(190), {inUseShift, inUseScale});
    QVERIFY(result);
    // The shift is compared to a tenth of a millimetre and the scale to 0.0001.
    QCOMPARE(qRound(result->shiftMm * 10), qRound(shift * 10));
    QCOMPARE(qRound(result->scale * 10000), qRound(scale * 10000));

    // Typed to a tenth of a millimetre, as a ruler is read, it still comes within a tenth.
    const auto typed = [&](double mark) { return std::round(landed(mark) * 10) / 10; };
    const auto rough = correctionFromMarks(20, typed(20), 190, typed(190), {inUseShift, inUseScale});
    QVERIFY(rough);
    QVERIFY(std::abs(rough->shiftMm - shift) <= 0.15);
    QVERIFY(std::abs(rough->scale - scale) <= 0.0015);
}

void TestPrinterCorrection::marksThatGiveNoCorrection()
{
    // The same mark twice leaves no span to divide by.
    QVERIFY(!correctionFromMarks(20, 21, 20, 22));   // one mark twice
    // A second mark landing before the first would give a negative scale.
    QVERIFY(!correctionFromMarks(20, 30, 190, 20));  // landed in reverse
    // 170 mm of marks spread over 210 mm would be a scale of 170 / 210 = 0.81.
    QVERIFY(!correctionFromMarks(20, 20, 190, 230)); // beyond 90 %
    // A span of 170 over 170 is scale 1, but the shift 20 - 90 = -70 mm is out of range.
    QVERIFY(!correctionFromMarks(20, 90, 190, 260)); // shift beyond 50 mm
    // The issue's example: the 20 mm mark at 21.3 mm, the 190 mm mark at 190.1 mm.
    const auto example = correctionFromMarks(20, 21.3, 190, 190.1);
    QVERIFY(example);
    QCOMPARE(qRound(example->shiftMm * 10), -15);
    QCOMPARE(qRound(example->scale * 10000), 10071);
}

void TestPrinterCorrection::dialogReportsIgnoredValuesComputesAndSaves()
{
    testing::FakePlatform fakes;
    QTemporaryDir folder;
    const QByteArray layout = "[FATURE_AYAR]\r\nTARIH=16 | 400\r\n";
    writeFile(folder.filePath(QStringLiteral("fatura_ayar.ini")), layout);
    writeFile(printerFilePath(folder.path()), "[PDF]\nKAYMA_X_MM=1,5\nKAYMA_Y_MM=-1.5\n");

    // The dialog gets the printer names to list and the one shown first.
    PrinterCorrectionDialog dialog(folder.path(), {QStringLiteral("Lazer"), QStringLiteral("PDF")},
                                   QStringLiteral("PDF"));
    // One message box names the refused line; the valid Y shift is still loaded, and the refused X
    // shift stays 0.
    dialog.reportProblems();
    QCOMPARE(fakes.boxes.shown.size(), 1);
    QVERIFY2(fakes.boxes.shown[0].text.contains(QStringLiteral("KAYMA_X_MM=1,5")),
             qPrintable(fakes.boxes.shown[0].text));
    QCOMPARE(dialog.correction().shiftYmm, -1.5);
    QCOMPARE(dialog.correction().shiftXmm, 0.0);

    // The issue's marks typed in for x: 20 mm at 21.3 mm, 190 mm at 190.1 mm.
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("ISARET1_X"))->setValue(20);
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("YER1_X"))->setValue(21.3);
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("ISARET2_X"))->setValue(190);
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("YER2_X"))->setValue(190.1);
    // From 21.3 and 190.1 this gives scale 170 / 168.8 = 100.71 % and shift -1.5 mm, shown in the
    // correction fields.
    dialog.findChild<QPushButton*>(QStringLiteral("HESAPLA_X"))->click();
    QCOMPARE(dialog.findChild<QDoubleSpinBox*>(QStringLiteral("KAYMA_X"))->value(), -1.5);
    QCOMPARE(dialog.findChild<QDoubleSpinBox*>(QStringLiteral("OLCEK_X"))->value(), 100.71);
    // Pressed again the same sheet gives the same correction, not one on top of it.
    dialog.findChild<QPushButton*>(QStringLiteral("HESAPLA_X"))->click();
    QCOMPARE(dialog.findChild<QDoubleSpinBox*>(QStringLiteral("OLCEK_X"))->value(), 100.71);
    // Computing twice adds no message box.
    QCOMPARE(fakes.boxes.shown.size(), 1);

    // Saving accepts the dialog and rewrites only the PDF section: existing lines are replaced
    // keeping their LF ending, and the two missing keys are added with CRLF.
    dialog.findChild<QPushButton*>(QStringLiteral("KAYDET"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(readFile(printerFilePath(folder.path())),
             QByteArray("[PDF]\nKAYMA_X_MM=-1.5\nKAYMA_Y_MM=-1.5\nOLCEK_X_YUZDE=100.71\r\nOLCEK_Y_YUZDE=100.0\r\n"));
    // The layout file is left as it was.
    QCOMPARE(readFile(folder.filePath(QStringLiteral("fatura_ayar.ini"))), layout);

    // Another printer shows its own correction, none here.
    dialog.findChild<QComboBox*>(QStringLiteral("YAZICI"))->setCurrentText(QStringLiteral("Lazer"));
    QVERIFY(dialog.correction().isIdentity());
}

QTEST_MAIN(TestPrinterCorrection)
#include "tst_printercorrection.moc"
