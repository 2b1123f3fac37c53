#pragma once
// The figures of "SATIŞ ÖZETİ", gathered in one pass over the archive: the total of every month
// and the VAT summary of every month and rate, for all years at once, so that choosing another
// year reads nothing again. The pass runs in steps, as the export does, so that a window can
// show its progress and stop it.

#include "ExportInvoice.h"
#include "InvoiceDate.h"
#include "InvoiceExport.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace fatura::exporting {

struct SalesFigures {
    std::map<std::pair<int, int>, double> monthTotals; // (year, month) -> sum of TOPLAM
    VatSummary vat;                                    // as the export's "KDV Özeti"
    int invoices = 0;                                  // with a readable date
    int unreadable = 0;
};

class SalesOverview {
public:
    // Opens the table read-only through a cursor of its own.
    SalesOverview(const std::string& folder, const QString& regionalFormat);
    ~SalesOverview();
    SalesOverview(const SalesOverview&) = delete;
    SalesOverview& operator=(const SalesOverview&) = delete;

    // Reads up to records more invoices; true once every record has been read, and the table is
    // let go of then.
    bool step(int records);
    double progress() const;
    const SalesFigures& figures() const { return figures_; }

private:
    struct Table;
    std::unique_ptr<Table> table_;
    DateReader dates_;
    SalesFigures figures_;
    ExportInvoice invoice_;
    std::uint32_t count_ = 0;
    std::uint32_t read_ = 0;
    bool atEnd_ = false;
};

// The twelve months ending with today's, oldest first.
std::vector<std::pair<int, int>> lastTwelveMonths(const QDate& today);

} // namespace fatura::exporting
