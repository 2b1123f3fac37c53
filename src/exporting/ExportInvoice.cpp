#include "ExportInvoice.h"

#include "Engine.h"

#include <QStringDecoder>

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace fatura::exporting {

namespace {

// The code page maps byte to character one to one; a table made once by the system's converter
// turns a field into text without a converter call per field, which a walk over a hundred
// thousand invoices would feel.
const std::array<char16_t, 256>& cp1254Table()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        QStringDecoder decoder("windows-1254");
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            decoder.resetState();
            const QString s = decoder.decode(QByteArrayView(&byte, 1));
            t[std::size_t(b)] = s.size() == 1 ? s[0].unicode() : char16_t(b);
        }
        return t;
    }();
    return table;
}

int fieldNumber(const engine::Cursor& table, std::string_view name)
{
    const std::vector<engine::FieldDef>& fields = table.definition().fields;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == name)
            return int(i) + 1;
    throw std::runtime_error("the invoice table has no field " + std::string(name));
}

} // namespace

QString fromCp1254(const std::string& bytes)
{
    const std::array<char16_t, 256>& table = cp1254Table();
    QString text(qsizetype(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = QChar(table[static_cast<unsigned char>(bytes[i])]);
    return text;
}

double roundCents(double value)
{
    const double rounded = std::round(value * 100.0) / 100.0;
    return rounded == 0 ? 0.0 : rounded;
}

QString amountText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, roundCents(value), std::chars_format::fixed, 2);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

void deriveRate(ExportInvoice& invoice)
{
    invoice.hasRate = false;
    invoice.rate = 0;
    invoice.rateNote.clear();
    if (invoice.subtotal == 0) {
        if (invoice.vat != 0)
            invoice.rateNote = QStringLiteral("Ara toplam sıfır, KDV %1: oran hesaplanamadı").arg(amountText(invoice.vat));
        return;
    }
    const double exact = invoice.vat / invoice.subtotal * 100.0;
    if (!std::isfinite(exact) || std::fabs(exact) > 1000.0) {
        invoice.rateNote = QStringLiteral("KDV / ara toplam oranı %%1: oran hesaplanamadı").arg(amountText(exact));
        return;
    }
    invoice.hasRate = true;
    invoice.rate = int(std::lround(exact));
    if (std::fabs(roundCents(invoice.subtotal * invoice.rate / 100.0) - invoice.vat) > 0.001)
        invoice.rateNote = QStringLiteral("KDV / ara toplam = %%1; %%2 olarak yuvarlandı")
                               .arg(amountText(exact), QString::number(invoice.rate));
}

InvoiceReader::InvoiceReader(const engine::Cursor& table)
{
    tarih_ = fieldNumber(table, "TARIH");
    recId_ = fieldNumber(table, "REC_ID");
    for (int i = 0; i < 3; ++i)
        sayin_[i] = fieldNumber(table, "SAYIN" + std::to_string(i + 1));
    vdairesi_ = fieldNumber(table, "VDAIRESI");
    vno_ = fieldNumber(table, "VNO");
    yekun_ = fieldNumber(table, "YEKUN");
    kdv_ = fieldNumber(table, "KDV");
    toplam_ = fieldNumber(table, "TOPLAM");
    yanliz_ = fieldNumber(table, "YANLIZ");
    for (int n = 0; n < 8; ++n) {
        const std::string row = std::to_string(n + 1);
        m_[n] = fieldNumber(table, "M" + row);
        b_[n] = fieldNumber(table, "B" + row);
        c_[n] = fieldNumber(table, "C" + row);
        f_[n] = fieldNumber(table, "F" + row);
        t_[n] = fieldNumber(table, "T" + row);
    }
}

QString InvoiceReader::dateText(const engine::Cursor& table) const { return fromCp1254(table.textAt(tarih_)); }

void InvoiceReader::read(const engine::Cursor& table, ExportInvoice& invoice) const
{
    invoice.recId = std::int32_t(table.numberAt(recId_));
    invoice.customer.clear();
    for (int line : sayin_) {
        const QString text = fromCp1254(table.textAt(line)).trimmed();
        if (text.isEmpty())
            continue;
        if (!invoice.customer.isEmpty())
            invoice.customer += QStringLiteral(" / ");
        invoice.customer += text;
    }
    invoice.taxOffice = fromCp1254(table.textAt(vdairesi_)).trimmed();
    invoice.taxNumber = fromCp1254(table.textAt(vno_)).trimmed();
    invoice.subtotal = roundCents(table.numberAt(yekun_));
    invoice.vat = roundCents(table.numberAt(kdv_));
    invoice.total = roundCents(table.numberAt(toplam_));
    invoice.words = fromCp1254(table.textAt(yanliz_)).trimmed();
    deriveRate(invoice);

    invoice.items.clear();
    for (int n = 0; n < 8; ++n) {
        ItemLine line;
        line.quantity = roundCents(table.numberAt(m_[n]));
        line.unit = fromCp1254(table.textAt(b_[n])).trimmed();
        line.description = fromCp1254(table.textAt(c_[n])).trimmed();
        line.price = roundCents(table.numberAt(f_[n]));
        line.amount = roundCents(table.numberAt(t_[n]));
        if (line.quantity != 0 || line.price != 0 || line.amount != 0 || !line.unit.isEmpty() || !line.description.isEmpty())
            invoice.items.push_back(std::move(line));
    }
}

} // namespace fatura::exporting
