/*
 * Turns a stored invoice record into an ExportInvoice with UTF-8 texts and amounts rounded to the
 * cent. InvoiceReader finds each field's place in the record map once; read() then fetches the
 * values by index. Missing or wrongly typed values count as empty or zero. Texts go from code page
 * 1254 to UTF-8 through a table of 256 entries built once. The VAT rate is not stored, so
 * deriveRate infers it from KDV and YEKUN and notes any rounding.
 */
#include "ExportInvoice.h"

#include "InvoiceRecord.h"
#include "InvoiceStore.h"

#include "CodePage1254.h"
#include "CodePageText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace fatura::exporting {

namespace {

// A char16_t encodes as at most three UTF-8 bytes, and size says how many of them are used.
struct Utf8Char {
    char bytes[3];
    unsigned char size;
};

// Every byte's UTF-8 form, made once: a walk over a hundred thousand invoices would feel a
// conversion call per field.
const std::array<Utf8Char, 256>& utf8Table()
{
    // A function-local static is built once, on first use, even when several threads call this.
    static const std::array<Utf8Char, 256> table = [] {
        std::array<Utf8Char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const char16_t c = codepage::toUnicode(static_cast<unsigned char>(b));
            Utf8Char& u = t[std::size_t(b)];
            if (c < 0x80) {
                u = {{char(c)}, 1};
            } else if (c < 0x800) {
                u = {{char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))}, 2};
            } else {
                u = {{char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))}, 3};
            }
        }
        return t;
    }();
    return table;
}

// Blanks as QString::trimmed sees them in the code page: ASCII white space and the no-break space.
bool blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xA0; }

// The search is linear, but the constructor calls it only once per field. A name absent from the
// record map throws, so a reader can never hold a missing index.
int fieldNumber(std::string_view name)
{
    const auto map = archive::invoiceRecordMap();
    for (std::size_t i = 0; i < map.size(); ++i)
        if (map[i].field == name)
            return int(i);
    throw std::runtime_error("the invoice record has no field " + std::string(name));
}

const std::string& textAt(const archive::InvoiceData& d, int field)
{
    static const std::string none;
    // A value that holds no string, such as a number or an empty variant, reads as the shared
    // empty string.
    const auto* text = std::get_if<std::string>(&d.values[std::size_t(field)]);
    return text ? *text : none;
}

double numberAt(const archive::InvoiceData& d, int field)
{
    const auto* number = std::get_if<double>(&d.values[std::size_t(field)]);
    return number ? *number : 0.0;
}

} // namespace

QString fromCp1254(std::string_view bytes) { return codepage::decode(bytes); }

void appendUtf8(std::string& out, std::string_view cp1254, bool trimmed)
{
    // Blanks are cut from the code page bytes before conversion, so the 0xA0 no-break space is
    // caught as one byte.
    if (trimmed) {
        while (!cp1254.empty() && blank(static_cast<unsigned char>(cp1254.front())))
            cp1254.remove_prefix(1);
        while (!cp1254.empty() && blank(static_cast<unsigned char>(cp1254.back())))
            cp1254.remove_suffix(1);
    }
    const std::array<Utf8Char, 256>& table = utf8Table();
    for (char c : cp1254) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x80 are the same in UTF-8, so they skip the table.
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            const Utf8Char& u = table[byte];
            out.append(u.bytes, u.size);
        }
    }
}

int utf8Length(std::string_view text)
{
    int n = 0;
    for (char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

double roundCents(double value)
{
    const double rounded = std::round(value * 100.0) / 100.0;
    // Comparing with zero also catches -0.0, as in -0.004 → round(-0.4)/100 = -0.0, which becomes
    // 0.0 so it never prints as "-0,00".
    return rounded == 0 ? 0.0 : rounded;
}

void appendAmount(std::string& out, double value)
{
    char buffer[64];
    // Fixed notation with two decimals, with the point then swapped for a comma. For example,
    // 1234.5 → "1234.50" → "1234,50".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, roundCents(value), std::chars_format::fixed, 2);
    for (char* p = buffer; p != result.ptr; ++p)
        out.push_back(*p == '.' ? ',' : *p);
}

QString amountText(double value)
{
    std::string text;
    appendAmount(text, value);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

void deriveRate(ExportInvoice& invoice)
{
    invoice.hasRate = false;
    invoice.rate = 0;
    invoice.rateNote.clear();
    // With no subtotal there is no rate, and a note appears only if VAT is nonzero anyway.
    if (invoice.subtotal == 0) {
        if (invoice.vat != 0)
            invoice.rateNote = QStringLiteral("Ara toplam sıfır, KDV %1: oran hesaplanamadı")
                                   .arg(amountText(invoice.vat))
                                   .toStdString();
        return;
    }
    const double exact = invoice.vat / invoice.subtotal * 100.0;
    // A ratio that is not finite or lies beyond ±1000 % is reported instead of being rounded.
    if (!std::isfinite(exact) || std::fabs(exact) > 1000.0) {
        invoice.rateNote =
            QStringLiteral("KDV / ara toplam oranı %%1: oran hesaplanamadı").arg(amountText(exact)).toStdString();
        return;
    }
    invoice.hasRate = true;
    // lround rounds halves away from zero. For example, YEKUN 1000 with KDV 185 gives an exact
    // rate of 18.5 and so rate 19. That rate yields 190, which misses 185, so the note is set. KDV
    // 180 gives rate 18 and 180 exactly, so there is no note.
    invoice.rate = int(std::lround(exact));
    if (std::fabs(roundCents(invoice.subtotal * invoice.rate / 100.0) - invoice.vat) > 0.001)
        invoice.rateNote = QStringLiteral("KDV / ara toplam = %%1; %%2 olarak yuvarlandı")
                               .arg(amountText(exact), QString::number(invoice.rate))
                               .toStdString();
}

InvoiceReader::InvoiceReader()
{
    tarih_ = fieldNumber("TARIH");
    for (int i = 0; i < 3; ++i)
        sayin_[i] = fieldNumber("SAYIN" + std::to_string(i + 1));
    vdairesi_ = fieldNumber("VDAIRESI");
    vno_ = fieldNumber("VNO");
    yekun_ = fieldNumber("YEKUN");
    kdv_ = fieldNumber("KDV");
    toplam_ = fieldNumber("TOPLAM");
    yanliz_ = fieldNumber("YANLIZ");
    for (int n = 0; n < 8; ++n) {
        const std::string row = std::to_string(n + 1);
        m_[n] = fieldNumber("M" + row);
        b_[n] = fieldNumber("B" + row);
        c_[n] = fieldNumber("C" + row);
        f_[n] = fieldNumber("F" + row);
        t_[n] = fieldNumber("T" + row);
    }
}

std::string InvoiceReader::dateText(const archive::InvoiceData& table) const { return textAt(table, tarih_); }

void InvoiceReader::read(const archive::InvoiceData& table, ExportInvoice& invoice, bool withItems) const
{
    invoice.recId = table.recId;
    invoice.customer.clear();
    for (int line : sayin_) {
        const std::size_t before = invoice.customer.size();
        // The separator is added first. If the trimmed line then adds nothing, the text is cut
        // back to before, which drops the separator too. For example, "A", "" and "B" give "A /
        // B".
        if (before > 0)
            invoice.customer += " / ";
        const std::size_t start = invoice.customer.size();
        appendUtf8(invoice.customer, textAt(table, line), true);
        if (invoice.customer.size() == start)
            invoice.customer.resize(before);
    }
    invoice.taxOffice.clear();
    appendUtf8(invoice.taxOffice, textAt(table, vdairesi_), true);
    invoice.taxNumber.clear();
    appendUtf8(invoice.taxNumber, textAt(table, vno_), true);
    // The date fields of invoice are left as the caller set them.
    invoice.subtotal = roundCents(numberAt(table, yekun_));
    invoice.vat = roundCents(numberAt(table, kdv_));
    invoice.total = roundCents(numberAt(table, toplam_));
    invoice.words.clear();
    appendUtf8(invoice.words, textAt(table, yanliz_), true);
    deriveRate(invoice);

    // Items are cleared even when withItems is false, so a reused ExportInvoice keeps no rows from
    // the invoice before.
    invoice.items.clear();
    if (!withItems)
        return;
    for (int n = 0; n < 8; ++n) {
        ItemLine line;
        line.quantity = roundCents(numberAt(table, m_[n]));
        appendUtf8(line.unit, textAt(table, b_[n]), true);
        appendUtf8(line.description, textAt(table, c_[n]), true);
        line.price = roundCents(numberAt(table, f_[n]));
        line.amount = roundCents(numberAt(table, t_[n]));
        // A row is kept when any of its numbers is nonzero after rounding or any of its texts is
        // nonempty after trimming. Empty rows are skipped without closing gaps, so the order stays
        // the row order.
        if (line.quantity != 0 || line.price != 0 || line.amount != 0 || !line.unit.empty()
            || !line.description.empty())
            invoice.items.push_back(std::move(line));
    }
}

} // namespace fatura::exporting
