#include "InvoiceDate.h"

#include <QLocale>

namespace fatura::exporting {

namespace {

// Digits only, one or two of them for day and month.
bool number(QStringView part, int minDigits, int maxDigits, int& value)
{
    if (part.size() < minDigits || part.size() > maxDigits)
        return false;
    value = 0;
    for (QChar c : part) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    return true;
}

QDate turkishVariant(QStringView text)
{
    const qsizetype first = text.indexOf(QLatin1Char('.')) >= 0 ? text.indexOf(QLatin1Char('.')) : text.indexOf(QLatin1Char('/'));
    if (first < 0)
        return {};
    const QChar separator = text[first];
    const qsizetype second = text.indexOf(separator, first + 1);
    if (second < 0 || text.indexOf(separator, second + 1) >= 0)
        return {};
    int day = 0;
    int month = 0;
    int year = 0;
    if (!number(text.left(first), 1, 2, day) || !number(text.mid(first + 1, second - first - 1), 1, 2, month))
        return {};
    const QStringView yearPart = text.mid(second + 1);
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

} // namespace

QDate readInvoiceDate(const QString& text, const QString& regionalFormat)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (!regionalFormat.isEmpty()) {
        // QDate's own reading of a format is strict about the field count but takes "yy" as
        // 1900 + YY; a two-digit year is left to the variants below, which read it as 2000 + YY.
        const QDate regional = QDate::fromString(trimmed, regionalFormat);
        if (regional.isValid() && !(regionalFormat.count(QLatin1Char('y')) == 2))
            return regional;
    }
    return turkishVariant(trimmed);
}

QString regionalShortDateFormat() { return QLocale().dateFormat(QLocale::ShortFormat); }

} // namespace fatura::exporting
