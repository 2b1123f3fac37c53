// The reads: prefix searches, opening and counting, rebuilding the index, a cursor's memory.
#include "EngineBench.h"

namespace enginebench {

// The same search in three spellings, taken in turn, so that nothing can answer a repeated search
// from a remembered result; both sides fold ASCII case, so all three find the same record.
std::vector<std::string> spellings(const std::string& search)
{
    // Only the ASCII letters a–z are upper-cased, and every other byte stays as it is: "kuzeybat"
    // gives kuzeybat, KUZEYBAT and Kuzeybat. The search must not be empty, because its first
    // character is overwritten.
    std::string upper = search;
    for (char& c : upper)
        c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    std::string capitalised = search;
    capitalised[0] = upper[0];
    return {search, upper, capitalised};
}

std::string locateMismatch(std::int64_t id, std::int64_t expectedId)
{
    // Used for both sides; an id of 0 in the message means nothing was found.
    return "found REC_ID " + std::to_string(id) + ", expected " + std::to_string(expectedId);
}

// expectedId 0: the search must find nothing.
// fresh: every search opens the table anew, so none profits from what the engine keeps about an
// unchanged table between locates; otherwise the cursor stays open, as when the find dialog
// locates once per typed letter.
void EngineLocatePrefix(benchmark::State& state, const std::string& search, std::int32_t expectedId, bool fresh)
{
    // The table is copied once, before the loop. Nothing is timed by hand here, so the whole loop
    // body counts, including the opens of fresh runs and the result check.
    TempFolder folder;
    copyEngineTable(kTableRecords, folder.path());
    const std::string path = folder.folder();
    // REC_ID is index + 1, so the planted record is record(expectedId - 1). With expectedId 0 it
    // falls back to search, which is never compared, since nothing may be found.
    const std::string& planted = expectedId
                                     ? Dataset::get().record(std::size_t(expectedId) - 1)[columnIndex("SAYIN1")].cp1254
                                     : search;
    const std::vector<std::string> fields{"SAYIN1"};
    std::vector<std::vector<fatura::engine::Value>> values;
    // One value list per spelling, each holding a single value for the single field SAYIN1.
    for (const std::string& spelling : spellings(search))
        values.push_back({spelling});
    auto cursor = std::make_unique<Cursor>();
    std::size_t turn = 0;
    for (auto _ : state) {
        // When fresh is false, the cursor is opened only on the first iteration and stays open
        // afterwards.
        if (fresh || !cursor->isOpen())
            cursor->open(path, kInvoiceTableName);
        // turn cycles through the three spellings, 0, 1, 2, 0, …
        const bool found = cursor->locate(fields, values[turn++ % values.size()], true, true);
        const std::int32_t id = found ? cursor->currentRecordId() : 0;
        // Both the id and the found record's SAYIN1 must match; otherwise the run stops.
        if (id != expectedId || (found && cursor->getText("SAYIN1") != planted)) {
            state.SkipWithError(locateMismatch(id, expectedId).c_str());
            break;
        }
        // Closed so that the next iteration's open starts from nothing.
        if (fresh)
            cursor->close();
    }
}

void SqliteLocatePrefix(benchmark::State& state, Durability durability, const std::string& search,
                        std::int64_t expectedId)
{
    TempFolder folder;
    copySqliteTable(kTableRecords, durability, folder.path());
    // The utf8 form, because bindInvoice stored the text in SQLite as UTF-8.
    const std::string& planted = expectedId
                                     ? Dataset::get().record(std::size_t(expectedId) - 1)[columnIndex("SAYIN1")].utf8
                                     : search;
    Database db(folder.path() / "fatura.db", durability);
    // "?1 || '%'" makes LIKE a prefix match, and SQLite's LIKE folds ASCII case by default. No
    // index exists on SAYIN1, so the rows are read in REC_ID order until the first match.
    Statement locate(db.get(), "SELECT REC_ID, SAYIN1 FROM fatura WHERE SAYIN1 LIKE ?1 || '%' ORDER BY REC_ID LIMIT 1");
    const std::vector<std::string> texts = spellings(search);
    std::size_t turn = 0;
    for (auto _ : state) {
        const std::string& text = texts[turn++ % texts.size()];
        // SQLITE_STATIC is enough because texts outlives the loop; the text is bound again each
        // turn after reset cleared it.
        sqlite3_bind_text(locate.get(), 1, text.data(), int(text.size()), SQLITE_STATIC);
        const bool found = locate.step();
        const std::int64_t id = found ? sqlite3_column_int64(locate.get(), 0) : 0;
        // Column 1 is compared before reset, because reset invalidates the pointer
        // sqlite3_column_text returned.
        const bool same = !found || planted == reinterpret_cast<const char*>(sqlite3_column_text(locate.get(), 1));
        locate.reset();
        if (id != expectedId || !same) {
            state.SkipWithError(locateMismatch(id, expectedId).c_str());
            break;
        }
    }
}

// The invoice the saves of LocateAfterOwnPost edit: before every planted one, so that it lies
// within what a locate has looked at.
constexpr std::int32_t kEditedId = 500;

// Each iteration first changes the table through the same cursor: even turns edit REC_ID kEditedId
// and odd turns append. Only the locate that follows is timed, with SetIterationTime.
void EngineLocateAfterOwnPost(benchmark::State& state, const std::string& search, std::int32_t expectedId)
{
    TempFolder folder;
    copyEngineTable(kTableRecords, folder.path());
    const Dataset& data = Dataset::get();
    const std::string& planted = expectedId ? data.record(std::size_t(expectedId) - 1)[columnIndex("SAYIN1")].cp1254
                                            : search;
    const std::vector<std::string> fields{"SAYIN1"};
    std::vector<std::vector<fatura::engine::Value>> values;
    for (const std::string& spelling : spellings(search))
        values.push_back({spelling});
    Cursor cursor;
    cursor.open(folder.folder(), kInvoiceTableName);
    // An untimed locate runs first, so every timed locate follows an earlier one as well as a
    // change.
    cursor.locate(fields, values[0], true, true);
    std::size_t turn = 0;
    for (auto _ : state) {
        if (turn % 2 == 0) {
            if (!cursor.gotoRecordId(kEditedId)) {
                state.SkipWithError("the edited invoice is gone");
                break;
            }
            cursor.edit();
            // replacement(turn) differs from turn to turn, so each edit writes different values.
            // Appends land after REC_ID 100000, beyond both planted records, so the expected id
            // stays the same.
            writeEngineRecord(cursor, data.replacement(turn));
            cursor.post();
        } else {
            appendEngineRecord(cursor, data.replacement(turn));
        }
        const auto start = Clock::now();
        // turn is incremented only here, so the change and the spelling of one iteration share the
        // same turn value.
        const bool found = cursor.locate(fields, values[turn++ % values.size()], true, true);
        state.SetIterationTime(secondsSince(start));
        const std::int32_t id = found ? cursor.currentRecordId() : 0;
        if (id != expectedId || (found && cursor.getText("SAYIN1") != planted)) {
            state.SkipWithError(locateMismatch(id, expectedId).c_str());
            break;
        }
    }
}

void SqliteLocateAfterOwnPost(benchmark::State& state, Durability durability, const std::string& search,
                              std::int64_t expectedId)
{
    // Each UPDATE and INSERT commits as its own transaction and stays outside the timed span; only
    // binding, stepping and resetting the locate are timed.
    TempFolder folder;
    copySqliteTable(kTableRecords, durability, folder.path());
    const Dataset& data = Dataset::get();
    const std::string& planted = expectedId ? data.record(std::size_t(expectedId) - 1)[columnIndex("SAYIN1")].utf8
                                            : search;
    Database db(folder.path() / "fatura.db", durability);
    Statement locate(db.get(), "SELECT REC_ID, SAYIN1 FROM fatura WHERE SAYIN1 LIKE ?1 || '%' ORDER BY REC_ID LIMIT 1");
    Statement update(db.get(), updateSql());
    Statement insert(db.get(), insertSql());
    const int idParameter = int(invoiceColumns().size()) + 1;
    const std::vector<std::string> texts = spellings(search);
    std::size_t turn = 0;
    for (auto _ : state) {
        if (turn % 2 == 0) {
            bindInvoice(update, data.replacement(turn));
            // kEditedId 500 lies before both planted REC_IDs: kNearStart.index 999 gives REC_ID
            // 1000, and kMiddle.index 49999 gives REC_ID 50000.
            sqlite3_bind_int64(update.get(), idParameter, kEditedId);
            update.step();
            update.reset();
        } else {
            bindInvoice(insert, data.replacement(turn));
            insert.step();
            insert.reset();
        }
        const std::string& text = texts[turn++ % texts.size()];
        const auto start = Clock::now();
        sqlite3_bind_text(locate.get(), 1, text.data(), int(text.size()), SQLITE_STATIC);
        const bool found = locate.step();
        const std::int64_t id = found ? sqlite3_column_int64(locate.get(), 0) : 0;
        // Read before the locate's reset, as in SqliteLocatePrefix.
        const bool same = !found || planted == reinterpret_cast<const char*>(sqlite3_column_text(locate.get(), 1));
        locate.reset();
        state.SetIterationTime(secondsSince(start));
        if (id != expectedId || !same) {
            state.SkipWithError(locateMismatch(id, expectedId).c_str());
            break;
        }
    }
}

void EngineOpenCount(benchmark::State& state, std::size_t records)
{
    TempFolder folder;
    // Each record count is built once by copyEngineTable and then reused; each iteration times a
    // new open plus recordCount, and the cursor's destruction at the end of the loop body.
    copyEngineTable(records, folder.path());
    const std::string path = folder.folder();
    for (auto _ : state) {
        Cursor cursor;
        cursor.open(path, kInvoiceTableName);
        const std::uint32_t count = cursor.recordCount();
        if (count != records) {
            state.SkipWithError("wrong record count");
            break;
        }
    }
}

void SqliteOpenCount(benchmark::State& state, Durability durability, std::size_t records)
{
    TempFolder folder;
    copySqliteTable(records, durability, folder.path());
    const fs::path file = folder.path() / "fatura.db";
    for (auto _ : state) {
        Database db(file, durability);
        if (sqliteCount(db) != std::int64_t(records)) {
            state.SkipWithError("wrong record count");
            break;
        }
    }
}

// The index file lost: the open that follows rebuilds the primary index from the records.
void EngineRebuild(benchmark::State& state)
{
    TempFolder folder;
    copyEngineTable(kTableRecords, folder.path());
    const fs::path index = folder.path() / "fatura.idx";
    for (auto _ : state) {
        // Every iteration deletes the index that the previous iteration rebuilt, so every timed
        // open has to rebuild it.
        fs::remove(index);
        const auto start = Clock::now();
        {
            Cursor cursor;
            cursor.open(folder.folder(), kInvoiceTableName);
        }
        state.SetIterationTime(secondsSince(start));

        Cursor check;
        check.open(folder.folder(), kInvoiceTableName);
        // Moving to the last record shows that the rebuilt index reaches REC_ID 100000, not only
        // that the count is right.
        check.last();
        if (!fs::exists(index) || check.recordCount() != kTableRecords
            || check.currentRecordId() != std::int32_t(kTableRecords)) {
            state.SkipWithError("the rebuilt index does not hold every record");
            break;
        }
    }
}

// Memory a cursor holds on the 100,000-record table after opening it, reading every record and
// one prefix locate that finds nothing (so that whatever a locate keeps is counted too).
// Heap growth counts what the engine allocated even where freed memory of earlier benchmarks is
// reused; the resident-size growth counts what the process really took from the system.
void EngineCursorMemory(benchmark::State& state)
{
    TempFolder folder;
    copyEngineTable(kTableRecords, folder.path());
    for (auto _ : state) {
        // malloc_trim(0) hands free heap memory back to the system first, so the resident-size
        // baseline starts as low as glibc allows.
        malloc_trim(0);
        const std::size_t heapBefore = heapBytes();
        const std::size_t residentBefore = residentBytes();
        Cursor cursor;
        cursor.open(folder.folder(), kInvoiceTableName);
        std::size_t seen = 0;
        cursor.first();
        for (bool more = cursor.hasCurrent(); more; more = cursor.next()) {
            // Reading SAYIN1 of every record inside DoNotOptimize keeps the scan from being
            // optimised away.
            benchmark::DoNotOptimize(cursor.getText("SAYIN1"));
            ++seen;
        }
        // A locate that finds a record sets seen to 0, so one test below catches both failures.
        if (cursor.locate("SAYIN1", kMissSearch, true, true))
            seen = 0;
        // The difference is taken in double, so a heap that shrank shows as a negative figure
        // instead of wrapping around; both figures are taken while the cursor is still open.
        state.counters["heap_MB"] = (double(heapBytes()) - double(heapBefore)) / (1 << 20);
        // std::max keeps the resident delta at 0 or above, because the size_t subtraction would
        // wrap if the resident size fell.
        state.counters["rss_delta_MB"] = double(std::max(residentBytes(), residentBefore) - residentBefore) / (1 << 20);
        if (seen != kTableRecords) {
            state.SkipWithError("the scan did not see every record, or the locate found one");
            break;
        }
    }
}

// The same figure for SQLite, for comparison: its own allocator statistics and the resident size
// after the same scan and locate.
void SqliteCursorMemory(benchmark::State& state, Durability durability)
{
    TempFolder folder;
    copySqliteTable(kTableRecords, durability, folder.path());
    for (auto _ : state) {
        malloc_trim(0);
        // sqlite3_memory_used counts only memory SQLite took through its own allocator, so heap_MB
        // here is a different measure from the mallinfo2 figure of the engine side.
        const std::int64_t sqliteBefore = sqlite3_memory_used();
        const std::size_t residentBefore = residentBytes();
        Database db(folder.path() / "fatura.db", durability);
        Statement scan(db.get(), "SELECT * FROM fatura ORDER BY REC_ID");
        std::size_t seen = 0;
        while (scan.step()) {
            // Column 2 is the table's third column, after REC_ID and the first invoice column;
            // reading its text makes SQLite decode each row.
            benchmark::DoNotOptimize(sqlite3_column_text(scan.get(), 2));
            ++seen;
        }
        Statement locate(db.get(), "SELECT REC_ID FROM fatura WHERE SAYIN1 LIKE ?1 || '%' ORDER BY REC_ID LIMIT 1");
        // A length of -1 makes SQLite read kMissSearch up to its terminating zero.
        sqlite3_bind_text(locate.get(), 1, kMissSearch, -1, SQLITE_STATIC);
        if (locate.step())
            seen = 0;
        // An int64 difference, so a fall in SQLite's memory shows as a negative figure.
        state.counters["heap_MB"] = double(sqlite3_memory_used() - sqliteBefore) / (1 << 20);
        state.counters["rss_delta_MB"] = double(std::max(residentBytes(), residentBefore) - residentBefore) / (1 << 20);
        if (seen != kTableRecords) {
            state.SkipWithError("the scan did not see every record, or the locate found one");
            break;
        }
    }
}

} // namespace enginebench
