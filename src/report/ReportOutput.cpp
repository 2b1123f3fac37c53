/*
 * Routes previews to the preview window and printouts to the run's printer.
 */
#include "ReportOutput.h"

#include "PreviewWindow.h"
#include "ReportPrinter.h"

namespace fatura::report {

bool ScreenAndPrinter::raiseOpenPreview() { return fatura::report::raiseOpenPreview(); }

void ScreenAndPrinter::preview(const Page& page)
{
    // The form source is asked anew at each preview; without one, the preview gets an empty form.
    showPreview(page, printer_, parent_, formSource_ ? formSource_() : FormBackground{});
}

void ScreenAndPrinter::print(const Page& page) { printer_.print(page, parent_); }

} // namespace fatura::report
