/*
 * Draws the form picture behind a page, turning its place from tenths of a millimetre, 254 per
 * inch, into device pixels minus the unprintable offsets. At 96 dpi, 254 tenths become 96 pixels.
 */
#include "FormBackground.h"

#include <QPainter>

namespace fatura::report {

void paintFormBackground(const FormBackground& form, QPainter& painter, const PageDevice& device)
{
    if (form.isNull())
        return;
    const QRectF target((form.place.left() - device.offsetLeft) * device.dpiX / 254.0,
                        (form.place.top() - device.offsetTop) * device.dpiY / 254.0,
                        form.place.width() * device.dpiX / 254.0, form.place.height() * device.dpiY / 254.0);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, form.picture);
    painter.restore();
}

} // namespace fatura::report
