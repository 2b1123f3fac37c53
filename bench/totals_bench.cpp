// Recalculation of a full eight-row invoice, as it runs on every keystroke in the tax rate.
#include "InvoicePage.h"
#include "NumericEdit.h"
#include "SpinEdit.h"
#include "Totals.h"

#include <QApplication>
#include <QLocale>
#include <benchmark/benchmark.h>

namespace {

// Fields M1 to M8 get n × 1.5 and F1 to F8 get 1234.56 × n, so every row holds values; row 3, for
// example, gets 4.5 and 3703.68. The rate is set last, to 18.
void fillInvoice(fatura::InvoicePage& page)
{
    for (int n = 1; n <= 8; ++n) {
        page.number(QStringLiteral("M%1").arg(n))->setValue(n * 1.5L);
        page.number(QStringLiteral("F%1").arg(n))->setValue(1234.56L * n);
    }
    page.rate()->setValue(18);
}

// The page is built and filled once, outside the timed loop, so each iteration times only
// RecalculateTotals on the same values.
void RecalculateFullInvoice(benchmark::State& state)
{
    fatura::InvoicePage page;
    fillInvoice(page);
    for (auto _ : state)
        fatura::RecalculateTotals(page);
}
BENCHMARK(RecalculateFullInvoice)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // A platform given in QT_QPA_PLATFORM is kept, and offscreen is the fallback, so widgets can
    // be made without a display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Set before any benchmark runs, so every run sees the same default locale whatever the
    // machine's own.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
