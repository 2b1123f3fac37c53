#pragma once
// "fatura_yazici.ini" in the program folder: the correction of each printer, one section per
// printer named exactly as the print system names it (UTF-8), read and written through the
// private-profile layer that serves the layout file. The layout file never holds a correction.
//
//   [PDF]
//   KAYMA_X_MM=2.0        shift along x in millimetres, -50 ... 50
//   KAYMA_Y_MM=-1.5
//   OLCEK_X_YUZDE=99.0    scale in per cent, 90 ... 110
//   OLCEK_Y_YUZDE=101.0
//
// Values are written with a decimal point whatever the desktop's locale. A missing file, section
// or key means no correction for it; a value that is not a plain decimal number (no exponent, no
// comma, no "nan") or lies outside its range is ignored for that key alone, and reported.

#include "PrinterCorrection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace fatura::alignment {

inline constexpr char kPrinterFileName[] = "fatura_yazici.ini";
inline constexpr double kMaxShiftMm = 50.0;
inline constexpr double kMinScalePercent = 90.0;
inline constexpr double kMaxScalePercent = 110.0;

QString printerFilePath(const QString& programFolder);

// A decimal number as the file holds it: optional sign, digits, optionally "." and digits.
std::optional<double> parseDecimal(QByteArrayView text);
// With a decimal point and at least one decimal ("2.0", "99.25", "-1.5"); -0 is written as 0.
QByteArray formatDecimal(double value, int maxDecimals);

struct CorrectionRead {
    report::PrinterCorrection correction;
    QStringList problems; // one Turkish line per value ignored
};

// Never throws: an unreadable file reads as none.
CorrectionRead readPrinterCorrection(const QString& programFolder, const QString& printerName);

// Whether a printer's name can head a section that reads back as the same name.
bool isStorableName(const QString& printerName);

// Writes the four keys of printerName's section, keeping every other line of the file.
// Throws FileError ("Unable to write to ...") or std::runtime_error with a Turkish message for
// a name that cannot be stored; nothing is written then.
void writePrinterCorrection(const QString& programFolder, const QString& printerName,
                            const report::PrinterCorrection& correction);

// One axis of a correction: x_paper = shiftMm + x * scale.
struct AxisCorrection {
    double shiftMm = 0;
    double scale = 1;
};

// The correction that puts marks where they belong, from where two ruler marks of a calibration
// sheet landed on paper (mark1 at landed1, mark2 at landed2, millimetres from the sheet's edge),
// the sheet having been printed with inUse. Rounded to 0.1 mm and 0.01 %. Empty when the marks
// coincide or the result is beyond the ranges above.
std::optional<AxisCorrection> correctionFromMarks(double mark1, double landed1, double mark2, double landed2,
                                                  AxisCorrection inUse = {});

// "KAYMA X +2.0 mm, Y -1.5 mm; ÖLÇEK X %99.00, Y %101.00", or "YOK" for none.
QString describeCorrection(const report::PrinterCorrection& correction);

} // namespace fatura::alignment
