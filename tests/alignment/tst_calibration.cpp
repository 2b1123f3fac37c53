// The calibration sheet: where its rulers and crosshairs put ink, measured on the sheet painted
// at 254 dpi (one device pixel a tenth of a millimetre), with and without a printer's correction.
#include "CalibrationSheet.h"
#include "Ink.h"
#include "LayoutFile.h"
#include "LayoutSheet.h"
#include "LayoutTable.h"
#include "PrinterCorrection.h"
#include "TurkishLocale.h"

#include <QPainter>
#include <QtTest>

using namespace fatura;
using namespace fatura::alignment;
using fatura::testing::inkBounds;
using fatura::testing::whiteSheet;

namespace {

constexpr double kDpi = 254.0;

LayoutCaptions defaultCaptions()
{
    LayoutCaptions captions;
    for (int i = 0; i < kLayoutEntries; ++i)
        captions[std::size_t(i)] = QStringLiteral("%1 | %2")
                                       .arg(kLayoutTable[std::size_t(i)].defaultTop)
                                       .arg(kLayoutTable[std::size_t(i)].defaultLeft);
    return captions;
}

QImage painted(const report::Page& page)
{
    QImage image = whiteSheet(kDpi);
    QPainter painter(&image);
    report::paintPage(page, painter, {kDpi, kDpi, 0, 0});
    return image;
}

// The middle of the ink in a strip, in tenths of a millimetre: across a vertical line when the
// strip is a row, across a horizontal one when it is a column.
double inkCentre(const QImage& image, QRect strip, bool acrossX)
{
    const QRect ink = inkBounds(image, strip);
    if (ink.isNull())
        return -1;
    return acrossX ? (ink.left() + ink.right() + 1) / 2.0 : (ink.top() + ink.bottom() + 1) / 2.0;
}

const report::PrinterCorrection kIssueCorrection{2.0, -1.5, 0.99, 1.01};

} // namespace

class TestCalibration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testing::pinTurkishLocale(); }
    void rulerTicksStandAtTheirMillimetre_data();
    void rulerTicksStandAtTheirMillimetre();
    void crosshairsMarkTheFieldAnchors();
    void noteNamesPrinterCorrectionPpiAndDate();
};

void TestCalibration::rulerTicksStandAtTheirMillimetre_data()
{
    QTest::addColumn<bool>("corrected");
    QTest::addColumn<int>("mark");
    QTest::addColumn<bool>("alongTop"); // the top ruler (x marks) or the left one (y marks)
    for (bool corrected : {false, true}) {
        const char* how = corrected ? "corrected" : "uncorrected";
        for (int mark : {20, 190})
            QTest::addRow("%s, top ruler, %d mm", how, mark) << corrected << mark << true;
        for (int mark : {20, 280})
            QTest::addRow("%s, left ruler, %d mm", how, mark) << corrected << mark << false;
    }
}

void TestCalibration::rulerTicksStandAtTheirMillimetre()
{
    QFETCH(bool, corrected);
    QFETCH(int, mark);
    QFETCH(bool, alongTop);
    const report::PrinterCorrection correction = corrected ? kIssueCorrection : report::PrinterCorrection{};
    const report::Page sheet = report::correctedForPrinter(calibrationSheet(layoutSheet(defaultCaptions(), 96), {}),
                                                           correction);
    const QImage image = painted(sheet);

    // Across the long ticks only (between the mid and the long tick's length), and short of the
    // number that stands just past each long tick.
    const double depth = (kRulerInsetMm + (kMidTickMm + kLongTickMm) / 2) * 10;
    double found = 0, want = 0;
    if (alongTop) {
        want = correction.x(mark * 10.0);
        const int row = qRound(correction.y(depth));
        found = inkCentre(image, QRect(qRound(want - 12), row, 15, 1), true);
    } else {
        want = correction.y(mark * 10.0);
        const int column = qRound(correction.x(depth));
        found = inkCentre(image, QRect(column, qRound(want - 12), 1, 15), false);
    }
    QVERIFY2(found >= 0, "no tick");
    QVERIFY2(std::abs(found - want) <= 1.0,
             qPrintable(QStringLiteral("tick at %1, want %2 tenths").arg(found).arg(want)));
}

void TestCalibration::crosshairsMarkTheFieldAnchors()
{
    const report::Page layout = layoutSheet(defaultCaptions(), 96);
    // The date: 115.83 / 14.23 mm; the subtotal's right end: 139.12 / 113.72 mm.
    QCOMPARE(qRound(labelAnchor(layout, 1).x()), 1158);
    QCOMPARE(qRound(labelAnchor(layout, 1).y()), 142);
    QCOMPARE(qRound(labelAnchor(layout, 39).x()), 1391);
    QCOMPARE(qRound(labelAnchor(layout, 39).y()), 1137);

    const report::Page sheet = calibrationSheet(layout, {});
    const QImage image = painted(sheet);
    for (int label : {1, 6, 39, 42}) {
        const QPointF anchor = labelAnchor(layout, label);
        const int ax = qRound(anchor.x()), ay = qRound(anchor.y());
        // 2 mm out along the arms away from the field's name (right of and below the centre, or
        // left of it for a money box); the arms end at 3 mm.
        const int side = layout.labels[std::size_t(label - 1)].rightAligned ? 20 : -20;
        const double vertical = inkCentre(image, QRect(ax - 10, ay - 20, 21, 1), true);
        const double horizontal = inkCentre(image, QRect(ax + side, ay - 10, 1, 21), false);
        QVERIFY2(std::abs(vertical - anchor.x()) <= 1.0 && std::abs(horizontal - anchor.y()) <= 1.0,
                 qPrintable(QStringLiteral("label %1: cross at %2 %3, anchor %4 %5")
                                .arg(label)
                                .arg(vertical)
                                .arg(horizontal)
                                .arg(anchor.x())
                                .arg(anchor.y())));
        QVERIFY(inkBounds(image, QRect(ax, ay - 40, 1, 5)).isNull()); // nothing past the arm
    }
    QStringList names;
    for (const report::PageLabel& l : sheet.labels)
        names << l.text;
    for (const auto& entry : kLayoutTable)
        if (entry.printLabel > 0)
            QVERIFY2(names.contains(QLatin1String(entry.key)), entry.key);
}

void TestCalibration::noteNamesPrinterCorrectionPpiAndDate()
{
    CalibrationNote note{QStringLiteral("Muhasebe Yazıcısı"), kIssueCorrection, 96, QDate(2026, 3, 7)};
    const report::Page sheet = calibrationSheet(layoutSheet(defaultCaptions(), 96), note);
    QString all;
    for (const report::PageLabel& l : sheet.labels)
        all += l.text + u'\n';
    QVERIFY(all.contains(QStringLiteral("Yazıcı: Muhasebe Yazıcısı")));
    QVERIFY2(all.contains(QStringLiteral("Düzeltme: KAYMA X +2,0 mm, Y -1,5 mm; ÖLÇEK X %99,00, Y %101,00")),
             qPrintable(all));
    QVERIFY(all.contains(QStringLiteral("96 PPI (1 rapor pikseli = 0,2646 mm)")));
    QVERIFY(all.contains(QStringLiteral("Tarih: ") + QLocale().toString(QDate(2026, 3, 7), QLocale::ShortFormat)));
    const report::Page plain = calibrationSheet(layoutSheet(defaultCaptions(), 120),
                                                {QStringLiteral("PDF"), {}, 120, QDate(2026, 3, 7)});
    QString plainText;
    for (const report::PageLabel& l : plain.labels)
        plainText += l.text;
    QVERIFY(plainText.contains(QStringLiteral("Düzeltme: YOK")));
    QVERIFY(plainText.contains(QStringLiteral("120 PPI (1 rapor pikseli = 0,2117 mm)")));
}

QTEST_MAIN(TestCalibration)
#include "tst_calibration.moc"
