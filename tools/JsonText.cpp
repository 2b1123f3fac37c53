/*
 * Turns engine text into JSON for the dump. Text is converted from code page 1254 to UTF-8,
 * strings are quoted with JSON escapes, and doubles are written in their shortest round-trip form.
 * Both append functions add to the caller's string rather than return a new one, so a whole record
 * line is built in one buffer.
 */
#include "JsonText.h"

#include "CodePage1254.h"

#include <charconv>
#include <cmath>

namespace fatura::tools {

std::string cp1254ToUtf8(std::string_view text) { return codepage::toUtf8(text); }

void appendJsonString(std::string& out, std::string_view utf8)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // The switch tests the signed char, but the escape test below uses the unsigned byte, so
        // bytes of 0x80 and above pass through unchanged and UTF-8 sequences stay intact.
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                out += "\\u00";
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 0xf]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

void appendJsonNumber(std::string& out, double value)
{
    // JSON has no number form for NaN or the infinities, so they are written as quoted strings.
    if (std::isnan(value)) {
        out += "\"NaN\"";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
        return;
    }
    char buffer[32];
    // With no format argument, to_chars writes the shortest text that reads back to the same
    // double, and that text fits in the 32-byte buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace fatura::tools
