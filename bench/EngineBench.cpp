/*
 * Builds the invoice tables that both sides of the benchmark work on, and supplies the SQLite
 * statements, parameter binding and measuring helpers the benchmarks use. copyEngineTable and
 * copySqliteTable fill a table once per record count (and, for SQLite, per durability) in a
 * TempFolder held in a function-static map. They fsync the result, then copy the files into the
 * caller's folder and fsync the copies, so every benchmark starts from an identical table already
 * on disk. benchRoot makes one mkdtemp folder per process, and every TempFolder run folder lives
 * under it. All SQL text is generated from invoiceColumns() in the order bindInvoice binds
 * parameters, so the statements and the bindings line up.
 */
#include "EngineBench.h"

namespace enginebench {

// Only the sync flag comes from the tier; every other OpenOptions field keeps its default.
OpenOptions optionsFor(const Tier& tier)
{
    OpenOptions options;
    options.sync = tier.sync;
    return options;
}

// Partial Fisher–Yates shuffle of the REC_IDs 1..records: after step i the first i + 1 entries are
// distinct random picks, and the first count are kept. It needs count <= records, and the same
// seed always gives the same ids.
std::vector<std::int64_t> randomIds(std::size_t count, std::size_t records, std::uint64_t seed)
{
    std::vector<std::int64_t> ids(records);
    for (std::size_t i = 0; i < records; ++i)
        ids[i] = std::int64_t(i + 1);
    std::mt19937_64 rng(seed);
    for (std::size_t i = 0; i < count; ++i)
        std::swap(ids[i], ids[i + rng() % (records - i)]);
    ids.resize(count);
    // Ascending order lets a cursor reach each id by moving forward only; EngineDelete tracks its
    // position on that basis.
    std::sort(ids.begin(), ids.end());
    return ids;
}

fs::path benchRoot()
{
    // Function-local static, so the folder is made only on the first call and shared by every
    // TempFolder after it; if that first call throws, the next call tries again.
    static const fs::path root = [] {
        // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a writable
        // std::string and that same string becomes the path.
        std::string pattern = (fs::temp_directory_path() / "engine_bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder under " + fs::temp_directory_path().string());
        return fs::path(pattern);
    }();
    return root;
}

// ::sync flushes dirty data of the whole system, not only the benchmark's files.
void settle() { ::sync(); }

void syncFile(const fs::path& path)
{
    // Called after every table build and copy, so the copied pages are on disk before any timing
    // starts; a failed open or fsync throws with the path.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        throw std::runtime_error("cannot sync " + path.string());
    ::close(fd);
}

void writeEngineRecord(Cursor& cursor, const Invoice& invoice)
{
    // Value i of the invoice belongs to column i of invoiceColumns(); text columns take its cp1254
    // form, the others its number. It only sets fields, so the cursor must already be in append or
    // edit mode, and the caller posts.
    const auto& all = invoiceColumns();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].text)
            cursor.setText(all[i].name, invoice[i].cp1254);
        else
            cursor.setNumber(all[i].name, invoice[i].number);
    }
}

void appendEngineRecord(Cursor& cursor, const Invoice& invoice)
{
    // One append, one full write of the fields and one post per call, so each record is its own
    // change.
    cursor.append();
    writeEngineRecord(cursor, invoice);
    cursor.post();
}

void copyEngineTable(std::size_t records, const fs::path& into)
{
    // Keyed by record count; each source stays alive until the program ends, so a table of a given
    // size is built only once across all benchmarks.
    static std::map<std::size_t, std::unique_ptr<TempFolder>> built;
    auto& source = built[records];
    if (!source) {
        source = std::make_unique<TempFolder>();
        createTable(source->folder(), kInvoiceTableName, invoiceTableDefinition());
        Cursor cursor;
        // Built without syncing (kFast); durability of the source comes from the fsync of its
        // files after close.
        cursor.open(source->folder(), kInvoiceTableName, optionsFor(kFast));
        for (std::size_t i = 0; i < records; ++i)
            appendEngineRecord(cursor, Dataset::get().record(i));
        cursor.close();
        // The cursor is closed before these syncs, so the synced files hold every appended record.
        for (const char* name : {"fatura.dat", "fatura.idx"})
            syncFile(source->path() / name);
    }
    for (const char* name : {"fatura.dat", "fatura.idx"}) {
        // overwrite_existing lets a folder that already holds the table be refilled; only
        // fatura.dat and fatura.idx are copied.
        fs::copy_file(source->path() / name, into / name, fs::copy_options::overwrite_existing);
        syncFile(into / name);
    }
}

const char* durabilityName(Durability durability)
{
    // Covers every Durability value; the "?" after the switch is reached only by a value outside
    // the enum.
    switch (durability) {
    case Durability::WalNormal: return "WAL_NORMAL";
    case Durability::JournalOff: return "Journal_OFF";
    case Durability::WalFull: return "WAL_FULL";
    case Durability::JournalFull: return "Journal_FULL";
    }
    return "?";
}

const char* durabilityPragmas(Durability durability)
{
    // Rollback journal (DELETE) or WAL, crossed with a synchronous level; the Database constructor
    // runs the whole string in one exec.
    switch (durability) {
    case Durability::WalNormal: return "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";
    case Durability::JournalOff: return "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;";
    case Durability::WalFull: return "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;";
    case Durability::JournalFull: return "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;";
    }
    return "";
}

std::string createTableSql()
{
    // With INTEGER PRIMARY KEY AUTOINCREMENT on an empty table, rows inserted in order get REC_IDs
    // 1, 2, …, so dataset record i has REC_ID i + 1, as on the engine side.
    std::string sql = "CREATE TABLE fatura (REC_ID INTEGER PRIMARY KEY AUTOINCREMENT";
    for (const Column& column : invoiceColumns())
        sql += ", " + column.name + (column.text ? " TEXT" : " REAL");
    return sql + ")";
}

std::string insertSql()
{
    std::string names;
    std::string marks;
    for (const Column& column : invoiceColumns()) {
        // For columns A and B this gives "INSERT INTO fatura (A, B) VALUES (?, ?)"; REC_ID is left
        // out so that SQLite assigns it.
        names += (names.empty() ? "" : ", ") + column.name;
        marks += marks.empty() ? "?" : ", ?";
    }
    return "INSERT INTO fatura (" + names + ") VALUES (" + marks + ")";
}

std::string updateSql()
{
    std::string sets;
    for (const Column& column : invoiceColumns())
        sets += (sets.empty() ? "" : ", ") + column.name + " = ?";
    return "UPDATE fatura SET " + sets + " WHERE REC_ID = ?";
}

void bindInvoice(Statement& statement, const Invoice& invoice)
{
    const auto& all = invoiceColumns();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // SQLite parameters count from 1.
        const int parameter = int(i) + 1;
        // Empty text is bound as NULL, not as ''. With SQLITE_STATIC, SQLite does not copy the
        // text, so the invoice must outlive the step; the Dataset singleton's invoices last for
        // the whole program.
        if (!all[i].text)
            sqlite3_bind_double(statement.get(), parameter, invoice[i].number);
        else if (invoice[i].utf8.empty())
            sqlite3_bind_null(statement.get(), parameter);
        else
            sqlite3_bind_text(statement.get(), parameter, invoice[i].utf8.data(), int(invoice[i].utf8.size()),
                              SQLITE_STATIC);
    }
}

std::int64_t sqliteCount(Database& db)
{
    Statement count(db.get(), "SELECT count(*) FROM fatura");
    // count(*) always yields exactly one row, so a single step is enough.
    count.step();
    return sqlite3_column_int64(count.get(), 0);
}

void copySqliteTable(std::size_t records, Durability durability, const fs::path& into)
{
    static std::map<std::pair<std::size_t, Durability>, std::unique_ptr<TempFolder>> built;
    auto& source = built[{records, durability}];
    if (!source) {
        source = std::make_unique<TempFolder>();
        {
            // The inner scope closes the Database before the fsync, so the synced file is complete
            // and fatura.db is the only file copied.
            Database db(source->path() / "fatura.db", durability);
            db.exec(createTableSql().c_str());
            // One transaction: building the copy source is not what is measured.
            db.exec("BEGIN");
            Statement insert(db.get(), insertSql());
            for (std::size_t i = 0; i < records; ++i) {
                bindInvoice(insert, Dataset::get().record(i));
                insert.step();
                // Statement::reset also clears the bindings, so each row starts with no values
                // left over from the previous one.
                insert.reset();
            }
            db.exec("COMMIT");
        }
        syncFile(source->path() / "fatura.db");
    }
    fs::copy_file(source->path() / "fatura.db", into / "fatura.db", fs::copy_options::overwrite_existing);
    syncFile(into / "fatura.db");
}

// Elapsed steady_clock time as seconds in a double, the unit SetIterationTime takes.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void reportOperations(benchmark::State& state, std::size_t operations)
{
    // items_per_second counts operations times iterations. s_per_op is the iteration-invariant
    // rate, inverted: for example, 10000 edits taking 2 s per iteration give 5000 items/s and
    // 0.0002 s_per_op.
    state.SetItemsProcessed(std::int64_t(operations) * state.iterations());
    state.counters["s_per_op"] = benchmark::Counter(
        double(operations),
        benchmark::Counter::Flags(benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert));
}

std::size_t residentBytes()
{
    // The second field of /proc/self/statm is resident pages; multiplied by the page size it gives
    // bytes. If the file cannot be read, both fields stay 0.
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

std::size_t heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    // uordblks is the space handed out from the heap arenas and hblkhd the space in mmap'd blocks;
    // together they are the glibc heap in use.
    return info.uordblks + info.hblkhd;
}

} // namespace enginebench
