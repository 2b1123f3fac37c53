/*
 * Recomputes the invoice's derived numbers straight on the page's controls. Each row's amount T is
 * its quantity M times its price F. The amounts are summed into YEKUN, KDV is taken from YEKUN at
 * the ORAN rate, TOPLAM adds the two, and YALNIZ gets TOPLAM in words.
 */
#include "Totals.h"

#include "CodePageText.h"
#include "InvoicePage.h"
#include "NumericEdit.h"
#include "SayiOku.h"
#include "SpinEdit.h"
#include "TextEdit.h"

namespace fatura {
namespace {

// Every name looked up here must be a numeric control of the page, because the pointer that
// number() returns is dereferenced without a check.
NumericEdit& field(InvoicePage& page, char column, int row)
{
    return *page.number(QStringLiteral("%1%2").arg(QLatin1Char(column)).arg(row));
}

NumericEdit& field(InvoicePage& page, const char* name) { return *page.number(QString::fromLatin1(name)); }

} // namespace

void RecalculateTotals(InvoicePage& page)
{
    for (int n = 1; n <= 8; ++n) {
        const long double price = field(page, 'F', n).value();
        const long double quantity = field(page, 'M', n).value();
        field(page, 'T', n).setValue(quantity * price);
    }

    // Odd rows first, then even ones: the order in which the sum has always been taken, kept
    // so that stored invoices recompute to the same last digit.
    long double sum = 0;
    for (int n : {1, 3, 5, 7, 2, 4, 6, 8})
        sum += field(page, 'T', n).value();
    // The sum passes through double, so YEKUN and the values derived from it carry double
    // precision.
    const double subtotal = static_cast<double>(sum);

    TextEdit& words = *page.text(QStringLiteral("YALNIZ"));
    // A subtotal of zero or below empties all three totals and the words. With rate 18 and YEKUN
    // 1000, KDV is 180 and TOPLAM is 1180.
    if (subtotal > 0) {
        const long double s = subtotal;
        field(page, "YEKUN").setValue(s);
        field(page, "KDV").setValue(static_cast<long double>(page.rate()->value()) * s / 100);
        field(page, "TOPLAM").setValue(static_cast<long double>(page.rate()->value()) * s / 100 + s);
        const double total = static_cast<double>(field(page, "TOPLAM").value());
        words.setText(codepage::decode(AmountToWords(WordsCase::Upper, WordsCurrency::TL, total)));
    } else {
        field(page, "YEKUN").setValue(0);
        field(page, "KDV").setValue(0);
        field(page, "TOPLAM").setValue(0);
        words.clear();
    }
}

} // namespace fatura
