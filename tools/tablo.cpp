// tablo: command-line tool around the table engine. Makes the empty invoice archive, checks a
// table's files, dumps its records as JSON lines and exports invoices for the accountant. Run
// without arguments for its usage.
#include "JsonText.h"

#include "InvoiceDate.h"
#include "InvoiceExport.h"

#include "Engine.h"
#include "EngineInvoiceStore.h"
#include "InvoiceRecord.h"
#include "InvoiceSchema.h"
#include "PgInvoiceStore.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace fatura::engine;
using namespace fatura::archive;

namespace {

// These are returned by main. usageError supplies 2 and failure supplies 1, so a handler can
// return either call directly.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "Usage: tablo create [--if-missing] FOLDER\n"
    "       tablo check FOLDER [TABLE]\n"
    "       tablo dump FOLDER [TABLE]\n"
    "       tablo backup FOLDER DEST\n"
    "       tablo restore BACKUP FOLDER\n"
    "       tablo salvage FOLDER DEST\n"
    "       tablo export FOLDER --from GG.AA.YYYY --to GG.AA.YYYY --format csv|xlsx OUT\n"
    "       tablo pg-import [--append] FOLDER CONNINFO\n"
    "       tablo pg-export CONNINFO FOLDER\n"
    "\n"
    "  create  Writes an empty invoice archive (fatura.dat and fatura.idx) into FOLDER.\n"
    "          Existing files are never overwritten. With --if-missing an archive that is\n"
    "          already there is left alone and the exit code is 0; so is a fatura.dat whose\n"
    "          fatura.idx is missing, as the index is rebuilt when the table is opened.\n"
    "          A fatura.idx without fatura.dat is refused either way.\n"
    "  check   Verifies every invariant of the table's files (TABLE defaults to fatura)\n"
    "          without changing them; prints each fault found.\n"
    "  dump    Writes the records in browse order as JSON lines in UTF-8, one object per\n"
    "          record keyed by field name.\n"
    "  backup  Copies the archive in FOLDER, as it stands between two changes (other\n"
    "          programs wait for the copy as for any write), into DEST/fatura-YYYY-MM-DD\n"
    "          (today's date), checks the copy and keeps the newest 30 such backups.\n"
    "  restore Puts the backup in BACKUP (a fatura-YYYY-MM-DD folder) back as the archive\n"
    "          in FOLDER once it passes the check. Refused while any program has the\n"
    "          archive open. The current files are moved into FOLDER/fatura-onceki-<time>/,\n"
    "          never deleted.\n"
    "  salvage Reads every intact record (its RecordHash matches) from FOLDER/fatura.dat,\n"
    "          even with its header or index destroyed, and writes them, REC_IDs kept,\n"
    "          into a new archive in DEST; prints how many it kept and which slots it\n"
    "          skipped.\n"
    "  export  Writes the invoices dated from --from to --to (both days included), in browse\n"
    "          order, to OUT: CSV for Excel (UTF-8, ';', decimal comma) or an XLSX workbook\n"
    "          with item lines and a VAT summary. The archive is only read; OUT appears\n"
    "          only once it is complete. Invoices whose date cannot be read are listed.\n"
    "  pg-import Copies the archive in FOLDER into the PostgreSQL archive CONNINFO (a libpq\n"
    "          connection string or service=NAME; passwords from ~/.pgpass) in one\n"
    "          transaction, REC_IDs kept, so that the next invoice follows the highest. The\n"
    "          schema is made when missing. A target holding invoices is refused; with\n"
    "          --append the copied invoices are added after them with new REC_IDs.\n"
    "  pg-export Writes the PostgreSQL archive CONNINFO as a new archive in FOLDER (which\n"
    "          must hold none), REC_IDs kept, and checks it.\n"
    "\n"
    "Exit codes: 0 success, 1 failure or faults found, 2 bad arguments.\n";

// parse fills this in. from, to and format are only set for export, ifMissing only for create, and
// append only for pg-import. When help is true, nothing after the command word has been read.
struct Arguments {
    std::string command;
    std::vector<std::string> operands;
    bool ifMissing = false;
    bool append = false;
    bool help = false;
    std::string from;
    std::string to;
    std::string format;
};

int usageError(std::string_view problem)
{
    // The problem comes first, then a blank line, then the full usage text, all on stderr so that
    // stdout carries only results.
    std::fprintf(stderr, "tablo: %.*s\n\n%.*s", int(problem.size()), problem.data(), int(kUsage.size()), kUsage.data());
    return kExitUsage;
}

int failure(const std::string& message)
{
    std::fprintf(stderr, "tablo: %s\n", message.c_str());
    return kExitFailed;
}

bool isPresent(const fs::path& path)
{
    // symlink_status makes a dangling symlink count as present, so create never writes through a
    // link. Any error while reading the status counts as absent.
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

// The file-system form of a table name as the engine takes it: no folder part, no ".dat",
// at most 60 characters. Used only for naming files in messages and summaries.
std::string bareTableName(const std::string& tableName)
{
    // filename() drops the folder part, so "/x/fatura.dat" becomes "fatura.dat" and then "fatura"
    // below. A name that is only ".dat" keeps its suffix, because the size must exceed 4.
    std::string name = fs::path(tableName).filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0)
        name.resize(name.size() - 4);
    if (name.size() > 60)
        name.resize(60);
    return name;
}

int create(const Arguments& args)
{
    // parse guarantees exactly one operand for create.
    const fs::path folder = args.operands[0];
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return failure("'" + folder.string() + "' is not a folder");

    const std::string table = kInvoiceTableName;
    const fs::path data = folder / (table + ".dat");
    const fs::path index = folder / (table + ".idx");
    const bool haveData = isPresent(data);
    const bool haveIndex = isPresent(index);

    if (haveData || haveIndex) {
        // With --if-missing, a present data file ends in exit 0 whether or not the index exists.
        // An index alone still falls through to the refusal below.
        if (args.ifMissing && haveData) {
            // A data file alone is a sound archive: opening it rebuilds the index.
            std::printf("%s already present%s; left unchanged\n", data.string().c_str(),
                        haveIndex ? "" : " (its index is rebuilt when the table is opened)");
            return kExitOk;
        }
        if (!haveData)
            return failure(index.string() + " exists without " + data.filename().string()
                           + "; refusing to write a new archive over it. Remove it or restore the data file.");
        return failure(
            data.string()
            + (haveIndex ? " and " + index.filename().string() + " already exist" : std::string(" already exists"))
            + "; an existing archive is never overwritten");
    }

    createTable(folder.string(), table, invoiceTableDefinition());
    std::printf("created empty archive %s and %s\n", data.string().c_str(), index.filename().string().c_str());
    return kExitOk;
}

// The header counters of a data file that has just passed the check, for the summary line.
// Read directly rather than through a cursor: opening a cursor makes the folder's lock file
// and enters the table in it, and a check must leave the folder as it found it.
bool readCounts(const fs::path& data, std::uint32_t& records, std::uint32_t& slots)
{
    // A missing file, or one shorter than 45 bytes, fails the read and returns false, leaving
    // records and slots untouched.
    std::ifstream in(data, std::ios::binary);
    unsigned char header[45];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return false;
    const auto u32 = [&](int offset) {
        return std::uint32_t(header[offset]) | std::uint32_t(header[offset + 1]) << 8
               | std::uint32_t(header[offset + 2]) << 16 | std::uint32_t(header[offset + 3]) << 24;
    };
    slots = u32(29) - 1;
    records = u32(41);
    return true;
}

int check(const Arguments& args)
{
    const std::string folder = args.operands[0];
    // TABLE is passed to verifyTable as given. The file paths and messages use the bare name, so
    // "sub/kasa.dat" checks FOLDER/kasa.idx.
    const std::string table = args.operands.size() > 1 ? args.operands[1] : kInvoiceTableName;
    const std::string name = bareTableName(table);
    // A lost index file is rebuilt at the next open: say so, and not that the table is missing.
    const fs::path index = fs::path(folder) / (name + ".idx");
    if (isPresent(fs::path(folder) / (name + ".dat")) && !isPresent(index)) {
        std::printf("%s: %s is missing; it is rebuilt when the table is next opened\n", name.c_str(),
                    index.string().c_str());
        // This exits 1 even though no fault is listed, because the files are not yet in their
        // checked form.
        return kExitFailed;
    }
    std::vector<std::string> faults = verifyTable(folder, table);
    if (!faults.empty()) {
        std::printf("%s: %zu fault%s found\n", name.c_str(), faults.size(), faults.size() == 1 ? "" : "s");
        for (const std::string& fault : faults)
            std::printf("  %s\n", fault.c_str());
        return kExitFailed;
    }
    std::uint32_t records = 0;
    std::uint32_t slots = 0;
    // The counts are only a nicety: if the header cannot be read after a clean check, the plain
    // "OK" line is printed and the exit code is still 0.
    if (readCounts(fs::path(folder) / (name + ".dat"), records, slots))
        std::printf("%s: OK, %u record%s in %u slot%s\n", name.c_str(), records, records == 1 ? "" : "s", slots,
                    slots == 1 ? "" : "s");
    else
        std::printf("%s: OK\n", name.c_str());
    return kExitOk;
}

int dump(const Arguments& args)
{
    const std::string folder = args.operands[0];
    const std::string table = args.operands.size() > 1 ? args.operands[1] : kInvoiceTableName;
    // The read-only open is the dump's only access to the table; nothing is written back.
    Cursor cursor;
    OpenOptions options;
    options.readOnly = true;
    cursor.open(folder, table, options);

    const std::vector<FieldDef>& fields = cursor.definition().fields;
    // Each key is built once: quoted, converted to UTF-8 and followed by the colon. A field named
    // TARIH becomes "TARIH": and is reused on every line.
    std::vector<std::string> keys;
    for (const FieldDef& field : fields) {
        std::string key;
        fatura::tools::appendJsonString(key, fatura::tools::cp1254ToUtf8(field.name));
        key.push_back(':');
        keys.push_back(std::move(key));
    }

    std::string line;
    cursor.first();
    // first() followed by hasCurrent() handles an empty table: no lines are written and the exit
    // code is 0. next() reports whether it moved onto another record.
    for (bool more = cursor.hasCurrent(); more; more = cursor.next()) {
        line.assign(1, '{');
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // The cursor's field accessors count from 1, while the fields vector counts from 0.
            const int number = int(i) + 1;
            if (i > 0)
                line.push_back(',');
            line += keys[i];
            // Null is tested before the kind. Only the two text kinds are quoted; every other kind
            // is read through numberAt.
            if (cursor.isNullAt(number))
                line += "null";
            else if (fields[i].kind == FieldKind::Text || fields[i].kind == FieldKind::FixedText)
                fatura::tools::appendJsonString(line, fatura::tools::cp1254ToUtf8(cursor.textAt(number)));
            else
                fatura::tools::appendJsonNumber(line, cursor.numberAt(number));
        }
        line += "}\n";
        // A short write, for example to a closed pipe, stops the loop. The flush and error test
        // below then turn it into exit 1.
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size())
            break;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return failure("writing the dump failed");
    return kExitOk;
}

std::string todayText()
{
    // The local date in YYYY-MM-DD form fills 10 characters plus the terminator, well inside the
    // 16-byte buffer.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// This returns 0 whenever backupTable returns, so its failures reach the user only as exceptions
// caught in main.
int backup(const Arguments& args)
{
    const BackupResult result = backupTable(args.operands[0], kInvoiceTableName, args.operands[1], todayText());
    std::printf("backup %s written and checked\n", result.folder.c_str());
    for (const std::string& removed : result.removed)
        std::printf("removed old backup %s\n", removed.c_str());
    return kExitOk;
}

std::string timeStamp()
{
    // The local time to the second, in YYYYMMDD-HHMMSS form. restoreTable receives it as the last
    // argument.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

int restore(const Arguments& args)
{
    const std::string aside = restoreTable(args.operands[0], args.operands[1], kInvoiceTableName, timeStamp());
    std::printf("restored %s into %s\n", args.operands[0].c_str(), args.operands[1].c_str());
    // An empty result means there was no folder of earlier files to report, and the line is left
    // out.
    if (!aside.empty())
        std::printf("the earlier files are kept in %s\n", aside.c_str());
    return kExitOk;
}

int salvage(const Arguments& args)
{
    // The data file is handed over by path, and the record layout comes from
    // invoiceTableDefinition rather than from the file. The DEST folder and table name go along
    // separately for the new archive.
    const fs::path data = fs::path(args.operands[0]) / (std::string(kInvoiceTableName) + ".dat");
    const SalvageResult result = salvageTable(data.string(), invoiceTableDefinition(), args.operands[1],
                                              kInvoiceTableName);
    std::printf("kept %u record%s of %u slot%s", result.kept, result.kept == 1 ? "" : "s", result.slotCount,
                result.slotCount == 1 ? "" : "s");
    // Deleted records are mentioned only when there are any. Skipped slots are printed as ranges
    // by slotRanges.
    if (result.deleted > 0)
        std::printf(" (%u deleted)", result.deleted);
    std::printf("\n");
    if (!result.skipped.empty())
        std::printf("skipped %zu damaged slot%s: %s\n", result.skipped.size(), result.skipped.size() == 1 ? "" : "s",
                    slotRanges(result.skipped).c_str());
    std::printf("new archive in %s\n", args.operands[1].c_str());
    return kExitOk;
}

// The export's messages are the program's, written for a message box: upper case after a line
// break. On a terminal the break goes.
std::string plainMessage(const QString& message)
{
    QString text = message;
    // Windows line ends become single newlines first; trimmed() then removes whitespace at both
    // ends of the message.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.trimmed().toStdString();
}

int exportInvoices(const Arguments& args)
{
    using namespace fatura::exporting;
    // Both dates are read before anything is opened, so a bad date ends in exit 2 and leaves OUT
    // untouched.
    const QDate from = readInvoiceDate(QString::fromStdString(args.from), QString());
    const QDate to = readInvoiceDate(QString::fromStdString(args.to), QString());
    if (!from.isValid())
        return usageError("--from '" + args.from + "' is not a date (GG.AA.YYYY)");
    if (!to.isValid())
        return usageError("--to '" + args.to + "' is not a date (GG.AA.YYYY)");
    ExportFormat format = ExportFormat::Csv;
    // parse has already required a non-empty --format. Any value other than csv or xlsx is refused
    // here.
    if (args.format == "xlsx")
        format = ExportFormat::Xlsx;
    else if (args.format != "csv")
        return usageError("--format must be csv or xlsx");

    // The output name is taken from the local 8-bit encoding, the same bytes the shell passed in.
    const QString out = QString::fromLocal8Bit(args.operands[1].c_str());
    try {
        InvoiceExport job(args.operands[0], {from, to}, format, out, regionalShortDateFormat());
        // step is called until it returns true, and only then is finish called. The summary is
        // read after finish.
        while (!job.step(4096)) {}
        job.finish();
        const ExportSummary& summary = job.summary();
        std::printf("%d invoice%s exported to %s", summary.exported, summary.exported == 1 ? "" : "s",
                    args.operands[1].c_str());
        if (format == ExportFormat::Xlsx)
            std::printf(" (%d item line%s)", summary.itemLines, summary.itemLines == 1 ? "" : "s");
        std::printf("; %d outside the range\n", summary.outsideRange);
        if (!summary.unreadable.empty()) {
            std::printf("%zu invoice%s with a date that cannot be read%s:\n", summary.unreadable.size(),
                        summary.unreadable.size() == 1 ? "" : "s",
                        format == ExportFormat::Xlsx ? " (sheet \"Okunamayan Tarihler\")" : ", not in the file");
            // One line per invoice, whatever line breaks the name holds.
            const auto oneLine = [](QString text) {
                // The Other_Control category covers CR, LF and tab, so each of these becomes a
                // space.
                for (QChar& c : text)
                    if (c.category() == QChar::Other_Control)
                        c = QLatin1Char(' ');
                return text.toUtf8();
            };
            for (const UnreadableDate& u : summary.unreadable)
                std::printf("  REC_ID %d  TARIH \"%s\"  %s\n", int(u.recId), oneLine(u.text).constData(),
                            oneLine(u.customer).constData());
        }
        return kExitOk;
    } catch (const ExportError& e) {
        return failure(plainMessage(e.message()));
    }
}

// Progress on one line of the terminal, rewritten in place.
void progress(const char* what, std::size_t done, std::size_t total)
{
    // The carriage return brings the cursor back to the start of the line, and no newline is
    // written. Callers print "\n" once the loop ends so that the next message starts on its own
    // line.
    std::fprintf(stderr, "\r%s: %zu / %zu", what, done, total);
    std::fflush(stderr);
}

int pgImport(const Arguments& args)
{
    EngineInvoiceStore source(args.operands[0], true);
    source.open();
    PgInvoiceStore target(args.operands[1]);
    target.open();
    PgConnection& db = target.connection();
    // The source is counted before the transaction starts, and the count is used only for the
    // progress total.
    const std::size_t total = std::size_t(source.count());
    // One transaction: an import cut short leaves the target as it was. The table is locked
    // against the tills' saves meanwhile, which wait for it.
    db.exec("BEGIN");
    try {
        db.exec("LOCK TABLE fatura IN EXCLUSIVE MODE");
        // The count is taken under the lock, so no till can add an invoice between this test and
        // the import.
        const std::int64_t present = db.exec("SELECT count(*) FROM fatura").integer(0, 0);
        if (present > 0 && !args.append) {
            // The explicit ROLLBACK releases the lock before the early return, since the catch
            // block below is not reached on this path.
            db.exec("ROLLBACK");
            return failure("the PostgreSQL archive already holds " + std::to_string(present)
                           + " invoices; nothing was imported (--append adds to them)");
        }
        std::size_t done = 0;
        std::int32_t last = 0;
        // startImport is told whether --append is absent, the case in which the invoices keep
        // their REC_IDs.
        target.startImport(!args.append);
        // Each batch starts after the id of the previous batch's last invoice, and the first empty
        // batch ends the loop. This relies on readAfter returning invoices in rising id order.
        for (std::vector<InvoiceData> batch = source.readAfter(0, 500); !batch.empty();
             batch = source.readAfter(last, 500)) {
            last = batch.back().id;
            target.importBatch(batch);
            done += batch.size();
            progress("pg-import", done, total);
        }
        target.endImport();
        db.exec("COMMIT");
        std::fprintf(stderr, "\n");
        // The planner's figures and the visibility map, so that the first searches and the
        // find dialog's listing use the indexes at once rather than after autovacuum's visit.
        db.exec("VACUUM ANALYZE fatura");
        std::printf("imported %zu invoice%s into %s\n", done, done == 1 ? "" : "s",
                    target.description().toStdString().c_str());
    } catch (...) {
        std::fprintf(stderr, "\n");
        // A broken connection has ended the transaction with it.
        target.abortImport();
        if (db.isConnected())
            db.run("ROLLBACK");
        throw;
    }
    return kExitOk;
}

int pgExport(const Arguments& args)
{
    PgInvoiceStore source(args.operands[0]);
    // The server is opened before the folder is checked, so a bad CONNINFO is reported first.
    source.open();
    const std::string folder = args.operands[1];
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return failure("'" + folder + "' is not a folder");
    const std::string table = kInvoiceTableName;
    // Either file alone blocks the export, just as it blocks create.
    if (isPresent(fs::path(folder) / (table + ".dat")) || isPresent(fs::path(folder) / (table + ".idx")))
        return failure("'" + folder + "' already holds an archive; it is never overwritten");
    // One snapshot of the server's archive, however many tills save meanwhile.
    PgConnection& db = source.connection();
    // A read-only REPEATABLE READ transaction makes the count and every batch below see the same
    // snapshot.
    db.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    const std::size_t total = std::size_t(source.count());
    createTable(folder, table, invoiceTableDefinition());
    {
        Cursor out;
        OpenOptions options;
        options.exclusive = true;
        options.sync = false; // checked and synced as a whole below
        out.open(folder, table, options);
        // values[i] belongs to map[i].field. A value that is neither text nor a number sets
        // nothing, so the field keeps what append gave it.
        const auto map = invoiceRecordMap();
        std::size_t done = 0;
        std::int32_t last = 0;
        for (std::vector<InvoiceData> batch = source.readAfter(0, 500); !batch.empty();
             batch = source.readAfter(last, 500)) {
            last = batch.back().id;
            for (const InvoiceData& invoice : batch) {
                out.append();
                // REC_ID is set from the invoice's recId, not from the id used for paging.
                out.setNumber("REC_ID", invoice.recId);
                for (std::size_t i = 0; i < map.size(); ++i) {
                    if (const auto* text = std::get_if<std::string>(&invoice.values[i]))
                        out.setText(map[i].field, *text);
                    else if (const auto* number = std::get_if<double>(&invoice.values[i]))
                        out.setNumber(map[i].field, *number);
                }
                // Each invoice is posted on its own before the next append.
                out.post();
            }
            done += batch.size();
            progress("pg-export", done, total);
        }
        std::fprintf(stderr, "\n");
        // The transaction only read, so COMMIT just ends the snapshot once all batches are
        // written.
        db.exec("COMMIT");
        std::printf("exported %zu invoice%s into %s\n", done, done == 1 ? "" : "s", folder.c_str());
    }
    // The cursor's block has ended, so both files are synced here. A file that cannot be opened is
    // skipped without a message.
    for (const char* suffix : {".dat", ".idx"}) {
        const std::string path = (fs::path(folder) / (table + suffix)).string();
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            fsync(fileno(f));
            std::fclose(f);
        }
    }
    // The faults are printed without a heading line; any fault makes the exit code 1 even though
    // the archive stays in FOLDER.
    const std::vector<std::string> faults = verifyTable(folder, table);
    for (const std::string& fault : faults)
        std::printf("  %s\n", fault.c_str());
    return faults.empty() ? kExitOk : kExitFailed;
}

bool parse(int argc, char** argv, Arguments& args, std::string& problem)
{
    // Only words after the program name are read, and help is recognised only as the first word.
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        problem = "no command given";
        return false;
    }
    args.command = words[0];
    if (args.command == "-h" || args.command == "--help" || args.command == "help") {
        args.help = true;
        return true;
    }
    bool optionsEnded = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // After "--" every word is an operand, even one starting with '-'. A lone "-" is always an
        // operand because of the size test.
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
            // Each option is accepted only with its own command and may appear anywhere after it.
            // Repeating an option keeps the last value.
            if (args.command == "create" && word == "--if-missing") {
                args.ifMissing = true;
            } else if (args.command == "pg-import" && word == "--append") {
                args.append = true;
            } else if (args.command == "export" && (word == "--from" || word == "--to" || word == "--format")) {
                if (i + 1 >= words.size()) {
                    problem = "'" + word + "' needs a value";
                    return false;
                }
                std::string& value = word == "--from" ? args.from : word == "--to" ? args.to : args.format;
                // The next word is taken as the value even when it starts with '-'.
                value = words[++i];
            } else {
                problem = "unknown option '" + word + "' for '" + args.command + "'";
                return false;
            }
        } else {
            args.operands.push_back(word);
        }
    }

    // Allowed operand counts: create takes exactly 1; backup, restore, salvage, pg-import and
    // pg-export take exactly 2; check and dump take 1 or 2; export takes exactly 2.
    std::size_t most = 0;
    std::size_t least = 1;
    if (args.command == "create") {
        most = 1;
    } else if (args.command == "backup" || args.command == "restore" || args.command == "salvage"
               || args.command == "pg-import" || args.command == "pg-export") {
        most = least = 2;
    } else if (args.command == "check" || args.command == "dump") {
        most = 2;
    } else if (args.command == "export") {
        most = 2;
        if (args.operands.size() < 2 || args.from.empty() || args.to.empty() || args.format.empty()) {
            problem = "'export' needs FOLDER, --from, --to, --format and OUT";
            return false;
        }
    } else {
        problem = "unknown command '" + args.command + "'";
        return false;
    }
    // This test comes before the lower-bound test, so "tablo backup" with no operands is told it
    // needs a FOLDER.
    if (args.operands.empty()) {
        problem = "'" + args.command + "' needs a FOLDER";
        return false;
    }
    if (args.operands.size() < least) {
        problem = "'" + args.command + "' needs two folders";
        return false;
    }
    if (args.operands.size() > most) {
        problem = "too many arguments for '" + args.command + "'";
        return false;
    }
    // An empty operand, such as tablo check "", is refused before any file access.
    for (const std::string& operand : args.operands) {
        if (operand.empty()) {
            problem = "empty FOLDER or TABLE";
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments args;
    std::string problem;
    if (!parse(argc, argv, args, problem))
        return usageError(problem);
    // Help goes to stdout with exit 0, unlike usage errors.
    if (args.help) {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        return kExitOk;
    }
    try {
        if (args.command == "create")
            return create(args);
        if (args.command == "check")
            return check(args);
        if (args.command == "backup")
            return backup(args);
        if (args.command == "restore")
            return restore(args);
        if (args.command == "salvage")
            return salvage(args);
        if (args.command == "export")
            return exportInvoices(args);
        if (args.command == "pg-import")
            return pgImport(args);
        if (args.command == "pg-export")
            return pgExport(args);
        // parse lets only known commands through, so dump is the one left when no other command
        // matches.
        return dump(args);
    } catch (const std::exception& e) {
        // Only std::exception is caught; its text becomes the message and the exit code is 1.
        return failure(e.what());
    }
}
