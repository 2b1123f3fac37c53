#pragma once
// Invoices as the stores take and give them (InvoiceData), made and read by field name.

#include "InvoiceRecord.h"
#include "QtCodePage.h"

#include <string_view>

namespace fatura::testing {

// An invoice with these texts and grand total; every other text empty, every other number 0.
inline archive::InvoiceData invoice(const QString& date, const QString& name, const QString& office = {},
                                    const QString& number = {}, double total = 0)
{
    using archive::InvoiceFieldKind;
    archive::InvoiceData d;
    for (const archive::InvoiceFieldMap& m : archive::invoiceRecordMap()) {
        if (m.kind == InvoiceFieldKind::Number)
            d.values.emplace_back(m.field == "TOPLAM" ? total : 0.0);
        else if (m.field == "TARIH")
            d.values.emplace_back(cp1254(date));
        else if (m.field == "SAYIN1")
            d.values.emplace_back(cp1254(name));
        else if (m.field == "VDAIRESI")
            d.values.emplace_back(cp1254(office));
        else if (m.field == "VNO")
            d.values.emplace_back(cp1254(number));
        else
            d.values.emplace_back(std::string());
    }
    return d;
}

inline std::size_t fieldIndex(std::string_view field)
{
    const auto map = archive::invoiceRecordMap();
    for (std::size_t i = 0; i < map.size(); ++i)
        if (map[i].field == field)
            return i;
    return map.size();
}

inline QString textOf(const archive::InvoiceData& d, std::string_view field)
{
    return fromCp1254(std::get<std::string>(d.values[fieldIndex(field)]));
}

inline double numberOf(const archive::InvoiceData& d, std::string_view field)
{
    return std::get<double>(d.values[fieldIndex(field)]);
}

} // namespace fatura::testing
