/*
 * Builds the sample sheet by running the print composition's sample routine on a report page of
 * its own. The composition gets an invoice source that gives only empty texts and zero values, and
 * an output that keeps the produced page instead of showing or printing it. layoutSheet returns
 * that kept page.
 */
#include "LayoutSheet.h"

#include "InvoicePrint.h"
#include "ReportOutput.h"
#include "ReportPage.h"

namespace fatura::alignment {
namespace {

// The sample page reads nothing of an invoice.
class NoInvoice final : public InvoiceSource {
public:
    void focusDate() override {}
    QString text(const QString&) override { return {}; }
    long double value(const QString&) override { return 0; }
};

class Keep final : public report::ReportOutput {
public:
    report::Page page;
    bool raiseOpenPreview() override { return false; }
    void preview(const report::Page& p) override { page = p; }
    void print(const report::Page& p) override { page = p; }
};

} // namespace

report::Page layoutSheet(const LayoutCaptions& captions, double ppi)
{
    report::ReportPage page(ppi);
    NoInvoice invoice;
    Keep kept;
    InvoicePrint(
        page, invoice, [&captions] { return captions; }, kept)
        .ShowSample();
    return kept.page;
}

QPointF labelAnchor(const report::Page& page, int label)
{
    // Print labels are numbered from 1, so label n sits at index n-1; at() throws
    // std::out_of_range for 0 or a number beyond the produced labels.
    const report::PageLabel& l = page.labels.at(std::size_t(label - 1));
    return {l.rightAligned ? l.left + l.boxWidth : l.left, l.top};
}

} // namespace fatura::alignment
