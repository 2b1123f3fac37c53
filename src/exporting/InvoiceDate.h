#pragma once
// Reading the invoice date. TARIH holds whatever the user typed, in the desktop's short date
// format of the day it was typed; over the years an archive collects the other ways Turkish
// users write a date as well.

#include <QDate>
#include <QString>

#include <string_view>

namespace fatura::exporting {

// The date in text, or an invalid QDate when it cannot be read. Tried in this order: the
// regional short date format (empty: none), then day and month of one or two digits and a year
// of four, separated by '.' or '/' (GG.AA.YYYY, G.A.YYYY, GG/AA/YYYY), then a two-digit year
// meaning 2000 + YY (GG.AA.YY). Blanks around the date do not count; a day that the month does
// not have (31.02.2025) makes the date unreadable rather than moving it.
QDate readInvoiceDate(const QString& text, const QString& regionalFormat);

// The short date format of the default locale, for readInvoiceDate.
QString regionalShortDateFormat();

// readInvoiceDate for many dates in one format, on the stored code page 1254 bytes. Where the
// regional format is itself one of the variants (d.MM.yyyy, dd/MM/yyyy ...) the bytes are
// read straight away, with the same result, and no text is made.
class DateReader {
public:
    explicit DateReader(const QString& regionalFormat);
    QDate read(std::string_view cp1254) const;

private:
    QString regional_;
    bool regionalIsVariant_;
};

} // namespace fatura::exporting
