#pragma once
// A printer's own error, undone on its pages: real printers place the page a little off and a
// little larger or smaller than told, and a driver's "fit to page" shrinks it. Every position of a
// printed page is moved about the sheet's top-left physical corner,
//     x_paper = shift_x + x_layout * scale_x      (the same for y),
// before the unprintable offset is subtracted and a device pixel chosen. Only pages sent to a
// printer are corrected; the preview, the designer and saved files show the layout itself.

#include "Page.h"

namespace fatura::report {

struct PrinterCorrection {
    double shiftXmm = 0;
    double shiftYmm = 0;
    double scaleX = 1; // 1.0 is 100 %
    double scaleY = 1;

    bool isIdentity() const { return shiftXmm == 0 && shiftYmm == 0 && scaleX == 1 && scaleY == 1; }
    double x(double tenths) const { return shiftXmm * 10.0 + tenths * scaleX; }
    double y(double tenths) const { return shiftYmm * 10.0 + tenths * scaleY; }
};

// The page as the printer must be told to print it. A right-aligned box keeps its right end on
// the corrected place too, so its width is scaled; the letters themselves keep their size, since
// the printer's scale error acts on them anyway.
Page correctedForPrinter(const Page& page, const PrinterCorrection& correction);

} // namespace fatura::report
