/*
 * Maps every label's corner and every line's ends through the printer correction, returning a
 * corrected copy of the page.
 */
#include "PrinterCorrection.h"

namespace fatura::report {

Page correctedForPrinter(const Page& page, const PrinterCorrection& correction)
{
    if (correction.isIdentity())
        return page;
    Page corrected = page;
    for (PageLabel& label : corrected.labels) {
        label.left = correction.x(label.left);
        label.top = correction.y(label.top);
        // The width scales too, so a box's right end lands where correction.x would put it: shift
        // + left*s + width*s.
        label.boxWidth *= correction.scaleX;
    }
    for (PageLine& line : corrected.lines) {
        line.x1 = correction.x(line.x1);
        line.y1 = correction.y(line.y1);
        line.x2 = correction.x(line.x2);
        line.y2 = correction.y(line.y2);
    }
    return corrected;
}

} // namespace fatura::report
