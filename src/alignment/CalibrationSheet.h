#pragma once
// "Kalibrasyon Sayfası Yazdır": one A4 sheet that shows a printer's error at a glance. Rulers
// along the four edges measured from the sheet's physical edge (a tick every millimetre, longer
// every 5, numbered every 10), a light 10 mm grid, a crosshair of two 6 mm lines at the anchor
// of each of the 42 fields with the field's name, and a note of the printer, the correction in
// use, the screen PPI the layout is converted with and the date. Laid over the pre-printed form
// against the light, it shows which fields miss their boxes; read against a ruler, it gives the
// two marks per axis the correction dialog computes from.
//
// It is an ordinary page: the page painter draws it and a printer's correction moves it like
// an invoice, so what lands on paper is what an invoice would get.

#include "Page.h"
#include "PrinterCorrection.h"

#include <QDate>
#include <QString>

namespace fatura::alignment {

struct CalibrationNote {
    QString printerName;
    report::PrinterCorrection correction;
    double ppi = 96;
    QDate date;
};

// Millimetres from the edge, for the ruler along each edge.
inline constexpr double kRulerInsetMm = 5.0;
inline constexpr double kTickMm = 1.5;     // every millimetre
inline constexpr double kMidTickMm = 3.0;  // every 5
inline constexpr double kLongTickMm = 4.5; // every 10, numbered
inline constexpr double kCrossMm = 6.0;
inline constexpr double kTickWidthMm = 0.1;

// layout: a produced page of the current layout (its labels give the anchors, in label order).
report::Page calibrationSheet(const report::Page& layout, const CalibrationNote& note);

} // namespace fatura::alignment
