// The export of the 100,000-invoice archive against a plain walk of the same table, in one run.
//
//   ./export_bench                         (builds the archive in a temporary folder first)
//   ./export_bench --archive FOLDER        (uses an archive made by archive_bench --make-archive)
//
// What each benchmark times:
// - Walk: a read-only cursor opened on the table, every record visited in browse order and
//   every field the export reads taken from it (texts as bytes, numbers), nothing written.
//   The peer: what any reading of the whole table costs.
// - ExportCsv/ExportXlsx: tablo export's work over all three years the archive holds (every
//   invoice goes into the file): the read-only open, the dates read, the rows formatted and
//   written under a temporary name, the sync to the disk and the rename.
// - ExportCsvYear/ExportXlsxYear: the same for one year, a third of the invoices.
// - WindowYearCsv/WindowYearXlsx: one year exported as the "DIŞA AKTAR" window runs it, in
//   slices on the event loop (ExportRunner), while a timer due every millisecond notes the
//   longest the loop went without turning: counter max_stall_ms, what a user would feel.
// The file goes to the archive's folder; it is removed after each run, untimed.
#include "Engine.h"
#include "ExportRunner.h"
#include "InvoiceExport.h"
#include "InvoiceRecords.h"
#include "InvoiceSchema.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace fatura;
using namespace fatura::bench;

namespace {

constexpr std::size_t kRecords = 100000;
constexpr std::uint64_t kSeed = 20250107;

std::string& archiveFolder()
{
    static std::string folder;
    return folder;
}

void makeArchive(const std::string& folder)
{
    engine::createTable(folder, archive::kInvoiceTableName, archive::invoiceTableDefinition());
    InvoiceGenerator generator(kSeed);
    engine::OpenOptions options;
    options.sync = false;
    engine::Cursor cursor;
    cursor.open(folder, archive::kInvoiceTableName, options);
    for (std::size_t i = 0; i < kRecords; ++i) {
        const Invoice invoice = generator.next();
        cursor.append();
        writeFields(cursor, invoice);
        cursor.post();
    }
}

void Walk(benchmark::State& state)
{
    std::size_t records = 0;
    for (auto _ : state) {
        engine::Cursor cursor;
        engine::OpenOptions options;
        options.readOnly = true;
        cursor.open(archiveFolder(), archive::kInvoiceTableName, options);
        const auto& fields = cursor.definition().fields;
        records = 0;
        cursor.first();
        for (bool more = cursor.hasCurrent(); more; more = cursor.next()) {
            for (std::size_t f = 0; f < fields.size(); ++f) {
                const int number = int(f) + 1;
                if (fields[f].kind == engine::FieldKind::Text || fields[f].kind == engine::FieldKind::FixedText) {
                    std::string text = cursor.textAt(number);
                    benchmark::DoNotOptimize(text);
                } else {
                    double value = cursor.numberAt(number);
                    benchmark::DoNotOptimize(value);
                }
            }
            ++records;
        }
    }
    state.counters["invoices"] = double(records);
}

void runExport(benchmark::State& state, exporting::ExportFormat format, const exporting::ExportRange& range)
{
    const QString out = QString::fromStdString(archiveFolder())
                        + (format == exporting::ExportFormat::Csv ? QStringLiteral("bench.csv")
                                                                  : QStringLiteral("bench.xlsx"));
    int exported = 0;
    for (auto _ : state) {
        exporting::InvoiceExport job(archiveFolder(), range, format, out, QStringLiteral("dd.MM.yyyy"));
        while (!job.step(4096)) {}
        job.finish();
        exported = job.summary().exported;
        state.PauseTiming();
        state.counters["bytes"] = double(fs::file_size(out.toStdString()));
        fs::remove(out.toStdString());
        state.ResumeTiming();
    }
    state.counters["invoices"] = double(exported);
}

void runWindowExport(benchmark::State& state, exporting::ExportFormat format);

const exporting::ExportRange kAll{QDate(2023, 1, 1), QDate(2025, 12, 31)};
const exporting::ExportRange kYear{QDate(2024, 1, 1), QDate(2024, 12, 31)};

void ExportCsv(benchmark::State& state) { runExport(state, exporting::ExportFormat::Csv, kAll); }
void ExportXlsx(benchmark::State& state) { runExport(state, exporting::ExportFormat::Xlsx, kAll); }
void ExportCsvYear(benchmark::State& state) { runExport(state, exporting::ExportFormat::Csv, kYear); }
void ExportXlsxYear(benchmark::State& state) { runExport(state, exporting::ExportFormat::Xlsx, kYear); }
void WindowYearCsv(benchmark::State& state) { runWindowExport(state, exporting::ExportFormat::Csv); }
void WindowYearXlsx(benchmark::State& state) { runWindowExport(state, exporting::ExportFormat::Xlsx); }

void runWindowExport(benchmark::State& state, exporting::ExportFormat format)
{
    const QString out = QString::fromStdString(archiveFolder()) + QStringLiteral("window.out");
    qint64 worst = 0;
    for (auto _ : state) {
        exporting::ExportRunner runner;
        QEventLoop loop;
        QObject::connect(&runner, &exporting::ExportRunner::finished, &loop, &QEventLoop::quit);
        QObject::connect(&runner, &exporting::ExportRunner::failed, &loop, &QEventLoop::quit);
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] { worst = std::max(worst, sinceTick.restart()); });
        runner.start(std::make_unique<exporting::InvoiceExport>(archiveFolder(), kYear, format, out,
                                                                QStringLiteral("dd.MM.yyyy")));
        sinceTick.start();
        ticker.start();
        loop.exec();
        ticker.stop();
        state.PauseTiming();
        fs::remove(out.toStdString());
        state.ResumeTiming();
    }
    state.counters["max_stall_ms"] = double(worst);
}

} // namespace

BENCHMARK(Walk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ExportXlsx)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(ExportCsvYear)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ExportXlsxYear)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(WindowYearCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WindowYearXlsx)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string given;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--archive") {
            given = argv[i + 1];
            for (int j = i; j + 2 < argc + 0; ++j)
                argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    }
    fs::path temporary;
    if (given.empty()) {
        std::string pattern = (fs::temp_directory_path() / "export_bench.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return 1;
        temporary = pattern;
        archiveFolder() = pattern + '/';
        std::fprintf(stderr, "building an archive of %zu invoices in %s ...\n", kRecords, archiveFolder().c_str());
        makeArchive(archiveFolder());
    } else {
        archiveFolder() = fs::path(given).string() + '/';
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!temporary.empty()) {
        std::error_code ignored;
        fs::remove_all(temporary, ignored);
    }
    return 0;
}
