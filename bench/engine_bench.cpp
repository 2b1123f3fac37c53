// The table engine and SQLite side by side on the same invoice records. Run from
// build/<preset>/bench in a Release build:
//   ./engine_bench                      (temporary tables go under $TMPDIR, default /tmp)
//   ./engine_bench --benchmark_filter=LocatePrefix
//
// Every benchmark works on its own copy of its table in a temporary folder; building and copying
// the tables is never timed. Append, EditPost and Delete run once (Iterations(1)) on a fresh
// table and time every operation plus closing the table, so that nothing a table defers to its
// close is left out; per-operation figures are the counters items_per_second and s_per_op.
//
// How SQLite is set up, so that the comparison is fair:
// - one table with the invoice record's columns in the same order, REC_ID INTEGER PRIMARY KEY
//   AUTOINCREMENT (a deleted id is never handed out again, as in the engine), TEXT and REAL
//   columns, no secondary index; texts in UTF-8, and empty texts stored as NULL, as the engine
//   stores them;
// - every statement prepared once and reused; each append, edit and delete is its own
//   autocommit transaction, as each engine post is on its own;
// - the default page size and page cache (no cache_size pragma);
// - two tiers. Without syncing, the engine's cursors open with OpenOptions::sync off and SQLite
//   runs WAL with synchronous=NORMAL (no sync at commit) and the rollback journal with
//   synchronous=OFF. With syncing (the Synced benchmarks, fewer operations as each waits for the
//   disk), the engine syncs every post and delete as it does by default, and SQLite runs WAL with
//   synchronous=FULL and the rollback journal with synchronous=FULL. Every setting runs in the
//   same process against the same records. Run the syncing tier on a real disk: on a memory file
//   system syncing costs nothing.
// - the prefix search is `SAYIN1 LIKE ?1 || '%'` ordered by REC_ID with LIMIT 1, i.e. the first
//   match in insertion order, which is what the engine's locate returns when it has to scan.
//   SQLite's LIKE folds the case of ASCII letters only, while the engine upper-cases through
//   code page 1254 (where 'i' and the dotless 'ı' both become 'I'). The search texts are
//   therefore ASCII letters without 'i', and no generated name other than the planted ones
//   begins with them, so that both must find the same record; every search checks that it found
//   the planted one.
// - Engine/LocatePrefix opens the table for every search and times open + locate + close, so
//   that nothing the engine keeps about an unchanged table between locates helps it (its locate
//   cache, its index pages); SQLite keeps its connection, page cache and prepared statement,
//   which can only favour SQLite. What the process does keep is the mapping of the data file's
//   first 4 MB (File::map): it holds no result of a search and always shows the file as it is,
//   but a search through it finds the page tables made and pays neither faults nor copies there.
//   Engine/LocatePrefixRepeated keeps the cursor open, as the find dialog does while the user
//   types one letter after another. Engine/LocateAfterOwnPost keeps it open too, and before each
//   timed locate the same cursor saves an invoice (an edit of an early one and an append in
//   turn, neither matching): the first keystroke in the find dialog after "KAYDET". Its SQLite
//   counterpart runs an UPDATE or an INSERT on its connection before each timed search.
//
// The random records of EditPost and Delete are visited in ascending id order by both sides:
// the engine's cursor moves forward to each with moveBy from where it stands, SQLite finds each
// by its REC_ID.
#include "EngineBench.h"

using namespace enginebench;

namespace {

// A failure inside a benchmark (an engine or SQLite error) marks that benchmark failed and lets
// the others run.
template <typename Function, typename... Args>
benchmark::internal::Benchmark* RegisterBenchmark(const std::string& name, Function function, Args... args)
{
    return benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        try {
            function(state, args...);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    });
}

void registerAll()
{
    const Durability durabilities[] = {Durability::WalNormal, Durability::JournalOff};
    const auto sqliteName = [](const char* op, Durability d, const std::string& suffix = {}) {
        return std::string("SQLite/") + op + '/' + durabilityName(d) + suffix;
    };

    RegisterBenchmark(std::string("Engine/Append"), EngineAppend, kFast)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (Durability d : durabilities)
        RegisterBenchmark(sqliteName("Append", d), SqliteAppend, d, kFast)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);

    struct Search {
        const char* label;
        const char* text;
        std::int64_t expectedId;
    };
    const Search searches[] = {{"Hit1Pct", kNearStart.search, std::int64_t(kNearStart.index + 1)},
                               {"Hit50Pct", kMiddle.search, std::int64_t(kMiddle.index + 1)},
                               {"Miss", kMissSearch, 0}};
    for (const Search& s : searches) {
        RegisterBenchmark(std::string("Engine/LocatePrefix/") + s.label, EngineLocatePrefix, std::string(s.text),
                          std::int32_t(s.expectedId), true)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        RegisterBenchmark(std::string("Engine/LocatePrefixRepeated/") + s.label, EngineLocatePrefix,
                          std::string(s.text), std::int32_t(s.expectedId), false)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        for (Durability d : durabilities)
            RegisterBenchmark(sqliteName("LocatePrefix", d, std::string("/") + s.label), SqliteLocatePrefix, d,
                              std::string(s.text), s.expectedId)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
    }
    for (const Search& s : searches) {
        RegisterBenchmark(std::string("Engine/LocateAfterOwnPost/") + s.label, EngineLocateAfterOwnPost,
                          std::string(s.text), std::int32_t(s.expectedId))
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        for (Durability d : durabilities)
            RegisterBenchmark(sqliteName("LocateAfterOwnPost", d, std::string("/") + s.label), SqliteLocateAfterOwnPost,
                              d, std::string(s.text), s.expectedId)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
    }

    for (std::size_t records : {std::size_t(1000), std::size_t(10000), kTableRecords}) {
        const std::string size = "/" + std::to_string(records);
        RegisterBenchmark("Engine/OpenCount" + size, EngineOpenCount, records)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        for (Durability d : durabilities)
            RegisterBenchmark(sqliteName("OpenCount", d, size), SqliteOpenCount, d, records)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
    }

    RegisterBenchmark(std::string("Engine/EditPost"), EngineEditPost, kFast)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (Durability d : durabilities)
        RegisterBenchmark(sqliteName("EditPost", d), SqliteEditPost, d, kFast)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);

    RegisterBenchmark(std::string("Engine/Delete"), EngineDelete, kFast)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (Durability d : durabilities)
        RegisterBenchmark(sqliteName("Delete", d), SqliteDelete, d, kFast)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);

    // The syncing tier: every change waits for the disk.
    const Durability syncing[] = {Durability::WalFull, Durability::JournalFull};
    const auto synced = [](const char* op, const std::string& who) { return who + "/Synced/" + op; };
    RegisterBenchmark(synced("Append", "Engine"), EngineAppend, kSynced)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (Durability d : syncing)
        RegisterBenchmark(synced("Append", "SQLite") + '/' + durabilityName(d), SqliteAppend, d, kSynced)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    RegisterBenchmark(synced("EditPost", "Engine"), EngineEditPost, kSynced)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (Durability d : syncing)
        RegisterBenchmark(synced("EditPost", "SQLite") + '/' + durabilityName(d), SqliteEditPost, d, kSynced)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    RegisterBenchmark(synced("Delete", "Engine"), EngineDelete, kSynced)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (Durability d : syncing)
        RegisterBenchmark(synced("Delete", "SQLite") + '/' + durabilityName(d), SqliteDelete, d, kSynced)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);

    RegisterBenchmark(std::string("Engine/Rebuild"), EngineRebuild)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

    RegisterBenchmark(std::string("Engine/CursorMemory"), EngineCursorMemory)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (Durability d : durabilities)
        RegisterBenchmark(sqliteName("CursorMemory", d), SqliteCursorMemory, d)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "engine_bench: %s\n", e.what());
        status = 1;
    }
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(benchRoot(), ignored);
    return status;
}
