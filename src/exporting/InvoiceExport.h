#pragma once
// The export of the invoices whose date lies in a range, in browse order, to a CSV file for
// Excel in Turkey or to an XLSX workbook. It runs in steps so that a window can show progress
// between them and a user can cancel; a command-line tool simply steps until done.
//
// Nothing appears under the chosen name until the whole file is written and on the disk: the
// file is written under a hidden temporary name in the same folder and renamed at the end. A
// cancelled or failed export removes what it wrote. The table is opened read-only through a
// cursor of the export's own, so the table files are never written.
//
// Usage:
//   InvoiceExport job(folder, {from, to}, ExportFormat::Csv, "/home/x/ocak.csv");
//   while (!job.step(2000)) showProgress(job.progress());
//   job.finish();               // the file is there now; job.summary() says what went in
//
// Failures throw ExportError with a message for the user, in Turkish.

#include "ExportInvoice.h"
#include "InvoiceDate.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fatura::exporting {

enum class ExportFormat { Csv, Xlsx };

struct ExportRange {
    QDate from; // both days included
    QDate to;
};

// Message for the user (UTF-8 in what()), in the program's style: upper case, after a line break.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

struct UnreadableDate {
    std::int32_t recId = 0;
    QString text; // TARIH as stored
    QString customer;
};

// One row of the VAT summary: invoices of one month at one rate.
struct VatSummaryKey {
    int year = 0;
    int month = 0;
    int rate = -1; // -1: no rate could be made (YEKUN 0)
    auto operator<=>(const VatSummaryKey&) const = default;
};
struct VatSummaryRow {
    int invoices = 0;
    double subtotal = 0;
    double vat = 0;
    double total = 0;
};
using VatSummary = std::map<VatSummaryKey, VatSummaryRow>;

struct ExportSummary {
    int exported = 0;     // invoices written
    int itemLines = 0;    // item lines written (XLSX)
    int outsideRange = 0; // invoices with a readable date outside the range
    double subtotal = 0;
    double vat = 0;
    double total = 0;
    // Invoices whose date cannot be read, whatever the range: they are never left out without
    // a word. XLSX lists them on a sheet of their own; for CSV the caller tells them.
    std::vector<UnreadableDate> unreadable;
    VatSummary vatSummary;
};

// The messages of the range check, for windows that check before they start.
QString checkRange(const ExportRange& range); // empty when sound

// The column titles of the invoice rows, for CSV and XLSX alike.
const QStringList& invoiceColumnTitles();

// What a text field becomes in the CSV file: a text that a spreadsheet would take for a formula
// (beginning with '=', '+', '-', '@', a tab or a CR) gets an apostrophe in front, and the field is
// quoted by RFC 4180 when it holds ';', '"', CR or LF.
QString csvField(const QString& text);
void appendCsvField(std::string& out, std::string_view utf8);

class InvoiceExport {
public:
    // Checks the range and the target and creates the temporary file. regionalFormat is the
    // short date format TARIH was typed in (readInvoiceDate). env is for tests; null means the
    // disk.
    InvoiceExport(const std::string& folder, const ExportRange& range, ExportFormat format, const QString& target,
                  const QString& regionalFormat = QString());
    ~InvoiceExport(); // cancels an export that has not finished; never throws
    InvoiceExport(const InvoiceExport&) = delete;
    InvoiceExport& operator=(const InvoiceExport&) = delete;

    // Reads up to records more invoices; true once every record has been read.
    bool step(int records);
    // Records read so far of those the table held at the start, from 0 to 1.
    double progress() const;
    std::uint32_t recordsRead() const { return read_; }
    std::uint32_t recordCount() const { return count_; }
    // Writes what comes after the rows, puts the file on the disk and gives it its name.
    // Call once step() has returned true. The table is let go of first; after
    // releaseTable() the rest touches files of the export's own alone, so it may run on
    // another thread while the table's cursors go on being used where they were.
    void finish();
    void releaseTable() noexcept;
    // Removes everything written; the target is left as it was.
    void cancel() noexcept;
    bool finished() const { return finished_; }

    const ExportSummary& summary() const { return summary_; }

    class Sink;

private:
    ExportRange range_;
    DateReader dates_;
    std::string folder_;
    std::unique_ptr<struct ExportTable> table_;
    std::unique_ptr<Sink> sink_;
    ExportSummary summary_;
    ExportInvoice invoice_;
    std::uint32_t count_ = 0;
    std::uint32_t read_ = 0;
    bool atEnd_ = false;
    bool finished_ = false;
};

} // namespace fatura::exporting
