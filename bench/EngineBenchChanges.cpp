// The changes: appends, edits and deletes, each a transaction of its own, in the tier without
// syncing and in the one where every change waits for the disk.
#include "EngineBench.h"

namespace enginebench {

// Each iteration starts from a new, empty table. Only the appends and the destruction of the
// cursor are timed, so closing the table counts, while creating it and settle() do not.
void EngineAppend(benchmark::State& state, Tier tier)
{
    const Dataset& data = Dataset::get();
    for (auto _ : state) {
        TempFolder folder;
        createTable(folder.folder(), kInvoiceTableName, invoiceTableDefinition());
        // Held in a unique_ptr so that it can be destroyed at a chosen point inside the timed
        // span, before the check reopens the table.
        auto cursor = std::make_unique<Cursor>();
        cursor->open(folder.folder(), kInvoiceTableName, optionsFor(tier));
        settle();
        const auto start = Clock::now();
        for (std::size_t i = 0; i < tier.appends; ++i)
            appendEngineRecord(*cursor, data.record(i));
        cursor.reset();
        state.SetIterationTime(secondsSince(start));

        // A second cursor reopens the table from disk; any count other than tier.appends stops the
        // benchmark with an error.
        Cursor check;
        check.open(folder.folder(), kInvoiceTableName);
        if (check.recordCount() != tier.appends) {
            state.SkipWithError("the table does not hold every appended record");
            break;
        }
    }
    // Reported per append: for example, kSynced gives 300 operations per iteration.
    reportOperations(state, tier.appends);
}

void SqliteAppend(benchmark::State& state, Durability durability, Tier tier)
{
    const Dataset& data = Dataset::get();
    for (auto _ : state) {
        TempFolder folder;
        auto db = std::make_unique<Database>(folder.path() / "fatura.db", durability);
        db->exec(createTableSql().c_str());
        // No BEGIN is issued, so each INSERT commits as its own transaction, just as the engine
        // posts each record on its own.
        auto insert = std::make_unique<Statement>(db->get(), insertSql());
        settle();
        const auto start = Clock::now();
        for (std::size_t i = 0; i < tier.appends; ++i) {
            bindInvoice(*insert, data.record(i));
            insert->step();
            insert->reset();
        }
        // The statement is finalized before close(), because sqlite3_close fails while statements
        // are still open; close() throws on failure, the destructor does not.
        insert.reset();
        db->close();
        state.SetIterationTime(secondsSince(start));

        // Reopening counts the rows from the file itself, after the timed close.
        Database check(folder.path() / "fatura.db", durability);
        if (sqliteCount(check) != std::int64_t(tier.appends)) {
            state.SkipWithError("the table does not hold every appended record");
            break;
        }
    }
    reportOperations(state, tier.appends);
}

void EngineEditPost(benchmark::State& state, Tier tier)
{
    const Dataset& data = Dataset::get();
    // Seed kSeed + 1 gives the same ascending REC_IDs every iteration, and the same ones
    // SqliteEditPost uses.
    const std::vector<std::int64_t> ids = randomIds(tier.changes, kTableRecords, kSeed + 1);
    for (auto _ : state) {
        TempFolder folder;
        copyEngineTable(kTableRecords, folder.path());
        auto cursor = std::make_unique<Cursor>();
        cursor->open(folder.folder(), kInvoiceTableName, optionsFor(tier));
        // A failure is recorded here and reported only after the timing and the cursor's close, so
        // the table is never left open.
        std::string problem;
        settle();
        const auto start = Clock::now();
        for (const std::int64_t id : ids) {
            // The distance is taken from the current REC_ID; for example, from 4200 to id 4500 is
            // moveBy(300). Because the ids ascend, every move is forward.
            cursor->moveBy(int(id - cursor->currentRecordId()));
            if (cursor->currentRecordId() != id) {
                problem = "could not move to REC_ID " + std::to_string(id);
                break;
            }
            cursor->edit();
            // Each REC_ID gets the same replacement invoice on both sides, so the engine and
            // SQLite write identical changes.
            writeEngineRecord(*cursor, data.replacement(std::size_t(id)));
            cursor->post();
        }
        cursor.reset();
        state.SetIterationTime(secondsSince(start));

        Cursor check;
        check.open(folder.folder(), kInvoiceTableName);
        // Checks only the last edit: it moves from REC_ID 1 to ids.back() and compares SAYIN1 with
        // the replacement's text.
        check.moveBy(int(ids.back() - 1));
        if (problem.empty()
            && (check.currentRecordId() != ids.back()
                || check.getText("SAYIN1") != data.replacement(std::size_t(ids.back()))[columnIndex("SAYIN1")].cp1254))
            problem = "the last edit is not in the table";
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            break;
        }
    }
    reportOperations(state, tier.changes);
}

void SqliteEditPost(benchmark::State& state, Durability durability, Tier tier)
{
    const Dataset& data = Dataset::get();
    const std::vector<std::int64_t> ids = randomIds(tier.changes, kTableRecords, kSeed + 1);
    // REC_ID is the parameter after the last column, matching updateSql.
    const int idParameter = int(invoiceColumns().size()) + 1;
    for (auto _ : state) {
        TempFolder folder;
        copySqliteTable(kTableRecords, durability, folder.path());
        auto db = std::make_unique<Database>(folder.path() / "fatura.db", durability);
        auto update = std::make_unique<Statement>(db->get(), updateSql());
        std::string problem;
        settle();
        const auto start = Clock::now();
        for (const std::int64_t id : ids) {
            bindInvoice(*update, data.replacement(std::size_t(id)));
            sqlite3_bind_int64(update->get(), idParameter, id);
            update->step();
            update->reset();
            // sqlite3_changes reports the rows changed by the latest UPDATE; anything other than 1
            // means no row had that REC_ID.
            if (sqlite3_changes(db->get()) != 1) {
                problem = "no record with REC_ID " + std::to_string(id);
                break;
            }
        }
        // Finalized before close(), for the same reason as in SqliteAppend.
        update.reset();
        db->close();
        state.SetIterationTime(secondsSince(start));
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            break;
        }
    }
    reportOperations(state, tier.changes);
}

void EngineDelete(benchmark::State& state, Tier tier)
{
    // Seed kSeed + 2 draws a different set of REC_IDs than the edits use.
    const std::vector<std::int64_t> ids = randomIds(tier.changes, kTableRecords, kSeed + 2);
    for (auto _ : state) {
        TempFolder folder;
        copyEngineTable(kTableRecords, folder.path());
        auto cursor = std::make_unique<Cursor>();
        cursor->open(folder.folder(), kInvoiceTableName, optionsFor(tier));
        std::string problem;
        settle();
        const auto start = Clock::now();
        // After a delete the cursor stands on the record that followed the deleted one.
        std::int64_t at = 1;
        for (const std::int64_t id : ids) {
            // at is the REC_ID the cursor stands on, tracked without asking the cursor: 1 after
            // open, then id + 1 after each delete. For example, after deleting 7 it stands on 8,
            // so reaching 20 takes moveBy(12); the ids are distinct and ascending, so the distance
            // is never negative.
            cursor->moveBy(int(id - at));
            if (cursor->currentRecordId() != id) {
                problem = "could not move to REC_ID " + std::to_string(id);
                break;
            }
            cursor->deleteRecord();
            at = id + 1;
        }
        cursor.reset();
        state.SetIterationTime(secondsSince(start));

        Cursor check;
        check.open(folder.folder(), kInvoiceTableName);
        // With kFast, 10000 of the 100000 records go, so exactly 90000 must remain.
        if (problem.empty() && check.recordCount() != kTableRecords - tier.changes)
            problem = "wrong record count after the deletes";
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            break;
        }
    }
    reportOperations(state, tier.changes);
}

void SqliteDelete(benchmark::State& state, Durability durability, Tier tier)
{
    const std::vector<std::int64_t> ids = randomIds(tier.changes, kTableRecords, kSeed + 2);
    for (auto _ : state) {
        TempFolder folder;
        copySqliteTable(kTableRecords, durability, folder.path());
        auto db = std::make_unique<Database>(folder.path() / "fatura.db", durability);
        // Each delete is its own autocommit transaction; ?1 is bound again on every turn because
        // reset clears the bindings.
        auto erase = std::make_unique<Statement>(db->get(), "DELETE FROM fatura WHERE REC_ID = ?1");
        std::string problem;
        settle();
        const auto start = Clock::now();
        for (const std::int64_t id : ids) {
            sqlite3_bind_int64(erase->get(), 1, id);
            erase->step();
            erase->reset();
            if (sqlite3_changes(db->get()) != 1) {
                problem = "no record with REC_ID " + std::to_string(id);
                break;
            }
        }
        erase.reset();
        db->close();
        state.SetIterationTime(secondsSince(start));

        Database check(folder.path() / "fatura.db", durability);
        // Counted from a fresh connection after the timed close, like the engine side's check.
        if (problem.empty() && sqliteCount(check) != std::int64_t(kTableRecords - tier.changes))
            problem = "wrong record count after the deletes";
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            break;
        }
    }
    reportOperations(state, tier.changes);
}

} // namespace enginebench
