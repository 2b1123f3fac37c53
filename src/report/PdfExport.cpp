/*
 * Writes the pages to a PDF by painting each one, over the form picture when one is given, through
 * the same paintPage the screen preview uses. The writer's resolution serves as both device
 * resolutions, with zero offsets, so the sheet's edge is the origin.
 */
#include "PdfExport.h"

#include "Platform.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <stdexcept>

namespace fatura::report {
namespace {

QPageSize sheetOf(const Page& page)
{
    // Page sizes are in tenths of a millimetre, so 2100 x 2970 becomes a 210 x 297 mm sheet.
    return QPageSize(QSizeF(page.size.width() / 10.0, page.size.height() / 10.0), QPageSize::Millimeter);
}

} // namespace

void savePdf(const QString& path, const std::vector<Page>& pages, const FormBackground& form)
{
    // With no pages, no writer is made and no file is written.
    if (pages.empty())
        return;
    QPdfWriter writer(path);
    writer.setCreator(applicationTitle());
    writer.setPageLayout(QPageLayout(sheetOf(pages.front()), QPageLayout::Portrait, QMarginsF()));
    QPainter painter;
    if (!painter.begin(&writer))
        throw std::runtime_error(QStringLiteral("\nPDF DOSYASI YAZILAMADI: %1").arg(path).toStdString());
    const PageDevice device{double(writer.resolution()), double(writer.resolution()), 0, 0};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            // The layout is set before newPage so that the new page takes this page's own sheet
            // size.
            writer.setPageLayout(QPageLayout(sheetOf(pages[i]), QPageLayout::Portrait, QMarginsF()));
            writer.newPage();
        }
        paintFormBackground(form, painter, device);
        paintPage(pages[i], painter, device);
    }
    if (!painter.end())
        throw std::runtime_error(QStringLiteral("\nPDF DOSYASI YAZILAMADI: %1").arg(path).toStdString());
}

} // namespace fatura::report
