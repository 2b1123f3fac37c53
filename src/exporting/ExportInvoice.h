#pragma once
// One invoice as the export writes it, read from the current record of the invoice table.

#include <QDate>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fatura::archive {
struct InvoiceData;
}

namespace fatura::exporting {

// Texts are UTF-8, as both files want them: a hundred thousand invoices are converted once,
// from the code page straight to the bytes written.
struct ItemLine {
    double quantity = 0;
    std::string unit;
    std::string description;
    double price = 0;
    double amount = 0;
};

struct ExportInvoice {
    std::string dateText; // TARIH as stored (code page 1254)
    QDate date;           // invalid when the date cannot be read
    std::int32_t recId = 0;
    std::string customer; // SAYIN1..3, each trimmed, the non-empty ones joined with " / "
    std::string taxOffice;
    std::string taxNumber;
    double subtotal = 0; // YEKUN, KDV, TOPLAM rounded to the cent
    double vat = 0;
    double total = 0;
    std::string words; // YANLIZ
    // The record keeps no rate: it comes from KDV / YEKUN, rounded to a whole per cent.
    // hasRate is false when YEKUN is 0; rateNote says why the rate is not exact, else empty.
    bool hasRate = false;
    int rate = 0;
    std::string rateNote;
    std::vector<ItemLine> items; // rows with anything in them, in row order
};

double roundCents(double value);

// "1234,50": a decimal comma, two decimals, no thousands separator, never "-0,00".
QString amountText(double value);
void appendAmount(std::string& out, double value);

// The whole per cent KDV makes of YEKUN, and whether it is exact: the rate is whole when the
// stored KDV is what that rate gives on YEKUN, rounded to the cent as the totals round it.
void deriveRate(ExportInvoice& invoice);

// Reads the fields of an invoice as the store gives it, by their place in the record, found once.
class InvoiceReader {
public:
    InvoiceReader();

    std::string dateText(const archive::InvoiceData& invoice) const;
    // Everything but the date, which the caller has already read and judged; the item lines
    // only when withItems.
    void read(const archive::InvoiceData& stored, ExportInvoice& invoice, bool withItems) const;

private:
    int tarih_, sayin_[3], vdairesi_, vno_, yekun_, kdv_, toplam_, yanliz_;
    int m_[8], b_[8], c_[8], f_[8], t_[8];
};

// Code page 1254 bytes as text.
QString fromCp1254(std::string_view bytes);
// The same as UTF-8, appended; trimmed drops blanks and control characters at both ends.
void appendUtf8(std::string& out, std::string_view cp1254, bool trimmed);
// Characters in UTF-8 text.
int utf8Length(std::string_view text);

} // namespace fatura::exporting
