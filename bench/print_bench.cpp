// Time from "ÖNİZLEME" to the page shown in the preview, and from "YAZDIR" to the job handed
// to the print system (the default queue of a running cupsd; see scripts/start-cups.sh).
// Each repetition is one user action, timed by hand; the median of the repetitions is the
// figure. Runs under the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "InvoicePage.h"
#include "ProgramWindow.h"
#include "ReportPrinter.h"
#include "TextEdit.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinterInfo>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

using namespace fatura;

namespace {

struct Program {
    QTemporaryDir folder;
    std::unique_ptr<Tfatura_basimi> window = bench::showProgramWindow(folder.path() + QLatin1Char('/'));

    Program()
    {
        InvoicePage* invoice = window->invoicePage();
        invoice->text(QStringLiteral("TARIH"))->setText(QStringLiteral("07.03.2026"));
        invoice->text(QStringLiteral("SAYIN1"))->setText(QStringLiteral("AHMET YALIN"));
        invoice->text(QStringLiteral("C1"))->setText(QStringLiteral("KALEM"));
    }

    QAction* entry(const QString& text) const { return bench::reportEntry(*window, text); }
};

// Made on first use and closed before the application ends: a window must not outlive it.
std::unique_ptr<Program> shared;

Program& program()
{
    if (!shared)
        shared = std::make_unique<Program>();
    return *shared;
}

void BM_PreviewToPageShown(benchmark::State& state)
{
    Program& p = program();
    for (auto _ : state)
        state.SetIterationTime(bench::previewToPageShown(p.entry(QStringLiteral("ÖNİZLEME"))));
}

void BM_PrintToJobHandedOver(benchmark::State& state)
{
    if (QPrinterInfo::defaultPrinterName().isEmpty()) {
        state.SkipWithError("no default printer: run scripts/start-cups.sh");
        return;
    }
    Program& p = program();
    report::ReportPrinter& printer = p.window->reportPrinter();
    const QString token = QStringLiteral("faturabench%1").arg(QCoreApplication::applicationPid());
    printer.printer().setDocName(token);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        p.entry(QStringLiteral("YAZDIR"))->trigger(); // returns once the job is with the print system
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The PDFs the queue writes are of no further use.
    const QDir pdf(QDir::homePath() + QStringLiteral("/PDF"));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000
           && pdf.entryList({QStringLiteral("*%1*").arg(token)}).size() < int(state.iterations()))
        QApplication::processEvents(QEventLoop::AllEvents, 100);
    for (const QString& name : pdf.entryList({QStringLiteral("*%1*").arg(token)}))
        QFile::remove(pdf.filePath(name));
}

BENCHMARK(BM_PreviewToPageShown)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintToJobHandedOver)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
