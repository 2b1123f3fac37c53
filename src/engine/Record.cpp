/*
 * Works out where each field of a table definition lies in a record slot, and reads and writes
 * single field values in those bytes. Each field takes one flag byte, zero for null, followed by
 * its value bytes. RecordLayout::of lays the fields out one after another from
 * format::kSlotFields. The readers give empty text, 0 or 0.0 for a null field and convert between
 * kinds. setText applies the cutting, blank, null and case rules before storing.
 */
#include "Record.h"

#include "Cp1254.h"
#include "Format.h"

#include <charconv>
#include <cstring>

namespace fatura::engine {

std::uint16_t RecordLayout::storedWidth(FieldKind kind, std::uint16_t size)
{
    switch (kind) {
    case FieldKind::Text:
    // One byte more than the declared characters, so a value of full size still has a zero byte
    // after it.
    case FieldKind::FixedText: return static_cast<std::uint16_t>(size + 1);
    case FieldKind::Float:
    case FieldKind::Currency: return 8;
    case FieldKind::Integer:
    case FieldKind::AutoIncrement: return 4;
    }
    return 0;
}

RecordLayout RecordLayout::of(const TableDefinition& definition)
{
    RecordLayout layout;
    std::uint32_t offset = format::kSlotFields;
    for (const FieldDef& def : definition.fields) {
        FieldLayout f;
        f.kind = def.kind;
        f.size = (def.kind == FieldKind::Text || def.kind == FieldKind::FixedText) ? def.size : 0;
        f.width = storedWidth(def.kind, f.size);
        f.offset = static_cast<std::uint16_t>(offset);
        f.charCase = def.charCase;
        layout.fields.push_back(f);
        // Each field takes its flag byte plus its value bytes; e.g. a Text of size 10 at offset 40
        // has width 11, and the next field starts at 52.
        offset += f.width + 1u;
    }
    // Rounded up to a multiple of 8: fields ending at 52 give (52 + 7) / 8 * 8 = 56.
    layout.length = (offset + 7u) / 8u * 8u;
    return layout;
}

namespace record {

std::string text(const unsigned char* rec, const FieldLayout& f)
{
    if (isNull(rec, f))
        return {};
    if (f.isText()) {
        const auto* value = reinterpret_cast<const char*>(rec + f.offset + 1);
        return std::string(value, strnlen(value, f.width));
    }
    if (f.isFloat())
        return formatNumber(number(rec, f));
    return std::to_string(integer(rec, f));
}

double number(const unsigned char* rec, const FieldLayout& f)
{
    if (isNull(rec, f))
        return 0.0;
    if (f.isFloat())
        return format::get<double>(rec, f.offset + 1u);
    if (f.isText()) {
        double value = 0.0;
        // Text that is not a whole number, such as "12 kg", reads as 0.0 rather than failing.
        return parseNumber(text(rec, f), value) ? value : 0.0;
    }
    return integer(rec, f);
}

std::int32_t integer(const unsigned char* rec, const FieldLayout& f)
{
    return isNull(rec, f) ? 0 : format::get<std::int32_t>(rec, f.offset + 1u);
}

// Zeroes the flag and every value byte, so a nulled field leaves no old bytes behind in the area
// that hash covers.
void setNull(unsigned char* rec, const FieldLayout& f) { std::memset(rec + f.offset, 0, f.width + 1u); }

void setText(unsigned char* rec, const FieldLayout& f, std::string_view value)
{
    value = value.substr(0, f.size);
    // A zero byte ends the text; with none, find gives npos and substr keeps it all.
    value = value.substr(0, value.find('\0'));
    if (f.kind != FieldKind::FixedText) {
        while (!value.empty() && value.back() == ' ')
            value.remove_suffix(1);
    }
    if (value.empty()) {
        setNull(rec, f);
        return;
    }
    rec[f.offset] = 1;
    unsigned char* bytes = rec + f.offset + 1;
    std::memcpy(bytes, value.data(), value.size());
    // width is size + 1 and the value is at most size, so at least one zero byte follows the text.
    std::memset(bytes + value.size(), 0, f.width - value.size());
    const unsigned char* table = f.charCase == CharCase::Upper   ? cp1254::kUpper
                                 : f.charCase == CharCase::Lower ? cp1254::kLower
                                                                 : nullptr;
    if (table) {
        for (std::size_t i = 0; i < value.size(); ++i)
            bytes[i] = table[bytes[i]];
    }
}

void setDouble(unsigned char* rec, const FieldLayout& f, double value)
{
    rec[f.offset] = 1;
    format::put(rec, f.offset + 1u, value);
}

void setInteger(unsigned char* rec, const FieldLayout& f, std::int32_t value)
{
    rec[f.offset] = 1;
    format::put(rec, f.offset + 1u, value);
}

Digest hash(const unsigned char* rec, std::uint32_t length)
{
    return md5(rec + format::kSlotFields, length - format::kSlotFields);
}

std::string formatNumber(double value)
{
    char buffer[64];
    // to_chars without a format gives the shortest text that reads back exactly; 64 bytes hold any
    // double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool parseNumber(std::string_view text, double& value)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // from_chars accepts no leading '+', so it is dropped here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole trimmed text must be consumed: "12.5x" gives false.
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

} // namespace record

} // namespace fatura::engine
