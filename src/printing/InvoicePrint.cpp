/*
 * Formats invoice values for print and drives the print page. The layout captions give each print
 * label, and the page margins, their positions; the invoice source gives the texts; the finished
 * page goes to ReportOutput for preview or printing. Every output call follows the same order:
 * refuse if a preview is open, settle the invoice's fields, place, fill, produce. Numbers go
 * through std::to_chars and only then take the locale's decimal separator.
 */
#include "InvoicePrint.h"

#include "LayoutTable.h"
#include "NumberFormat.h"
#include "Position.h"
#include "ReportOutput.h"
#include "ReportPage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace fatura {
namespace {

// Field names such as "M3" or "T8": a column letter followed by the row number.
QString rowName(char column, int row) { return QStringLiteral("%1%2").arg(QLatin1Char(column)).arg(row); }

// Shortest decimal form with at most 15 significant digits; exponent form once the number
// needs more than 15 digits before the point, or is below 0.00001. Written by std::to_chars,
// which ignores the C library's locale: under a Turkish desktop printf would write a comma.
QString generalNumber(long double value, const QLocale& locale)
{
    // Drops trailing zeros and then a bare point, but only from text that has a point, so "1200"
    // keeps its zeros.
    const auto trimmed = [](std::string text) {
        if (text.find('.') != std::string::npos) {
            while (text.back() == '0')
                text.pop_back();
            if (text.back() == '.')
                text.pop_back();
        }
        return text;
    };
    const auto withSeparator = [&locale](const std::string& text) {
        return QString::fromLatin1(text.data(), qsizetype(text.size())).replace(u'.', locale.decimalPoint());
    };

    // 14 digits after the point in scientific form give the 15 significant digits; the exponent
    // read back from it chooses between the two forms.
    char buf[128];
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const std::string scientific(buf, result.ptr);
    const auto e = scientific.find('e');
    int exponent = 0;
    // Skips the 'e' and a '+' sign, but keeps a '-' for from_chars to read.
    std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), scientific.data() + scientific.size(),
                    exponent);
    // Example: 1e15 gives exponent 15 and prints "1E15"; 0.000001 gives -6 and prints "1E-6";
    // 0.00001 (exponent -5) stays in fixed form.
    if (exponent >= 15 || exponent < -5)
        return withSeparator(trimmed(scientific.substr(0, e))) + QStringLiteral("E") + QString::number(exponent);
    // The fixed form gets 14 - exponent decimals, so that its significant digits stay at 15.
    // Example: 2.5 has exponent 0, giving "2.50000000000000", which is trimmed to "2.5" and
    // becomes "2,5" under a Turkish locale.
    result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::max(0, 14 - exponent));
    return withSeparator(trimmed(std::string(buf, result.ptr)));
}

} // namespace

QString QuantityText(long double quantity, const QString& unit, const QLocale& locale)
{
    if (quantity == 0)
        return QString();
    return generalNumber(quantity, locale) + u' ' + unit;
}

QString MoneyText(long double value, const QLocale& locale)
{
    if (value == 0)
        return QString();
    return formatNumber(value, QStringLiteral("#,###0.00"), locale);
}

const std::array<QString, 42>& sampleTexts()
{
    // Built once, on the first call; indices 6 to 13, 14 to 21, 22 to 29 and 30 to 37 hold the
    // eight rows of quantity, description, price and amount, as FillLabels numbers its labels.
    static const std::array<QString, 42> texts = [] {
        std::array<QString, 42> t;
        t[0] = QStringLiteral("01.01.2002");
        t[1] = QStringLiteral("AHMET YALIN");
        t[2] = QStringLiteral("YEŞİLTEPE BAHÇELİK MAH. NO:41");
        t[3] = QStringLiteral("YENİŞEHİR BOLU");
        t[4] = QStringLiteral("ÇINARALTI VERGİ DAİRESİ");
        t[5] = QStringLiteral("4082.316.907.5");
        for (std::size_t n = 1; n <= 8; ++n) {
            t[5 + n] = QStringLiteral("%1 Adet").arg(n);
            t[13 + n] = QStringLiteral("CİNSİ %1").arg(n);
            t[21 + n] = QStringLiteral("FİYATI %1").arg(n);
            t[29 + n] = QStringLiteral("TUTARI %1").arg(n);
        }
        t[38] = QStringLiteral("YEKÜN");
        t[39] = QStringLiteral("K.D.V %");
        t[40] = QStringLiteral("TOPLAM");
        t[41] = QStringLiteral("#Yalnız#");
        return t;
    }();
    return texts;
}

InvoicePrint::InvoicePrint(report::ReportPage& page, InvoiceSource& invoice, Positions positions,
                           report::ReportOutput& output)
    : page_(page), invoice_(invoice), positions_(std::move(positions)), output_(output)
{
}

bool InvoicePrint::previewAlreadyOpen() { return output_.raiseOpenPreview(); }

void InvoicePrint::PreviewInvoice()
{
    // The check comes first, so a refused output does not even move the focus on the invoice page.
    if (previewAlreadyOpen())
        return;
    // The focus moves before anything is read, so the totals of the field being left are already
    // updated when FillLabels reads them.
    invoice_.focusDate();
    PlaceLabels();
    FillLabels();
    output_.preview(page_.produce());
}

void InvoicePrint::PrintInvoice()
{
    if (previewAlreadyOpen())
        return;
    invoice_.focusDate();
    PlaceLabels();
    FillLabels();
    output_.print(page_.produce());
}

void InvoicePrint::ShowSample()
{
    // The invoice is neither focused nor read: only the positions come from the layout.
    if (previewAlreadyOpen())
        return;
    PlaceLabels();
    const auto& samples = sampleTexts();
    for (int n = 1; n <= report::ReportPage::kLabels; ++n)
        page_.setLabelText(n, samples[std::size_t(n - 1)]);
    output_.preview(page_.produce());
}

void InvoicePrint::PlaceLabels()
{
    // Every entry gets its position anew on each output, so a caption edited since the last output
    // is used at once.
    const LayoutCaptions captions = positions_();
    for (int entry = 0; entry < kLayoutEntries; ++entry) {
        const SplitPositionResult p = SplitPosition(captions[std::size_t(entry)]);
        const int label = kLayoutTable[std::size_t(entry)].printLabel;
        // The margins entry sets the page's top and left margins; every other entry moves the
        // print label named by its table row.
        if (entry == kPageMarginsEntry) {
            page_.setTopMargin(p.top);
            page_.setLeftMargin(p.left);
        } else {
            page_.setLabelLeft(label, p.left);
            page_.setLabelTop(label, p.top);
        }
    }
}

void InvoicePrint::FillLabels()
{
    // Labels 1 to 6 hold the header fields, 7 to 38 the eight rows of quantity with unit,
    // description, price and amount, and 39 to 42 the totals and the amount in words. No locale is
    // passed, so the formatters use QLocale's default one.
    const auto set = [this](int label, const QString& text) { page_.setLabelText(label, text); };
    set(1, invoice_.text(QStringLiteral("TARIH")));
    set(2, invoice_.text(QStringLiteral("SAYIN1")));
    set(3, invoice_.text(QStringLiteral("SAYIN2")));
    set(4, invoice_.text(QStringLiteral("SAYIN3")));
    set(5, invoice_.text(QStringLiteral("VERGIDAIRESI")));
    set(6, invoice_.text(QStringLiteral("VERGIHESAPNO")));
    for (int row = 1; row <= 8; ++row)
        set(6 + row, QuantityText(invoice_.value(rowName('M', row)), invoice_.text(rowName('B', row))));
    for (int row = 1; row <= 8; ++row)
        set(14 + row, invoice_.text(rowName('C', row)));
    for (int row = 1; row <= 8; ++row)
        set(22 + row, MoneyText(invoice_.value(rowName('F', row))));
    for (int row = 1; row <= 8; ++row)
        set(30 + row, MoneyText(invoice_.value(rowName('T', row))));
    set(39, MoneyText(invoice_.value(QStringLiteral("YEKUN"))));
    set(40, MoneyText(invoice_.value(QStringLiteral("KDV"))));
    set(41, MoneyText(invoice_.value(QStringLiteral("TOPLAM"))));
    set(42, invoice_.text(QStringLiteral("YALNIZ")));
}

} // namespace fatura
