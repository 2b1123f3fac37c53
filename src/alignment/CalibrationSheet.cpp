/*
 * Draws a printer calibration page the same size as the given layout page, working in millimetres
 * and storing tenths of a millimetre. It lays a light grey 10 mm grid, then adds millimetre rulers
 * along the top and bottom edges and along the left and right sides between marks 12 and 285. It
 * puts a crosshair and a key name at each layout label's anchor. A text block at the end records
 * the printer, its correction, the screen resolution and the date.
 */
#include "CalibrationSheet.h"

#include "LayoutSheet.h"
#include "LayoutTable.h"
#include "PrinterCorrectionFile.h"

#include <QLocale>

namespace fatura::alignment {
namespace {

// Page coordinates are in tenths of a millimetre, and Builder multiplies every millimetre value by
// this, so 12.5 mm is stored as 125.
constexpr double kTenths = 10.0;
constexpr int kGridGrey = 200; // light enough not to hide a crosshair, dark enough to see
constexpr double kPointSize = 6.0;

// The ruler of the top and bottom edges runs over the whole width; those of the sides leave
// room for them.
constexpr int kFirstSideMark = 12;
constexpr int kLastSideMark = 285;

// A mark every 10 mm gets the long tick and every other 5 mm the middle one, so 30 is long, 25 is
// middle and 27 is short.
double tickLength(int mm) { return mm % 10 == 0 ? kLongTickMm : mm % 5 == 0 ? kMidTickMm : kTickMm; }

struct Builder {
    report::Page page;

    void line(double x1, double y1, double x2, double y2, double widthMm = kTickWidthMm, int grey = 0)
    {
        page.lines.push_back({x1 * kTenths, y1 * kTenths, x2 * kTenths, y2 * kTenths, widthMm * kTenths, grey});
    }
    void text(double leftMm, double topMm, const QString& text)
    {
        page.labels.push_back({leftMm * kTenths, topMm * kTenths, 0, false, text});
    }
    // Ends at rightMm.
    void textEndingAt(double rightMm, double topMm, const QString& text)
    {
        // The label is a 30 mm right-aligned box whose left edge is rightMm - 30, so rightMm 190
        // gives a left of 160 mm, stored as 1600.
        constexpr double box = 30;
        page.labels.push_back({(rightMm - box) * kTenths, topMm * kTenths, box * kTenths, true, text});
    }
};

} // namespace

report::Page calibrationSheet(const report::Page& layout, const CalibrationNote& note)
{
    Builder b;
    b.page.size = layout.size;
    b.page.pointSize = kPointSize;
    const double width = layout.size.width() / kTenths;
    const double height = layout.size.height() / kTenths;
    const double top = kRulerInsetMm, bottom = height - kRulerInsetMm;
    const double left = kRulerInsetMm, right = width - kRulerInsetMm;

    // Vertical grid lines stop at least 5 mm before the page width, and horizontal ones start at
    // 20 mm and stay below the last side mark.
    for (int x = 10; x < width - 5; x += 10)
        b.line(x, kFirstSideMark, x, kLastSideMark, kTickWidthMm, kGridGrey);
    for (int y = 20; y < kLastSideMark; y += 10)
        b.line(kFirstSideMark, y, width - kFirstSideMark, y, kTickWidthMm, kGridGrey);

    b.line(0, top, width, top);
    b.line(0, bottom, width, bottom);
    // Every whole millimetre gets a tick on both edge rulers, and every tenth one is also
    // numbered.
    for (int x = 1; x < width; ++x) {
        b.line(x, top, x, top + tickLength(x));
        b.line(x, bottom, x, bottom - tickLength(x));
        if (x % 10 == 0) {
            b.text(x + 0.4, top + 1.8, QString::number(x));
            b.text(x + 0.4, bottom - 4.2, QString::number(x));
        }
    }
    b.line(left, kFirstSideMark, left, kLastSideMark);
    b.line(right, kFirstSideMark, right, kLastSideMark);
    for (int y = kFirstSideMark; y <= kLastSideMark; ++y) {
        b.line(left, y, left + tickLength(y), y);
        b.line(right, y, right - tickLength(y), y);
        if (y % 10 == 0) {
            b.text(left + 1.8, y + 0.3, QString::number(y));
            b.textEndingAt(right - 1.8, y + 0.3, QString::number(y));
        }
    }

    const double arm = kCrossMm / 2;
    // Labels are numbered from 1, and label n's name is kLayoutTable[n - 1]. The loop ends at
    // whichever is smaller: the layout's label count or kLayoutEntries - 1.
    for (int label = 1; label <= int(layout.labels.size()) && label <= kLayoutEntries - 1; ++label) {
        const QPointF anchor = labelAnchor(layout, label) / kTenths;
        b.line(anchor.x() - arm, anchor.y(), anchor.x() + arm, anchor.y());
        b.line(anchor.x(), anchor.y() - arm, anchor.x(), anchor.y() + arm);
        const QString name = QLatin1String(kLayoutTable[std::size_t(label - 1)].key);
        // A right-aligned label has its name set to the left of the crosshair, ending 0.6 mm short
        // of it.
        if (layout.labels[std::size_t(label - 1)].rightAligned)
            b.textEndingAt(anchor.x() - 0.6, anchor.y() + 0.4, name);
        else
            b.text(anchor.x() + 0.6, anchor.y() + 0.4, name);
    }

    const QLocale locale;
    // A whole PPI is shown without decimals, so 96 prints as 96, while 96.5 gets one decimal. The
    // pixel size is 25.4 / ppi, so 96 gives 0.2646 mm.
    const QString ppi = locale.toString(note.ppi, 'f', note.ppi == int(note.ppi) ? 0 : 1);
    const QString pixel = locale.toString(25.4 / note.ppi, 'f', 4);
    const QStringList lines{
        QStringLiteral("KALİBRASYON SAYFASI"),
        QStringLiteral("Yazıcı: %1").arg(note.printerName.isEmpty() ? QStringLiteral("(dosya)") : note.printerName),
        QStringLiteral("Düzeltme: %1").arg(describeCorrection(note.correction)),
        QStringLiteral("Ekran çözünürlüğü: %1 PPI (1 rapor pikseli = %2 mm)").arg(ppi, pixel),
        QStringLiteral("Tarih: %1").arg(locale.toString(note.date, QLocale::ShortFormat)),
        QStringLiteral("Cetveller kağıdın kenarından ölçer. Artılar alanların köşesindedir (tutarlarda sağ üst köşe)."),
        QStringLiteral("İki işaretin kağıtta düştüğü yeri \"Yazıcı Düzeltmesi\" penceresine yazın."),
    };
    // The lines are joined with carriage returns into one label starting 15 mm from the left and
    // 258 mm from the top.
    b.text(15, 258, lines.join(u'\r'));
    return b.page;
}

} // namespace fatura::alignment
