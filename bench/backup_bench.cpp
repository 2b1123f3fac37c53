// The daily backup of a 100,000-invoice archive against a plain cp of the same two files.
//
//   ./backup_bench [--archive FOLDER] [benchmark flags]
//
// Without --archive the archive is built once into a temporary folder (not timed); with it, the
// archive in FOLDER is used (archive_bench --make-archive FOLDER writes one). What is timed:
// - Backup: engine::backupTable into a fresh backup folder: the table opened and held for the
//   copy, both files copied and synced, the copy checked with verifyTable, renamed, the folder
//   synced.
// - Cp: `cp fatura.dat fatura.idx DEST/` as a shop owner would copy them; nothing synced.
// - CpSync: the same cp, then `sync` of the two copies, so that both sides end with the bytes on
//   the disk.
// The source files are in the page cache for every run on both sides.
#include "Engine.h"
#include "InvoiceRecords.h"
#include "InvoiceSchema.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace fatura;
using namespace fatura::bench;

constexpr std::size_t kRecords = 100000;
constexpr std::size_t kPoolSize = 1000;

std::string g_archive;
fs::path g_scratch;

void makeArchive(const std::string& folder)
{
    engine::createTable(folder, archive::kInvoiceTableName, archive::invoiceTableDefinition());
    InvoiceGenerator generator(20261213);
    std::vector<Invoice> pool;
    for (std::size_t i = 0; i < kPoolSize; ++i)
        pool.push_back(generator.next());
    engine::Cursor cursor;
    engine::OpenOptions options;
    options.sync = false;
    cursor.open(folder, archive::kInvoiceTableName, options);
    for (std::size_t i = 0; i < kRecords; ++i) {
        const Invoice& invoice = pool[i % kPoolSize];
        cursor.append();
        writeFields(cursor, invoice);
        cursor.post();
    }
}

int run(const std::vector<std::string>& words)
{
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path freshFolder(const char* name)
{
    fs::path folder = g_scratch / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void setBytes(benchmark::State& state)
{
    const std::uintmax_t bytes = fs::file_size(g_archive + "fatura.dat") + fs::file_size(g_archive + "fatura.idx");
    state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
}

void Backup(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path root = freshFolder("backup");
        state.ResumeTiming();
        engine::backupTable(g_archive, archive::kInvoiceTableName, root.string(), "2026-12-13");
    }
    setBytes(state);
}

void Cp(benchmark::State& state, bool sync)
{
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dest = freshFolder("cp").string() + "/";
        state.ResumeTiming();
        if (run({"cp", g_archive + "fatura.dat", g_archive + "fatura.idx", dest}) != 0)
            state.SkipWithError("cp failed");
        if (sync && run({"sync", dest + "fatura.dat", dest + "fatura.idx"}) != 0)
            state.SkipWithError("sync failed");
    }
    setBytes(state);
}

} // namespace

BENCHMARK(Backup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Cp, Cp, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Cp, CpSync, true)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--archive" && i + 1 < argc)
            g_archive = fs::path(argv[++i]).string() + "/";
        else
            rest.push_back(argv[i]);
    }
    g_scratch = fs::temp_directory_path() / ("backup_bench-" + std::to_string(::getpid()));
    fs::create_directories(g_scratch);
    if (g_archive.empty()) {
        g_archive = (g_scratch / "archive").string() + "/";
        fs::create_directories(g_archive);
        makeArchive(g_archive);
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(g_scratch);
    return 0;
}
