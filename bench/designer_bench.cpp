// Time from opening "Form Tasarımı…" to its sheet shown, with the picture of a blank A4 form
// scanned at 150 dpi kept in the program folder (read from disk, scaled, lightened and painted
// under the page), and without a form; beside them, as the yardstick measured in the same run,
// "ÖNİZLEME" to the page shown. Each repetition opens a fresh main window, so nothing is cached
// between them; the median of the repetitions is the figure.
#include "DesignerSheet.h"
#include "FormDesigner.h"
#include "FormPicture.h"
#include "ProgramWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

using namespace fatura;

namespace {

// An invoice form as a shop's scanner gives it: A4 at 150 dpi, boxes and captions.
QImage drawnForm()
{
    QImage form(1240, 1754, QImage::Format_RGB32);
    form.setDotsPerMeterX(5906);
    form.setDotsPerMeterY(5906);
    form.fill(QColor(250, 248, 240));
    QPainter p(&form);
    const auto mm = [](double v) { return int(v * 150 / 25.4); };
    p.setPen(QPen(QColor(20, 40, 120), 3));
    p.drawRect(mm(8), mm(8), mm(194), mm(281));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(mm(3.5));
    p.setFont(font);
    p.drawText(mm(15), mm(20), QStringLiteral("SAYIN"));
    p.drawRect(mm(15), mm(22), mm(120), mm(28));
    p.drawText(mm(112), mm(12), QStringLiteral("TARİH"));
    p.drawRect(mm(112), mm(13), mm(30), mm(7));
    for (int row = 0; row <= 8; ++row)
        p.drawLine(mm(15), mm(60 + row * 6.35), mm(195), mm(60 + row * 6.35));
    for (double x : {15.0, 33.0, 85.0, 112.0, 140.0, 195.0})
        p.drawLine(mm(x), mm(60), mm(x), mm(110.8));
    return form;
}

struct Program {
    QTemporaryDir folder;
    std::unique_ptr<Tfatura_basimi> window;

    explicit Program(bool withForm)
    {
        const QString path = folder.path() + QLatin1Char('/');
        if (withForm) {
            const QString scan = folder.filePath(QStringLiteral("tarama.png"));
            drawnForm().save(scan, "PNG");
            alignment::FormStore(path).choose(scan);
        }
        window = bench::showProgramWindow(path);
    }
};

void openDesigner(benchmark::State& state, bool withForm)
{
    for (auto _ : state) {
        state.PauseTiming();
        Program p(withForm);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        bench::PaintWatch watch;
        alignment::FormDesigner* designer = p.window->showFormDesigner();
        // The sheet is shown once it is painted at the page's fit, which follows the first layout.
        watch.counts = [designer] { return designer->sheet()->zoom() != 100.0; };
        designer->sheet()->installEventFilter(&watch);
        while (!watch.painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (withForm && designer->sheet()->background().isNull())
            state.SkipWithError("the form picture was not shown");
        designer->sheet()->removeEventFilter(&watch);
        state.SetIterationTime(seconds);
    }
}

void BM_DesignerToSheetShown_Form150Dpi(benchmark::State& state) { openDesigner(state, true); }
void BM_DesignerToSheetShown_NoForm(benchmark::State& state) { openDesigner(state, false); }

// One repaint of the sheet as a drag causes it, with the form behind it.
void BM_SheetRepaintDuringDrag_Form150Dpi(benchmark::State& state)
{
    Program p(true);
    alignment::FormDesigner* designer = p.window->showFormDesigner();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    alignment::DesignerSheet* sheet = designer->sheet();
    sheet->select(0);
    for (auto _ : state)
        sheet->repaint();
}

void BM_PreviewToPageShown(benchmark::State& state)
{
    for (auto _ : state) {
        Program p(false);
        state.SetIterationTime(bench::previewToPageShown(bench::reportEntry(*p.window, QStringLiteral("ÖNİZLEME"))));
    }
}

BENCHMARK(BM_DesignerToSheetShown_Form150Dpi)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesignerToSheetShown_NoForm)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetRepaintDuringDrag_Form150Dpi)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewToPageShown)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
