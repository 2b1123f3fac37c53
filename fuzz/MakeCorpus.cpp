// Writes the seed corpus of the fuzz targets: sound tables made by createTable and a cursor,
// damaged copies of them (one fault each), odd lock files, settings files and page files.
//
//   fuzz_make_corpus OUT_FOLDER    writes OUT_FOLDER/table/*, OUT_FOLDER/settings/* and
//                                  OUT_FOLDER/pagefile/*
//
// The files are kept in the repository (fuzz/corpus); run this again only to remake them after
// a change of the file formats or of the input layout (TableInput.h).

#include "TableInput.h"

#include "Checksum.h"
#include "Engine.h"
#include "Format.h"
#include "InvoiceSchema.h"
#include "LayoutFile.h"
#include "MemEnv.h"
#include "PageFile.h"

#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace fatura::engine;
using fatura::fuzz::TableInput;
using Op = TableInput::Op;
namespace fs = std::filesystem;

namespace {

// The fuzz target opens its files under the same folder and table name, so seeds made here line up
// with what it reads. Every table is built in a MemEnv, and its bytes are taken out with
// contents().
const std::string kFolder = "/db/";
const std::string kTable = "t";

// size stays 0 for the kinds that are given none here: AutoIncrement, Integer, Float and Currency.
FieldDef field(const std::string& name, FieldKind kind, std::uint16_t size = 0)
{
    FieldDef f;
    f.name = name;
    f.kind = kind;
    f.size = size;
    return f;
}

// ID, AD, NOT, TUTAR with a case-insensitive index on AD, in small pages so that a few
// dozen records already make trees of two levels.
TableDefinition smallTable()
{
    TableDefinition d;
    d.fields = {field("ID", FieldKind::AutoIncrement), field("AD", FieldKind::Text, 20),
                field("NOT", FieldKind::Text, 75), field("TUTAR", FieldKind::Float)};
    IndexDef byName;
    byName.name = "AD_IX";
    // Key fields count from 1, so 2 is AD, the second field.
    byName.keyFields = {2};
    byName.caseInsensitive = true;
    d.secondaryIndexes = {byName};
    // The deep seeds rely on this size to get more than one level. writeDiskTables stops with
    // status 1 if it finds no interior page.
    d.indexPageSize = 1024;
    return d;
}

// Every field kind, a primary index on a user field, a descending composite index and a
// unique one, a required field, character cases and a default value.
TableDefinition kindsTable()
{
    TableDefinition d;
    FieldDef code = field("KOD", FieldKind::Integer);
    code.required = true;
    FieldDef name = field("AD", FieldKind::Text, 12);
    name.charCase = CharCase::Upper;
    name.defaultValue = "YOK";
    FieldDef note = field("not", FieldKind::Text, 30);
    note.charCase = CharCase::Lower;
    // This order fixes the numbers used by the indexes and by kindsScript's appends: KOD 1, AD 2,
    // SABIT 3, PARA 4, SIRA 5, not 6, ORAN 7.
    d.fields = {code,
                name,
                field("SABIT", FieldKind::FixedText, 6),
                field("PARA", FieldKind::Currency),
                field("SIRA", FieldKind::AutoIncrement),
                note,
                field("ORAN", FieldKind::Float)};
    d.primaryIndex.keyFields = {1};
    IndexDef composite;
    composite.name = "AD_PARA";
    composite.keyFields = {2, 4};
    // One flag per key field, in the order of keyFields: AD ascending, PARA descending.
    composite.keyDescending = {false, true};
    composite.descending = true;
    IndexDef unique;
    unique.name = "SABIT_U";
    unique.keyFields = {3};
    unique.unique = true;
    d.secondaryIndexes = {composite, unique};
    d.indexPageSize = 2048;
    return d;
}

// The three files of one table folder, as raw bytes. A fault seed copies one Folder and changes a
// single member.
struct Folder {
    std::string dat;
    std::string idx;
    std::string lock;
};

// A table made by createTable, filled by fill through a cursor, and closed.
Folder makeTable(const TableDefinition& definition, const std::function<void(Cursor&)>& fill)
{
    // Each table gets its own MemEnv, so no seed shares files with another.
    MemEnv env;
    createTable(kFolder, kTable, definition, &env);
    {
        Cursor c;
        OpenOptions options;
        options.env = &env;
        c.open(kFolder, kTable, options);
        fill(c);
    }
    // Seeds meant to be sound are checked here. The program ends with status 1 rather than write
    // one that verifyTable faults.
    if (!verifyTable(kFolder, kTable, &env).empty()) {
        std::fprintf(stderr, "a seed table is not sound\n");
        std::exit(1);
    }
    return {env.contents(kFolder + kTable + ".dat"), env.contents(kFolder + kTable + ".idx"),
            env.contents(kFolder + "teskav.lck")};
}

// Records cycle through the eight names. TUTAR is i × 12.5, so record 4 gets 50. The loop variable
// i of the delete walk counts turns, not records. A turn with i % deleteEvery == 1 deletes the
// current record without calling next; every other turn steps on. With 6 records and deleteEvery
// 4, turns 1 and 5 delete. A deleteEvery of 0 skips the walk.
void fillSmall(Cursor& c, int records, int deleteEvery)
{
    // The literals are split after each hex escape, because C++ would otherwise read the following
    // letters as part of the escape.
    static const char* const names[] = {"Ahmet",
                                        "ay\xfe"
                                        "e",
                                        "MEHMET",
                                        "Zeynep",
                                        "ali veli",
                                        "\xd6mer",
                                        "\xe7"
                                        "a\xf0r\xfd",
                                        "\xdeule"};
    for (int i = 0; i < records; ++i) {
        c.append();
        c.setText("AD", names[i % 8]);
        // NOT is never set for i = 1, 4, 7, and so on, which leaves some records with that field
        // unset.
        if (i % 3 != 1)
            c.setText("NOT", "not " + std::to_string(i));
        c.setNumber("TUTAR", i * 12.5);
        c.post();
    }
    if (deleteEvery > 0) {
        c.first();
        // The walk ends when the cursor has no current record or after records turns, whichever
        // comes first.
        for (int i = 0; c.hasCurrent() && i < records; ++i) {
            if (i % deleteEvery == 1)
                c.deleteRecord();
            else if (!c.next())
                break;
        }
    }
}

void fillKinds(Cursor& c)
{
    // The four values differ, as the unique index on SABIT needs. None is longer than the field's
    // size of 6.
    const char* const fixed[] = {"ab  ", "  x", "Q", "zz zz"};
    for (int i = 0; i < 4; ++i) {
        c.append();
        // KOD runs 100, 93, 86, 79. kindsScript locates 86, the value of record 2.
        c.setNumber("KOD", 100 - i * 7);
        // Record 2 never sets AD.
        if (i != 2)
            c.setText("AD", i % 2 ? "\xfdi \xddI"
                                  : "\xc7"
                                    "a\xe7"
                                    "a");
        c.setText("SABIT", fixed[i]);
        // PARA gets 0, 1000.25, 2000.5, 3000.75, and ORAN gets 0, −0.5, −1, −1.5.
        c.setNumber("PARA", i * 1000.25);
        c.setText("not", "MiXeD " + std::to_string(i));
        c.setNumber("ORAN", -0.5 * i);
        c.post();
    }
}

void fillInvoice(Cursor& c)
{
    for (int i = 0; i < 3; ++i) {
        c.append();
        // TARIH is built from i + 1, so each of the three records gets a different text.
        c.setText("TARIH", "0" + std::to_string(i + 1) + ".02.2025");
        // Record 1 gets a different SAYIN1 from records 0 and 2.
        c.setText("SAYIN1", i == 1 ? "ABC Ltd." : "\xd6zt\xfcrk Tekstil");
        c.setText("M1", "2");
        c.setText("C1", "Kuma\xfe");
        c.setNumber("F1", 150.0);
        c.setNumber("TOPLAM", 354.0);
        c.post();
    }
}

// Building blocks of a script. op and arg each give one byte; arg truncates its int to a char, so
// values above 255 wrap. txt gives a text in TableInput's length-prefixed form.
std::string op(Op o) { return std::string(1, char(o)); }
std::string arg(int b) { return std::string(1, char(b)); }
std::string txt(const std::string& t) { return TableInput::text(t); }

// An append of the small table's three user fields (ID left null).
std::string appendSmall(const std::string& name, const std::string& note, const std::string& amount)
{
    // The first 4 is the number of values, one per field in the order ID, AD, NOT, TUTAR. Each
    // value is a selector byte followed by a text. The target makes a value null when the selector
    // byte % 4 is 0, so arg(0) leaves ID null and arg(1) sets the text, even an empty one.
    return op(Op::AppendPost) + arg(4) + arg(0) + txt("") + arg(1) + txt(name) + arg(1) + txt(note) + arg(1)
           + txt(amount);
}

// Appends enough records to split pages, deletes some, locates in every mode, walks.
std::string busySmallScript()
{
    std::string s;
    // The name is letter 'A' + 7i mod 26 followed by x. For i = 4 that is 28 % 26 = 2, so "Cx".
    // Stepping by 7 makes the twelve keys arrive out of order.
    for (int i = 0; i < 12; ++i)
        s += appendSmall(std::string(1, char('A' + (i * 7) % 26)) + "x", "", std::to_string(i));
    // Locate takes a field selector (fields[selector % count], so 1 is AD, 2 NOT, 3 TUTAR) and
    // then a mode byte. The target passes mode & 1 and mode & 2 as its two flags, so 3 sets both,
    // 2 only the second and 0 neither.
    s += op(Op::Locate) + arg(1) + arg(3) + txt("a");
    s += op(Op::Locate) + arg(1) + arg(0) + txt("Ax");
    s += op(Op::Locate) + arg(2) + arg(2) + txt("not");
    s += op(Op::Locate) + arg(3) + arg(0) + txt("25");
    // MoveBy's byte is read as signed, so 5 moves five records forward.
    s += op(Op::First) + op(Op::Delete) + op(Op::Delete) + op(Op::MoveBy) + arg(5) + op(Op::Delete);
    s += op(Op::EditPost) + arg(1) + txt("edited");
    // EditCancel moves on with next instead of posting, so the edit of NOT is never posted.
    s += op(Op::EditCancel) + arg(2) + txt("left");
    // GotoRecordId reads four bytes, lowest first, so this is record id 3. The length argument
    // keeps the zero bytes, which a plain literal would cut off.
    s += op(Op::GotoRecordId) + std::string("\x03\0\0\0", 4);
    // Prior steps back at most 30 records, and Reopen then walks a second, read-only cursor
    // through the table.
    s += op(Op::Last) + op(Op::Prior) + arg(30) + op(Op::Reopen);
    return s;
}

std::string kindsScript()
{
    std::string s;
    // Seven values in field order. SIRA, the auto-increment field, gets selector 0 and so is null.
    s += op(Op::AppendPost) + arg(7) + arg(1) + txt("7") + arg(1) + txt("yeni ad") + arg(1) + txt("  pad") + arg(1)
         + txt("12.25") + arg(0) + txt("") + arg(1) + txt("K\xdc\xc7\xdcK") + arg(1) + txt("1e3");
    // KOD 7 again, a key of the primary index that the first append already used.
    s += op(Op::AppendPost) + arg(2) + arg(1) + txt("7") + arg(1) + txt("dup key");               // 9729
    // KOD is left null although the field is required.
    s += op(Op::AppendPost) + arg(2) + arg(0) + txt("") + arg(1) + txt("no code");                // 9732
    // SABIT "Q" is the value fillKinds gave record 2, under the unique index.
    s += op(Op::AppendPost) + arg(3) + arg(1) + txt("8") + arg(1) + txt("x") + arg(1) + txt("Q"); // unique SABIT
    s += op(Op::Locate) + arg(1) + arg(3) + txt("\xe7");
    // Selector 0 is KOD. 86 is the value fillKinds gave record 2 (100 − 2 × 7).
    s += op(Op::Locate) + arg(0) + arg(0) + txt("86");
    s += op(Op::Locate) + arg(2) + arg(2) + txt("  ");
    s += op(Op::EditPost) + arg(0) + txt("abc"); // not a number
    // Selector 3 is PARA, here given a negative amount.
    s += op(Op::EditPost) + arg(3) + txt("-1.5");
    // Walks of 9 pass both ends of a table of a few records, so next and prior stop by answering
    // false.
    s += op(Op::First) + op(Op::Next) + arg(9) + op(Op::Delete) + op(Op::Last) + op(Op::Prior) + arg(9);
    return s;
}

std::string invoiceScript()
{
    std::string s;
    // Selectors index the fields of invoiceTableDefinition modulo their count, so which field each
    // one names follows from that definition.
    s += op(Op::Locate) + arg(2) + arg(3) + txt("\xf6z");
    s += op(Op::Locate) + arg(3) + arg(3) + txt("abc");
    s += op(Op::AppendPost) + arg(3) + arg(0) + txt("") + arg(1) + txt("10.02.2025") + arg(1)
         + txt("Yeni M\xfc\xfeteri");
    // The target reduces selector 44 modulo the invoice table's field count.
    s += op(Op::EditPost) + arg(44) + txt("1234.5");
    s += op(Op::First) + op(Op::Delete) + op(Op::Next) + arg(5);
    return s;
}

// A second cursor deletes, edits and appends while this one edits.
std::string rivalScript()
{
    std::string s;
    // Rival's first argument % 3 chooses what the second cursor does while this one edits: 0
    // delete, 1 edit, 2 append. The field selector and text that follow serve both cursors.
    s += op(Op::First) + op(Op::Rival) + arg(0) + arg(1) + txt("mine");
    s += op(Op::First) + op(Op::Rival) + arg(1) + arg(1) + txt("theirs");
    s += op(Op::Last) + op(Op::Rival) + arg(2) + arg(2) + txt("new");
    // The same script runs on the small and the kinds tables, so selector 3 names TUTAR in one and
    // PARA in the other.
    s += op(Op::Next) + arg(3) + op(Op::Rival) + arg(1) + arg(3) + txt("7");
    s += op(Op::First) + op(Op::Next) + arg(50);
    return s;
}

// Another process writes into the files while the table is open: the data file's header, a
// slot, an index page, the lock file; each time with and without moving the change counter.
std::string tamperScript(std::uint16_t slotByte, std::uint16_t pageByte)
{
    // which % 4 picks the file: 0 is the data file, 1 the index file, 2 and 3 the lock file. Bit 4
    // also increments the first four bytes of that file. So 4 is data with counter, 5 index with
    // counter, 6 lock with counter. The offset goes low byte first, as the target reads it, and
    // the target takes it modulo the file size.
    auto tamper = [](int which, std::uint16_t offset, int value) {
        return op(Op::Tamper) + arg(which) + arg(offset & 0xff) + arg(offset >> 8) + arg(value);
    };
    std::string s;
    s += op(Op::First) + op(Op::Next) + arg(3);
    s += tamper(4, 100, 0) + op(Op::Next) + arg(3) + op(Op::Last); // counter only
    s += tamper(5, 100, 0) + op(Op::Locate) + arg(1) + arg(3) + txt("m") + op(Op::Prior) + arg(9);
    s += tamper(0, slotByte, 0x01) + op(Op::First) + op(Op::Next) + arg(200); // unnoticed
    // After this change, a record is appended through the open cursor and then deleted.
    s += tamper(4, 41, 0x01) + op(Op::First) + appendSmall("after", "tamper", "1") + op(Op::Delete);
    s += tamper(5, pageByte, 0x09) + op(Op::Last) + op(Op::Prior) + arg(200);
    s += tamper(6, 4, 0x40) + op(Op::Reopen);
    s += tamper(4, 29, 0x02) + op(Op::First) + op(Op::Next) + arg(200);
    return s;
}

// Each put writes one seed file. The folder is created on construction, a failed write ends the
// program with status 1, and count() feeds main's summary line.
class Writer {
public:
    explicit Writer(fs::path folder) : folder_(std::move(folder)) { fs::create_directories(folder_); }

    void put(const std::string& name, const std::string& bytes)
    {
        std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder_ / name).c_str());
            std::exit(1);
        }
        ++count_;
    }

    void table(const std::string& name, const Folder& f, const std::string& script = {}, std::uint8_t flags = 0)
    {
        // The program stops rather than encode a script longer than 255 bytes, which an input
        // cannot hold.
        if (script.size() > 255) {
            std::fprintf(stderr, "the script of %s is longer than an input holds\n", name.c_str());
            std::exit(1);
        }
        // All three files go in as given, even when empty. With NoIndexFile or NoLockFile set, the
        // target leaves that file out.
        TableInput in;
        in.flags = flags;
        in.script = script;
        in.dat = f.dat;
        in.idx = f.idx;
        in.lock = f.lock;
        put(name, in.encode());
    }

    int count() const { return count_; }

private:
    fs::path folder_;
    int count_ = 0;
};

// memcpy needs no alignment and writes the value in host byte order. offset + sizeof(T) must lie
// within bytes, because nothing checks it.
template <typename T>
void setAt(std::string& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Reads in host byte order under the same bounds rule as setAt.
template <typename T>
T getAt(const std::string& bytes, std::size_t offset)
{
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// The layout is a 4-byte counter, a 4-byte length (the list size plus 4), then entries of a length
// byte and a name. For {"t"} the list "\x01t" is 2 bytes, the length field is 6, and the file is
// 10 bytes. char(t.size()) wraps for names longer than 255.
std::string lockFile(std::uint32_t counter, const std::vector<std::string>& tables)
{
    std::string list;
    for (const std::string& t : tables)
        list += char(t.size()) + t;
    std::string bytes(8, '\0');
    setAt<std::uint32_t>(bytes, 0, counter);
    setAt<std::uint32_t>(bytes, 4, static_cast<std::uint32_t>(list.size() + 4));
    return bytes + list;
}

void writeTables(Writer& w)
{
    using namespace format;
    // Each base table is made fresh. empty holds no records. small has 6 records, with turns 1 and
    // 5 deleted. deep has 120 records, with every turn where i % 9 == 1 deleted.
    const Folder empty = makeTable(smallTable(), [](Cursor&) {});
    const Folder small = makeTable(smallTable(), [](Cursor& c) { fillSmall(c, 6, 4); });
    const Folder deep = makeTable(smallTable(), [](Cursor& c) { fillSmall(c, 120, 9); });
    const Folder kinds = makeTable(kindsTable(), fillKinds);
    const Folder invoice = makeTable(fatura::archive::invoiceTableDefinition(), fillInvoice);

    // A seed with no script makes the target run its default script, so each base is fuzzed both
    // ways.
    w.table("sound-empty", empty);
    w.table("sound-empty-busy", empty, busySmallScript());
    w.table("sound-small", small);
    w.table("sound-small-busy", small, busySmallScript());
    w.table("sound-deep", deep);
    w.table("sound-deep-busy", deep, busySmallScript());
    w.table("sound-kinds", kinds, kindsScript());
    w.table("sound-invoice", invoice, invoiceScript());
    w.table("sound-small-rival", small, rivalScript());
    w.table("sound-kinds-rival", kinds, rivalScript());
    {
        // The four-field small table's slots start after the header and four descriptors, so
        // fieldsEnd + 3 × length + 1 is the second byte of the fourth slot. kPagesOffset + 1024 +
        // 3 is the fourth byte of the second index page.
        const std::uint16_t fieldsEnd = format::kHeaderSize + 4 * format::kDescriptorSize;
        const std::uint16_t length = getAt<std::uint16_t>(deep.dat, format::kRecordLength);
        w.table("tamper-deep", deep, tamperScript(fieldsEnd + 3 * length + 1, format::kPagesOffset + 1024 + 3));
        w.table("tamper-small", small, tamperScript(fieldsEnd + 40, format::kPagesOffset + 20));
    }
    w.table("flag-no-index", small, {}, TableInput::NoIndexFile);
    w.table("flag-no-lock", small, busySmallScript(), TableInput::NoLockFile);
    w.table("flag-read-only", small, busySmallScript(), TableInput::ReadOnly);
    w.table("flag-exclusive", small, busySmallScript(), TableInput::Exclusive);

    // One fault each in the data file.
    auto dat = [&](const std::string& name, const std::function<void(std::string&)>& damage, const Folder& base) {
        Folder f = base;
        damage(f.dat);
        w.table(name, f);
    };
    dat(
        "dat-version-5", [](std::string& b) { b[kVersionByte] = 5; }, small);
    dat(
        "dat-version-7", [](std::string& b) { b[kVersionByte] = 7; }, small);
    dat(
        "dat-signature", [](std::string& b) { b[kSignature + 3] ^= 0x40; }, small);
    dat(
        "dat-field-count-0", [](std::string& b) { setAt<std::uint16_t>(b, kFieldCount, 0); }, small);
    dat(
        "dat-field-count-1025", [](std::string& b) { setAt<std::uint16_t>(b, kFieldCount, 1025); }, small);
    // 3 is one below the small table's four fields.
    dat(
        "dat-field-count-3", [](std::string& b) { setAt<std::uint16_t>(b, kFieldCount, 3); }, small);
    dat(
        "dat-record-length", [](std::string& b) { setAt<std::uint16_t>(b, kRecordLength, 8); }, small);
    dat(
        "dat-page-size", [](std::string& b) { setAt<std::uint32_t>(b, kPageSize, 1000); }, small);
    dat(
        "dat-next-slot-beyond-file", [](std::string& b) { setAt<std::uint32_t>(b, kNextSlot, 40); }, small);
    dat(
        "dat-next-slot-zero", [](std::string& b) { setAt<std::uint32_t>(b, kNextSlot, 0); }, small);
    dat(
        "dat-count-above-slots", [](std::string& b) { setAt<std::uint32_t>(b, kRecordCount, 99); }, small);
    dat(
        "dat-count-low", [](std::string& b) { setAt<std::uint32_t>(b, kRecordCount, 1); }, small);
    dat(
        "dat-free-head-in-use", [](std::string& b) { setAt<std::uint32_t>(b, kFreeHead, 1); }, small);
    // The largest value an int32 holds.
    dat(
        "dat-last-record-id-max", [](std::string& b) { setAt<std::int32_t>(b, kLastRecordId, 2147483647); }, small);
    dat(
        "dat-encrypted", [](std::string& b) { b[kEncrypted] = 1; }, small);
    // Cuts the last 7 bytes; the next seed keeps only the first 300.
    dat(
        "dat-truncated", [](std::string& b) { b.resize(b.size() - 7); }, small);
    dat(
        "dat-header-only", [](std::string& b) { b.resize(300); }, small);
    // Read from small's own header, so slot n (from 0) starts at slotArea + n × length.
    const std::size_t fields = getAt<std::uint16_t>(small.dat, kFieldCount);
    const std::size_t slotArea = kHeaderSize + fields * kDescriptorSize;
    const std::size_t length = getAt<std::uint16_t>(small.dat, kRecordLength);
    // descriptor(i) is the offset of field descriptor i, counting from 0.
    auto descriptor = [&](std::size_t i) { return kHeaderSize + i * kDescriptorSize; };
    dat(
        "dat-descriptor-type", [&](std::string& b) { b[descriptor(1) + kFdType] = 9; }, small);
    dat(
        "dat-descriptor-size", [&](std::string& b) { setAt<std::uint16_t>(b, descriptor(2) + kFdSize, 600); }, small);
    dat(
        "dat-descriptor-offset", [&](std::string& b) { setAt<std::uint16_t>(b, descriptor(3) + kFdOffset, 3); }, small);
    dat(
        "dat-descriptor-name-length", [&](std::string& b) { b[descriptor(0) + kFdName] = 70; }, small);
    dat(
        "dat-descriptor-same-name",
        [&](std::string& b) {
            // Descriptor 2 (NOT) gets length 2, the letters A and D and a zero after them, so two
            // fields carry the name of field 1.
            b[descriptor(2) + kFdName + 1] = 'A', b[descriptor(2) + kFdName + 2] = 'D', b[descriptor(2) + kFdName] = 2,
                                        b[descriptor(2) + kFdName + 3] = 0;
        },
        small);
    dat(
        "dat-slot-state", [&](std::string& b) { b[slotArea + kSlotState] = 7; }, small);
    // The link of the second slot.
    dat(
        "dat-slot-number", [&](std::string& b) { setAt<std::uint32_t>(b, slotArea + length + kSlotLink, 9); }, small);
    dat(
        "dat-slot-hash", [&](std::string& b) { b[slotArea + kSlotHash] ^= 1; }, small);
    dat(
        "dat-slot-value", [&](std::string& b) { b[slotArea + kSlotFields + 5] = 'Z'; }, small);
    dat(
        "dat-slot-null-flag", [&](std::string& b) { b[slotArea + kSlotFields] = 3; }, small);
    // 21 bytes from offset 30 of the second slot become 'x'.
    dat(
        "dat-slot-text-unterminated", [&](std::string& b) { std::memset(b.data() + slotArea + length + 30, 'x', 21); },
        small);
    dat(
        "dat-free-chain-loop",
        [&](std::string& b) {
            // Slots here count from 1, hence head − 1. The head slot's link is set to the head
            // itself. This needs small to have a free slot, so that head is at least 1.
            const std::uint32_t head = getAt<std::uint32_t>(b, kFreeHead);
            setAt<std::uint32_t>(b, slotArea + (head - 1) * length + kSlotLink, head);
        },
        small);
    dat(
        "dat-deep-slot-id", [&](std::string& b) { setAt<std::int32_t>(b, slotArea + 40 * length + kSlotRecordId, 3); },
        deep);

    // One fault each in the index file.
    auto idx = [&](const std::string& name, const std::function<void(std::string&)>& damage, const Folder& base) {
        Folder f = base;
        damage(f.idx);
        w.table(name, f);
    };
    // 1024 is smallTable's indexPageSize. Pages count from 1, so page 3, for example, starts at
    // kPagesOffset + 2048.
    const std::uint32_t page = 1024;
    auto pageAt = [&](std::uint32_t n) { return std::size_t(kPagesOffset) + std::size_t{n - 1} * page; };
    // The root of the first index descriptor, read from deep's own index header so that the seeds
    // below hit a real page.
    const std::uint32_t root = getAt<std::uint32_t>(deep.idx, kHeaderSize + kIdRoot);
    idx(
        "idx-version", [](std::string& b) { b[kVersionByte] = 1; }, small);
    idx(
        "idx-secondaries-31", [](std::string& b) { b[kIxSecondaryCount] = 31; }, small);
    idx(
        "idx-secondaries-0", [](std::string& b) { b[kIxSecondaryCount] = 0; }, small);
    idx(
        "idx-next-page-zero", [](std::string& b) { setAt<std::uint32_t>(b, kIxNextPage, 0); }, small);
    idx(
        "idx-next-page-beyond-file", [](std::string& b) { setAt<std::uint32_t>(b, kIxNextPage, 50); }, small);
    idx(
        "idx-root-beyond", [](std::string& b) { setAt<std::uint32_t>(b, kHeaderSize + kIdRoot, 40); }, small);
    idx(
        "idx-key-field",
        [](std::string& b) { setAt<std::int16_t>(b, kHeaderSize + kDescriptorSize + kIdKeyFields, 9); }, small);
    idx(
        "idx-key-count", [](std::string& b) { b[kHeaderSize + kDescriptorSize + kIdKeyCount] = 0; }, small);
    idx(
        "idx-truncated", [](std::string& b) { b.resize(b.size() - 100); }, small);
    idx(
        "idx-area-only", [](std::string& b) { b.resize(kPagesOffset); }, small);
    idx(
        "idx-page-kind", [&](std::string& b) { b[pageAt(1) + kPgKind] = 5; }, small);
    idx(
        "idx-page-owner", [&](std::string& b) { b[pageAt(1) + kPgIndex] = 1; }, small);
    idx(
        "idx-page-count", [&](std::string& b) { setAt<std::uint16_t>(b, pageAt(1) + kPgCount, 900); }, small);
    idx(
        "idx-entry-order",
        [&](std::string& b) { std::swap(b[pageAt(1) + kPgEntries], b[pageAt(1) + kPgEntries + 12]); }, small);
    idx(
        "idx-entry-slot", [&](std::string& b) { setAt<std::uint32_t>(b, pageAt(1) + kPgEntries + 8, 5); }, small);
    idx(
        "idx-deep-child-loop", [&](std::string& b) { setAt<std::uint32_t>(b, pageAt(root) + kPgLink, root); }, deep);
    idx(
        "idx-deep-child-zero", [&](std::string& b) { setAt<std::uint32_t>(b, pageAt(root) + kPgLink, 0); }, deep);
    idx(
        "idx-deep-root-leaf", [&](std::string& b) { b[pageAt(root) + kPgKind] = kPageLeaf; }, deep);
    idx(
        "idx-deep-free-head", [&](std::string& b) { setAt<std::uint32_t>(b, kIxFreePageHead, root); }, deep);
    idx(
        "idx-deep-separator", [&](std::string& b) { setAt<std::int32_t>(b, pageAt(root) + kPgEntries, 1000); }, deep);
    {
        Folder f = small;
        // small's data file is paired with the index file of kinds, a table with other fields and
        // indexes.
        f.idx = kinds.idx; // an index file from another table
        w.table("idx-of-other-table", f);
    }

    // Lock files.
    auto lock = [&](const std::string& name, const std::string& bytes) {
        // Every lock seed uses small's data and index and the busy script, so a cursor works
        // against the odd lock file.
        Folder f = small;
        f.lock = bytes;
        w.table(name, f, busySmallScript());
    };
    lock("lock-empty", "");
    lock("lock-short", std::string("\x01\0\0", 3));
    lock("lock-length-beyond", lockFile(1, {"t"}).substr(0, 10));
    // A length of 2 is below the 4 that even an empty list gives.
    lock("lock-length-below-4", std::string("\x01\0\0\0\x02\0\0\0", 8));
    // One stray byte after a well-formed list.
    lock("lock-entry-past-list", lockFile(1, {"t"}) + "\x05");
    lock("lock-other-tables", lockFile(7, {"a", "fatura", "b"}));
    lock("lock-counter-max", lockFile(2147483647, {"x"}));
    lock("lock-garbage", "\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\x01t");
    {
        // 4096 one-letter names make a list of 8192 bytes, with a length field of 8196.
        std::vector<std::string> many(4096, "a");
        lock("lock-full", lockFile(3, many));
    }
}

// A table whose process was killed after `changes` inserts since its last checkpoint: every
// change in place, the journal ring still holding their records. dataAfterFirst: the data file
// as it stood after the first of them.
Folder killedTable(int saved, int changes, std::string* dataAfterFirst = nullptr)
{
    // saved records are appended through a first cursor, which is then closed. A second cursor
    // adds changes more, and the files are copied while it is still open, with sync off.
    MemEnv env;
    createTable(kFolder, kTable, smallTable(), &env);
    OpenOptions options;
    options.env = &env;
    options.sync = false;
    // Names run F1000, F1001, and so on; amounts are 465.28 + i.
    const auto add = [](Cursor& c, int i) {
        c.append();
        c.setText("AD", "F" + std::to_string(1000 + i));
        c.setNumber("TUTAR", 465.28 + i);
        c.post();
    };
    {
        Cursor c;
        c.open(kFolder, kTable, options);
        for (int i = 0; i < saved; ++i)
            add(c, i);
    }
    Cursor c;
    c.open(kFolder, kTable, options);
    for (int i = saved; i < saved + changes; ++i) {
        add(c, i);
        // i == saved is the second cursor's first insert, so dataAfterFirst holds the data file
        // right after it.
        if (i == saved && dataAfterFirst)
            *dataAfterFirst = env.contents(kFolder + kTable + ".dat");
    }
    return {env.contents(kFolder + kTable + ".dat"), env.contents(kFolder + kTable + ".idx"),
            env.contents(kFolder + "teskav.lck")};
}

// Offsets of the records of the journal ring of an index file.
std::vector<std::size_t> journalRecords(const std::string& idx)
{
    // Starts at the ring offset in the index header and follows records that begin with "TJRC" and
    // fit 32 bytes, stepping by each record's own length field. Offsets come out in ascending file
    // order.
    std::vector<std::size_t> at;
    std::size_t p = std::size_t(getAt<std::uint64_t>(idx, format::kJnRingOffset));
    while (p + 32 <= idx.size() && idx.compare(p, 4, "TJRC") == 0) {
        at.push_back(p);
        p += getAt<std::uint32_t>(idx, p + format::kJrLength);
    }
    return at;
}

// The damage a campaign through the real file path found: journal records damaged in a table
// left by a killed process, an index cut inside the ring, index pages with a flipped bit, a
// changed byte inside a record, a journal record writing far beyond the files.
void writeDiskTables(Writer& w)
{
    using namespace format;
    std::string behind;
    const Folder killed = killedTable(10, 30, &behind);
    // records.at throws, and so ends the program, if the ring holds fewer records than the seeds
    // below index, up to 16.
    const std::vector<std::size_t> records = journalRecords(killed.idx);
    const std::string walk = op(Op::First) + op(Op::Next) + arg(60) + op(Op::Reopen);
    w.table("killed", killed, walk);
    // f is reset to killed before each fault, except at the swap of dat, which keeps the flipped
    // record so that the two faults combine.
    Folder f = killed;
    f.idx[records.at(1) + 40] ^= 0x04;
    w.table("killed-journal-record-2-flipped", f, walk);
    f.dat = behind;
    w.table("killed-journal-record-2-flipped-data-behind", f, walk);
    f = killed;
    f.idx[records.back() + 60] ^= 0x10;
    w.table("killed-journal-last-record-flipped", f, walk);
    f = killed;
    setAt<std::uint32_t>(f.idx, records.at(1) + kJrLength, 0x30000);
    w.table("killed-journal-record-2-length", f, walk);
    f = killed;
    // The index ends 100 bytes into the sixteenth journal record.
    f.idx.resize(records.at(15) + 100);
    w.table("killed-index-cut-in-ring", f, walk);
    f = killed;
    // The ring offset now points 4096 bytes past the end of the index.
    setAt<std::uint64_t>(f.idx, kJnRingOffset, f.idx.size() + 4096);
    w.table("killed-ring-outside-file", f, walk);

    // 400 records and no deletes, so the primary index needs interior pages.
    const Folder deep = makeTable(smallTable(), [](Cursor& c) { fillSmall(c, 400, 0); });
    const std::uint32_t pageSize = getAt<std::uint32_t>(deep.dat, kPageSize);
    std::vector<std::size_t> leaves;
    std::size_t root = 0;
    for (std::size_t at = kPagesOffset; at + pageSize <= deep.idx.size(); at += pageSize) {
        // Steps through index pages by the page size in the data header. Only pages whose byte 1
        // is 0 and that hold entries are kept; root ends up as the last interior page met.
        if (deep.idx[at + 1] != 0 || getAt<std::uint16_t>(deep.idx, at + kPgCount) == 0)
            continue;
        if (deep.idx[at] == char(kPageLeaf))
            leaves.push_back(at);
        else if (deep.idx[at] == char(kPageInterior))
            root = at;
    }
    if (leaves.empty() || root == 0) {
        std::fprintf(stderr, "the deep seed table has no two-level primary index\n");
        std::exit(1);
    }
    const std::string dump = op(Op::First) + op(Op::Next) + arg(255) + op(Op::Last) + op(Op::Prior) + arg(255)
                             + op(Op::MoveBy) + arg(100) + op(Op::Reopen);
    // The middle leaf of those found.
    const std::size_t leaf = leaves[leaves.size() / 2];
    constexpr std::size_t entry = 12; // a leaf entry of the primary index
    // Each seed flips bit 0x02 of one byte. Leaf entry n starts at kPgEntries + 12n, so the leaf
    // must hold at least 11 entries.
    const std::pair<const char*, std::size_t> flips[] = {
        {"index-leaf-key-high-bit", leaf + kPgEntries + 10 * entry + 2},
        {"index-leaf-key-low-bit", leaf + kPgEntries + 5 * entry},
        {"index-leaf-record-id", leaf + kPgEntries + 7 * entry + 4},
        {"index-leaf-slot", leaf + kPgEntries + 9 * entry + 8},
        {"index-root-separator", root + kPgEntries + 2},
        {"index-root-child", root + kPgEntries + 12},
    };
    for (const auto& [name, at] : flips) {
        f = deep;
        f.idx[at] ^= 0x02;
        w.table(name, f, dump);
    }

    const Folder small = makeTable(smallTable(), [](Cursor& c) { fillSmall(c, 6, 0); });
    f = small;
    const std::size_t length = getAt<std::uint16_t>(f.dat, kRecordLength);
    // The third slot (index 2) plus the field offset that descriptor 3, TUTAR, records, plus 1:
    // the second byte of that record's TUTAR.
    const std::size_t amount = kHeaderSize + 4 * kDescriptorSize + 2 * length
                               + getAt<std::uint16_t>(f.dat, kHeaderSize + 3 * kDescriptorSize + kFdOffset) + 1;
    f.dat[amount] ^= 0x01;
    w.table("record-byte-changed", f,
            op(Op::First) + op(Op::Next) + arg(10) + op(Op::Locate) + arg(1) + arg(3) + txt("ayse") + op(Op::EditPost)
                + arg(2) + txt("x") + op(Op::Reopen));

    // An offset below 2^40 goes with item byte 0, 2^40 with item byte 1, and the seed name is
    // chosen from that byte.
    for (const std::uint64_t offset : {std::uint64_t(4000065000ULL), std::uint64_t(1) << 40}) {
        f = small;
        const std::size_t ring = std::size_t(getAt<std::uint64_t>(f.idx, kJnRingOffset));
        // 72 bytes: a 32-byte record header, a 16-byte item header, 8 data bytes and a 16-byte
        // digest.
        std::string record(32 + 16 + 8 + 16, '\0');
        record.replace(0, 4, "TJRC");
        // Sequence and counter are taken from the files themselves: the index's first sequence,
        // and the data file's change counter plus one.
        setAt<std::uint32_t>(record, kJrSeq, getAt<std::uint32_t>(f.idx, kJnFirstSeq));
        setAt<std::uint32_t>(record, kJrLength, std::uint32_t(record.size()));
        setAt<std::uint32_t>(record, kJrCounter, getAt<std::uint32_t>(f.dat, kChangeCounter) + 1);
        record[kJrDigestKind] = 1;
        record[32] = char(offset < (std::uint64_t(1) << 40) ? 0 : 1);
        setAt<std::uint32_t>(record, 32 + kJiLength, 8);
        setAt<std::uint64_t>(record, 32 + kJiOffset, offset);
        record.replace(48, 8, "DAMAGED!");
        // The digest covers every byte except its own last 16.
        const Digest digest = checksum128(record.data(), record.size() - 16);
        record.replace(record.size() - 16, 16, reinterpret_cast<const char*>(digest.data()), 16);
        // Written over the start of the ring, replacing as many bytes as the record is long.
        f.idx.replace(ring, record.size(), record);
        w.table(record[32] == 0 ? "journal-write-far-beyond-data-file" : "journal-write-far-beyond-index-file", f,
                walk);
    }
}

void writeSettings(Writer& w)
{
    const QByteArray fresh = fatura::defaultLayoutFile();
    auto put = [&](const std::string& name, const QByteArray& bytes) { w.put(name, bytes.toStdString()); };
    put("default", fresh);
    put("empty", {});
    // The copy matters because QByteArray::replace changes its object, and fresh must stay as it
    // is for the seeds after.
    put("lf-only", QByteArray(fresh).replace("\r\n", "\n"));
    put("cr-only", QByteArray(fresh).replace("\r\n", "\r"));
    // trimmed drops the final line end, along with any whitespace at either end.
    put("no-final-line-end", fresh.trimmed());
    put("lower-case-names", "[fature_ayar]\r\ntarih = 1|2\r\nRapor_Sayfasi=  -5 |  7  \r\n");
    put("two-sections", "[FATURE_AYAR]\r\nTARIH=1 | 2\r\n[DIGER]\r\nKDV=3 | 4\r\n[FATURE_AYAR]\r\nKDV=5 | 6\r\n");
    put("keys-before-section", "TARIH=9 | 9\r\n[FATURE_AYAR]\r\n");
    put("section-only-no-end", "[FATURE_AYAR]");
    put("duplicate-keys", "[FATURE_AYAR]\r\nM1=1 | 1\r\nM1=2 | 2\r\nM1\r\n=3\r\n");
    put("odd-values", "[FATURE_AYAR]\r\nTARIH=\r\nSAYIN1=1 | 2 | 3\r\nSAYIN2=10.5 | 10\r\nSAYIN3=+7|-0\r\n"
                      "VERGIDAIRESI=2147483647 | -2147483648\r\nVERGIHESAPNO=99999999999 | x\r\nYALNIZ=|\r\n"
                      "C1=\x01\x02 5 \x1f|\t6\r\nF1=\xdd\xfe\xf0 | \xfd\r\n");
    static const char nul[] = "[FATURE_AYAR]\r\nTARIH=1 \0| 2\r\nKDV=\0\r\n";
    // sizeof nul − 1 keeps the embedded zero bytes and drops only the terminator; building from a
    // plain char pointer would stop at the first zero.
    put("nul-in-value", QByteArray(nul, sizeof nul - 1));
    put("blank-section-name", "[ FATURE_AYAR ]\r\n  ; comment = 1\r\n\tT1 =\t 4 | 5\t\r\n[]\r\n=\r\n[");
    put("long-value",
        "[FATURE_AYAR]\r\nTARIH=" + QByteArray(3000, '7') + "\r\nKDV=" + QByteArray(2046, '1') + "  9\r\n");
    put("bracket-lines", "[FATURE_AYAR\r\n[FATURE_AYAR]x\r\nTOPLAM=1|1\r\n] = 2\r\n[x=y\r\n");
}

// Page files as the preview saves them, a few refused ones, and bodies alone (a page count of
// 2 bytes, then the body), which the target gives a sound header.
void writePageFiles(Writer& w)
{
    using fatura::report::Page;
    using fatura::report::PageLabel;
    auto put = [&](const std::string& name, const QByteArray& bytes) { w.put(name, bytes.toStdString()); };
    // Replaces the 32-byte header with a 2-byte little-endian page count, the form the page file
    // target wraps in a fresh header. The count need not match the body.
    auto bodyOf = [](const QByteArray& file, quint16 pageCount) {
        char count[2];
        qToLittleEndian(pageCount, count);
        return QByteArray(count, 2) + file.mid(32);
    };

    Page invoice;
    invoice.labels = {{1200, 150, 0, false, QStringLiteral("12.03.2025")},
                      {150, 400, 0, false, QStringLiteral("Şükrü Çağlar Ltd. Şti.\r\nİĞDIR")},
                      {1500, 2400, 400, true, QStringLiteral("1.234,50")},
                      {150, 2600, 0, false, QString()}};
    // A page with no labels at all.
    Page empty;
    empty.labels.clear();
    Page odd;
    // Sizes that are extreme but finite and positive, which the page file target's checks still
    // accept.
    odd.size = QSizeF(0.001, 1e9);
    odd.fontFamily = QString();
    odd.pointSize = 1e-300;
    odd.labels = {{-5e5, -0.0, 0, true, QStringLiteral("\u00e7\r")}, {1e300, 3, 1e-9, false, QStringLiteral("\t")}};

    Page marked;
    // U+FEFF leads both the font family and the only label.
    marked.fontFamily = QStringLiteral("\uFEFFArial");
    marked.labels = {{10, 20, 0, false, QStringLiteral("\uFEFF")}};

    const QByteArray one = fatura::report::encodePages({invoice});
    const QByteArray two = fatura::report::encodePages({invoice, empty});
    const QByteArray oddFile = fatura::report::encodePages({odd});
    put("invoice", one);
    put("two-pages", two);
    put("odd-values", oddFile);
    put("body-leading-feff", bodyOf(fatura::report::encodePages({marked}), 1));
    put("body-invoice", bodyOf(one, 1));
    put("body-two-pages", bodyOf(two, 2));
    put("body-odd-values", bodyOf(oddFile, 1));
    // A count of 3 for a body that holds two pages.
    put("body-count-too-high", bodyOf(two, 3));
    put("body-count-0", bodyOf(one, 0));
    put("body-trailing-bytes", bodyOf(one, 1) + "x");
    put("cut-short", one.left(one.size() - 5));
    put("header-only", one.left(32));
    // The text changes while the header, its digest included, stays as it was.
    put("changed-body", QByteArray(one).replace("12.03", "13.03"));
    QByteArray newer = one;
    // Byte 8 is the first byte of the version, just after the 8 magic bytes; 2 is above the 1 the
    // target's own header writes.
    newer[8] = 2;
    put("newer-version", newer);
    // Eight bytes that do not match the page file magic.
    put("not-a-page-file", "FSAYFA\n\n");
}

} // namespace

// Exits with 2 unless exactly one folder is given. The four Writers fill one subfolder each, and
// table_disk receives the seeds for the target that uses the real file path.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_FOLDER\n", argv[0]);
        return 2;
    }
    Writer tables(fs::path(argv[1]) / "table");
    writeTables(tables);
    Writer disk(fs::path(argv[1]) / "table_disk");
    writeDiskTables(disk);
    Writer settings(fs::path(argv[1]) / "settings");
    writeSettings(settings);
    Writer pageFiles(fs::path(argv[1]) / "pagefile");
    writePageFiles(pageFiles);
    std::printf("%d table inputs, %d table_disk inputs, %d settings inputs, %d page file inputs\n", tables.count(),
                disk.count(), settings.count(), pageFiles.count());
    return 0;
}
