/*
 * Gathers the monthly totals and the month-and-rate VAT summary over the whole archive in steps,
 * with the same table cursor and date reading as the export. The table is held in Table only while
 * records remain. The constructor drops it when the first batch is empty, and step() drops it
 * after the last record, when the sums are rounded once.
 */
#include "SalesOverview.h"

#include "ArchiveReading.h"

#include <algorithm>
#include <optional>

namespace fatura::exporting {

struct SalesOverview::Table {
    std::unique_ptr<ExportTable> archive;
};

SalesOverview::SalesOverview(const std::string& folder, const QString& regionalFormat)
    : table_(std::make_unique<Table>()), dates_(regionalFormat)
{
    table_->archive = openArchive(folder);
    count_ = std::uint32_t(table_->archive->store->count());
    table_->archive->start();
    atEnd_ = table_->archive->batch.empty();
    // An empty table is let go of at once; step() then returns true without touching it.
    if (atEnd_)
        table_.reset();
}

SalesOverview::~SalesOverview() = default;

bool SalesOverview::step(int records)
{
    if (atEnd_)
        return true;
    ExportTable& table = *table_->archive;
    const InvoiceReader& reader = table.reader;
    for (int i = 0; i < records && !atEnd_; ++i) {
        const archive::InvoiceData& cursor = table.current();
        invoice_.dateText = reader.dateText(cursor);
        invoice_.date = dates_.read(invoice_.dateText);
        if (invoice_.date.isValid()) {
            reader.read(cursor, invoice_, false);
            const int year = invoice_.date.year();
            const int month = invoice_.date.month();
            // A readable date counts the invoice whatever its year; records with unreadable dates
            // are only counted.
            figures_.monthTotals[{year, month}] += invoice_.total;
            VatSummaryRow& row = figures_.vat[{year, month, invoice_.hasRate ? invoice_.rate : -1}];
            ++row.invoices;
            row.subtotal += invoice_.subtotal;
            row.vat += invoice_.vat;
            row.total += invoice_.total;
            ++figures_.invoices;
        } else {
            ++figures_.unreadable;
        }
        ++read_;
        atEnd_ = !table.advance();
    }
    // Once the last record is read the table is released and the sums are rounded, so figures()
    // holds final values from then on.
    if (atEnd_) {
        table_.reset();
        for (auto& [month, total] : figures_.monthTotals)
            total = roundCents(total);
        for (auto& [key, row] : figures_.vat) {
            row.subtotal = roundCents(row.subtotal);
            row.vat = roundCents(row.vat);
            row.total = roundCents(row.total);
        }
    }
    return atEnd_;
}

double SalesOverview::progress() const
{
    if (atEnd_ || count_ == 0)
        return 1.0;
    return std::min(1.0, double(read_) / double(count_));
}

std::vector<std::pair<int, int>> lastTwelveMonths(const QDate& today)
{
    std::vector<std::pair<int, int>> months;
    // Counting back from the first day of the month keeps every step on a real day. A date in
    // March gives April of the previous year through March, oldest first.
    const QDate first(today.year(), today.month(), 1);
    for (int back = 11; back >= 0; --back) {
        const QDate m = first.addMonths(-back);
        months.emplace_back(m.year(), m.month());
    }
    return months;
}

} // namespace fatura::exporting
