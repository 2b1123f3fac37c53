#pragma once
// What the engine_bench programs share: the invoice tables both sides work on, built once and
// copied into each benchmark's folder, the SQLite side's set-up, and the measuring helpers. How
// the comparison is made fair is told at the top of engine_bench.cpp.
#include "Engine.h"
#include "InvoiceRecords.h"
#include "InvoiceSchema.h"

#include <QString>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace enginebench {

namespace fs = std::filesystem;
using namespace fatura::engine;
using namespace fatura::archive;
using namespace fatura::bench;

constexpr std::size_t kTableRecords = 100000;
constexpr std::size_t kChanges = 10000;

// How many appends, edits and deletes a tier's benchmarks make, and whether the engine syncs.
struct Tier {
    bool sync;
    std::size_t appends;
    std::size_t changes;
};
constexpr Tier kFast{false, kTableRecords, kChanges};
constexpr Tier kSynced{true, 300, 300};

OpenOptions optionsFor(const Tier& tier);
constexpr std::uint64_t kSeed = 20250201;
// Distinct generated invoices; the tables cycle through them.
constexpr std::size_t kPoolSize = 8192;

// The planted customers and the texts that find them (see the comment at the top of engine_bench.cpp).
struct Needle {
    const char* name;
    const char* search;
    std::size_t index; // record position from 0; REC_ID is index + 1
};
constexpr Needle kNearStart{"KUZEYBATI TEKSTİL SAN. VE TİC. A.Ş.", "kuzeybat", kTableRecords / 100 - 1};
constexpr Needle kMiddle{"MERCANKÖY GIDA PAZARLAMA LTD. ŞTİ.", "mercank", kTableRecords / 2 - 1};
constexpr const char* kMissSearch = "zembereks";

// ---------------------------------------------------------------------------------------------
// The records of every benchmark table: record i is pool[i % kPoolSize], except the two planted
// customers.
class Dataset {
public:
    static const Dataset& get()
    {
        static const Dataset dataset;
        return dataset;
    }

    const Invoice& record(std::size_t index) const
    {
        if (index == kNearStart.index)
            return nearStart_;
        if (index == kMiddle.index)
            return middle_;
        return pool_[index % pool_.size()];
    }
    // A different invoice for the edit of record index, as if corrected on screen.
    const Invoice& replacement(std::size_t index) const { return pool_[(index * 31 + 17) % pool_.size()]; }

private:
    Dataset()
    {
        InvoiceGenerator generator(kSeed);
        pool_.reserve(kPoolSize);
        for (std::size_t i = 0; i < kPoolSize; ++i)
            pool_.push_back(generator.next());
        nearStart_ = pool_[kNearStart.index % pool_.size()];
        generator.setText(nearStart_, "SAYIN1", QString::fromUtf8(kNearStart.name));
        middle_ = pool_[kMiddle.index % pool_.size()];
        generator.setText(middle_, "SAYIN1", QString::fromUtf8(kMiddle.name));
    }

    std::vector<Invoice> pool_;
    Invoice nearStart_;
    Invoice middle_;
};

// Ids of distinct random records of a table of `records`, ascending (see the comment at the top of engine_bench.cpp).
std::vector<std::int64_t> randomIds(std::size_t count, std::size_t records, std::uint64_t seed);

// ---------------------------------------------------------------------------------------------
// Folders

fs::path benchRoot();

class TempFolder {
public:
    TempFolder()
    {
        static int counter = 0;
        path_ = benchRoot() / ("run" + std::to_string(++counter));
        fs::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    std::string folder() const { return path_.string() + '/'; }

private:
    fs::path path_;
};

// Puts a copied file on the disk before anything is timed, so that writing back the copy does
// not weigh on the syncs of either side.
// Before a timed run of changes: what earlier benchmarks and the setup left for the system to
// write goes to the disk first, so that neither side's syncs wait behind it.
void settle();

void syncFile(const fs::path& path);

// ---------------------------------------------------------------------------------------------
// The engine side

void writeEngineRecord(Cursor& cursor, const Invoice& invoice);

void appendEngineRecord(Cursor& cursor, const Invoice& invoice);

// A finished table of `records` invoices, built once and copied into each benchmark's folder.
void copyEngineTable(std::size_t records, const fs::path& into);

// ---------------------------------------------------------------------------------------------
// The SQLite side

enum class Durability { WalNormal, JournalOff, WalFull, JournalFull };

const char* durabilityName(Durability durability);

const char* durabilityPragmas(Durability durability);

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &statement_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return statement_; }
    // One step; true when it gave a row.
    bool step()
    {
        const int rc = sqlite3_step(statement_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw std::runtime_error(std::string("step: ") + sqlite3_errmsg(db_));
        return rc == SQLITE_ROW;
    }
    void reset()
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

class Database {
public:
    Database(const fs::path& file, Durability durability)
    {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + file.string());
        exec(durabilityPragmas(durability));
    }
    // Never throws: a destructor that throws would end the whole run; close() says why it failed.
    ~Database()
    {
        if (db_)
            sqlite3_close_v2(db_);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* get() const { return db_; }
    void exec(const char* sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(std::string(sql) + ": " + message);
        }
    }
    void close()
    {
        if (db_ && sqlite3_close(db_) != SQLITE_OK)
            throw std::runtime_error(std::string("close: ") + sqlite3_errmsg(db_));
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

std::string createTableSql();

std::string insertSql();

std::string updateSql();

// Binds the invoice's values to parameters 1..invoiceColumns().size().
void bindInvoice(Statement& statement, const Invoice& invoice);

std::int64_t sqliteCount(Database& db);

void copySqliteTable(std::size_t records, Durability durability, const fs::path& into);

// ---------------------------------------------------------------------------------------------
// Measuring

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start);

void reportOperations(benchmark::State& state, std::size_t operations);

std::size_t residentBytes();

std::size_t heapBytes();

// The benchmarks, by the work they time (EngineBenchChanges.cpp, EngineBenchReads.cpp).
void EngineAppend(benchmark::State& state, Tier tier);
void SqliteAppend(benchmark::State& state, Durability durability, Tier tier);
void EngineEditPost(benchmark::State& state, Tier tier);
void SqliteEditPost(benchmark::State& state, Durability durability, Tier tier);
void EngineDelete(benchmark::State& state, Tier tier);
void SqliteDelete(benchmark::State& state, Durability durability, Tier tier);
void EngineLocatePrefix(benchmark::State& state, const std::string& search, std::int32_t expectedId, bool fresh);
void SqliteLocatePrefix(benchmark::State& state, Durability durability, const std::string& search,
                        std::int64_t expectedId);
void EngineLocateAfterOwnPost(benchmark::State& state, const std::string& search, std::int32_t expectedId);
void SqliteLocateAfterOwnPost(benchmark::State& state, Durability durability, const std::string& search,
                              std::int64_t expectedId);
void EngineOpenCount(benchmark::State& state, std::size_t records);
void SqliteOpenCount(benchmark::State& state, Durability durability, std::size_t records);
void EngineRebuild(benchmark::State& state);
void EngineCursorMemory(benchmark::State& state);
void SqliteCursorMemory(benchmark::State& state, Durability durability);

} // namespace enginebench
