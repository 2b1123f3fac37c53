#include "InvoiceDate.h"

#include "ExportInvoice.h"

#include <QLocale>
#include <QRegularExpression>

#include <string>

namespace fatura::exporting {

namespace {

// Digits only, between minDigits and maxDigits of them.
bool number(std::string_view part, std::size_t minDigits, std::size_t maxDigits, int& value)
{
    if (part.size() < minDigits || part.size() > maxDigits)
        return false;
    value = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Day and month of one or two digits and a year of four or two, separated by '.' or '/', the
// same separator twice. The text has no blanks around it.
QDate turkishVariant(std::string_view text)
{
    std::size_t first = text.find('.');
    if (first == std::string_view::npos)
        first = text.find('/');
    if (first == std::string_view::npos)
        return {};
    const char separator = text[first];
    const std::size_t second = text.find(separator, first + 1);
    if (second == std::string_view::npos || text.find(separator, second + 1) != std::string_view::npos)
        return {};
    int day = 0;
    int month = 0;
    int year = 0;
    if (!number(text.substr(0, first), 1, 2, day) || !number(text.substr(first + 1, second - first - 1), 1, 2, month))
        return {};
    const std::string_view yearPart = text.substr(second + 1);
    if (yearPart.size() == 4) {
        if (!number(yearPart, 4, 4, year))
            return {};
    } else if (number(yearPart, 2, 2, year)) {
        year += 2000;
    } else {
        return {};
    }
    return QDate(year, month, day); // invalid for 31.02 or month 13
}

// Blanks as QString::trimmed finds them in code page 1254: ASCII white space, the no-break space.
bool blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xA0; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && blank(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && blank(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

} // namespace

QDate readInvoiceDate(const QString& text, const QString& regionalFormat)
{
    const QString trimmedText = text.trimmed();
    if (trimmedText.isEmpty())
        return {};
    if (!regionalFormat.isEmpty()) {
        // QDate's own reading of a format is strict about the field count but takes "yy" as
        // 1900 + YY; a two-digit year is left to the variants below, which read it as 2000 + YY.
        const QDate regional = QDate::fromString(trimmedText, regionalFormat);
        if (regional.isValid() && regionalFormat.count(QLatin1Char('y')) != 2)
            return regional;
    }
    // The variants need ASCII digits and separators; any other character only has to fail them.
    std::string bytes;
    bytes.reserve(std::size_t(trimmedText.size()));
    for (QChar c : trimmedText)
        bytes.push_back(c.unicode() < 0x80 ? char(c.unicode()) : '\x01');
    return turkishVariant(bytes);
}

QString regionalShortDateFormat() { return QLocale().dateFormat(QLocale::ShortFormat); }

DateReader::DateReader(const QString& regionalFormat)
    : regional_(regionalFormat),
      regionalIsVariant_(
          regionalFormat.isEmpty()
          || QRegularExpression(QStringLiteral("^d{1,2}([./])M{1,2}\\1yyyy$")).match(regionalFormat).hasMatch())
{
}

QDate DateReader::read(std::string_view cp1254) const
{
    if (!regionalIsVariant_)
        return readInvoiceDate(fromCp1254(cp1254), regional_);
    return turkishVariant(trimmed(cp1254));
}

} // namespace fatura::exporting
