#pragma once
// A picture of the blank pre-printed form, laid behind a page on screen and, on request, in a
// saved PDF ("formlu PDF"), so that an invoice copy can be seen or sent as it will look on the
// form. The printer never gets it: the form is already on the paper.

#include "Page.h"

#include <QImage>
#include <QRectF>

namespace fatura::report {

struct FormBackground {
    QImage picture; // already at a size fit for the screen, lightened as the user chose
    QRectF place;   // tenths of a millimetre from the sheet's corner

    bool isNull() const { return picture.isNull() || place.isEmpty(); }
};

// Paints the picture at its place, on a painter set up as for paintPage.
void paintFormBackground(const FormBackground& form, QPainter& painter, const PageDevice& device);

} // namespace fatura::report
