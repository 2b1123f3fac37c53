// Damaged table files never lose saved records quietly: a table left by a killed process whose
// journal or index file was damaged afterwards opens with every record it held, or fails with an
// engine error and is left as it was. The files are written into a real folder and opened
// through the default Env, as the program opens them.

#include "EngineTestSupport.h"

#include "Format.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <bit>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

using namespace enginetest;

namespace {

constexpr int kSaved = 10;   // records made before the last checkpoint
constexpr int kChanges = 30; // records whose journal records the killed process left

std::string nameOf(int i) { return "F" + std::to_string(1000 + i); }

// The files of a table whose process was killed after kChanges inserts since its last
// checkpoint: every change is in place, and the ring still holds their records. dataAfterFirst:
// the data file as it stood after the first of those changes.
struct KilledTable {
    std::string dat;
    std::string idx;
    std::string dataAfterFirst;
    QStringList names;
};

const KilledTable& killedTable()
{
    static const KilledTable killed = [] {
        KilledTable k;
        MemTable t(indexedDefinition());
        OpenOptions options;
        options.sync = false;
        {
            Cursor c;
            t.open(c, options);
            for (int i = 0; i < kSaved; ++i)
                t.add(c, nameOf(i), "saved", 100.25 + i);
        }
        Cursor c;
        t.open(c, options);
        for (int i = kSaved; i < kSaved + kChanges; ++i) {
            t.add(c, nameOf(i), "journal", 465.28 + i);
            if (i == kSaved)
                k.dataAfterFirst = t.datBytes();
        }
        k.dat = t.datBytes();
        k.idx = t.idxBytes();
        for (int i = 0; i < kSaved + kChanges; ++i)
            k.names << QString::fromStdString(nameOf(i));
        return k;
    }();
    return killed;
}

// Offsets in the index file of the ring's records, in order.
std::vector<std::size_t> journalRecords(const std::string& idx)
{
    std::vector<std::size_t> at;
    std::size_t p = std::size_t(readAt<std::uint64_t>(idx, format::kJnRingOffset));
    while (p + 32 <= idx.size() && idx.compare(p, 4, "TJRC") == 0) {
        at.push_back(p);
        p += readAt<std::uint32_t>(idx, p + format::kJrLength);
    }
    return at;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

enum class Outcome { AllRecords, EngineError };

constexpr int kInvoices = 3600;

// A table of kInvoices records whose primary index (on RecordID) is two levels deep, its files'
// bytes.
struct BigTable {
    std::string dat;
    std::string idx;
};

const BigTable& bigTable()
{
    static const BigTable big = [] {
        MemTable t(indexedDefinition());
        OpenOptions options;
        options.sync = false;
        {
            Cursor c;
            t.open(c, options);
            for (int i = 0; i < kInvoices; ++i)
                t.add(c, nameOf(i), "invoice", 465.28);
        }
        return BigTable{t.datBytes(), t.idxBytes()};
    }();
    return big;
}

// Offsets of the pages of index 0 of the given kind.
std::vector<std::size_t> pagesOf(const BigTable& big, std::uint8_t kind)
{
    const auto pageSize = readAt<std::uint32_t>(big.dat, format::kPageSize);
    std::vector<std::size_t> pages;
    for (std::size_t at = format::kPagesOffset; at + pageSize <= big.idx.size(); at += pageSize) {
        if (std::uint8_t(big.idx[at]) == kind && big.idx[at + 1] == 0 && readAt<std::uint16_t>(big.idx, at + 2) > 0)
            pages.push_back(at);
    }
    return pages;
}

// What walking the table gave: the records seen, and the engine error that ended it (0: none).
struct Walk {
    int records = 0;
    unsigned error = 0;
};

// Walks every way a program does, each bounded far beyond any sound answer so that a walk
// that would never end shows as one that went too far.
std::vector<Walk> walkEveryWay(Cursor& c)
{
    constexpr int kTooFar = 3 * kInvoices;
    std::vector<Walk> walks;
    const auto run = [&](const std::function<int()>& walk) {
        Walk w;
        w.error = engineErrorOf([&] { w.records = walk(); });
        walks.push_back(w);
    };
    // The dump: every field of every record, in order.
    run([&] {
        int n = 0;
        c.first();
        for (bool more = c.hasCurrent(); more && n < kTooFar; more = c.next()) {
            c.getText("AD");
            c.getNumber("TUTAR");
            ++n;
        }
        return n;
    });
    run([&] {
        int n = 0;
        c.last();
        for (bool more = c.hasCurrent(); more && n < kTooFar; more = c.prior())
            ++n;
        return n;
    });
    // The find dialog's list goes by position.
    run([&] {
        c.first();
        int n = c.hasCurrent() ? 1 : 0;
        for (int step = 0; step < kTooFar / 100; ++step) {
            const int moved = c.moveBy(100);
            n += moved;
            if (moved < 100)
                break;
        }
        return n;
    });
    return walks;
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

class DamageTest : public QObject {
    Q_OBJECT

private slots:
    void killedTableWithDamagedJournal_data();
    void killedTableWithDamagedJournal();
    void flippedBitInIndexPage_data();
    void flippedBitInIndexPage();
    void searchThroughDamagedRoot_data();
    void searchThroughDamagedRoot();
    void changedByteInRecord_data();
    void changedByteInRecord();
    void journalRecordBeyondTheFiles_data();
    void journalRecordBeyondTheFiles();
};

void DamageTest::killedTableWithDamagedJournal_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<unsigned>("code");
    // Undamaged: the rows below differ from these by the damage alone.
    QTest::newRow("no damage") << "none" << Outcome::AllRecords << 0u;
    QTest::newRow("no damage, data file left after the first change") << "data behind" << Outcome::AllRecords << 0u;
    // The data file holds every change: the index is made anew from it.
    QTest::newRow("one flipped bit in journal record 2 of 30") << "flip record 2" << Outcome::AllRecords << 0u;
    QTest::newRow("one flipped bit in the last journal record") << "flip last record" << Outcome::AllRecords << 0u;
    QTest::newRow("length of journal record 2 damaged") << "length record 2" << Outcome::AllRecords << 0u;
    QTest::newRow("index file cut inside the ring") << "cut ring" << Outcome::AllRecords << 0u;
    QTest::newRow("ring header pointing outside the file, digest right") << "ring outside" << Outcome::AllRecords << 0u;
    QTest::newRow("ring header damaged") << "ring header" << Outcome::EngineError << errc::HeaderCorrupt;
    // The data file does not hold the changes after the damage, or is not whole itself.
    QTest::newRow("flipped bit in record 2, data file left after the first change")
        << "flip record 2, data behind" << Outcome::EngineError << errc::JournalCorrupt;
    QTest::newRow("flipped bit in record 2, a record of the data file damaged")
        << "flip record 2, damaged slot" << Outcome::EngineError << errc::JournalCorrupt;
    QTest::newRow("flipped bit in record 2, record count off")
        << "flip record 2, count off" << Outcome::EngineError << errc::JournalCorrupt;
}

// The killed process's saves all returned: the opening must show every one of them or fail.
// Guards J3 (only the whole run of records counts), J5 (replay only forward; the index made
// anew from a data file that is ahead; 8962 where changes after damage are missing; damaged
// header fields refused) and T6.
void DamageTest::killedTableWithDamagedJournal()
{
    QFETCH(QString, damage);
    QFETCH(Outcome, outcome);
    QFETCH(unsigned, code);
    const KilledTable& killed = killedTable();
    std::string dat = killed.dat;
    std::string idx = killed.idx;
    const std::vector<std::size_t> records = journalRecords(idx);
    QCOMPARE(int(records.size()), kChanges);
    const auto recordLength = readAt<std::uint16_t>(dat, format::kRecordLength);
    const std::size_t firstSlot = format::kHeaderSize + 4 * format::kDescriptorSize;

    if (damage.contains("data behind"))
        dat = killed.dataAfterFirst;
    if (damage.startsWith("flip record 2"))
        idx[records[1] + 40] = char(idx[records[1] + 40] ^ 0x04);
    if (damage == "flip last record")
        idx[records.back() + 60] = char(idx[records.back() + 60] ^ 0x10);
    if (damage == "length record 2")
        writeAt<std::uint32_t>(idx, records[1] + format::kJrLength, 0x30000u);
    if (damage == "cut ring")
        idx.resize(records[kChanges / 2] + 100);
    if (damage.startsWith("ring")) {
        writeAt<std::uint64_t>(idx, format::kJnRingOffset, idx.size() + std::size_t{4096} * 16);
        if (damage == "ring outside") {
            const QByteArray md5 = QCryptographicHash::hash(QByteArray(idx.data() + format::kJnMagic,
                                                                       format::kJnDigest - format::kJnMagic),
                                                            QCryptographicHash::Md5);
            idx.replace(format::kJnDigest, 16, md5.constData(), 16);
        }
    }
    if (damage.contains("damaged slot")) {
        // The amount of the fifth record becomes a neighbouring double.
        const auto flag = readAt<std::uint16_t>(dat,
                                                format::kHeaderSize + 3 * format::kDescriptorSize + format::kFdOffset);
        const std::size_t amount = firstSlot + 4 * std::size_t{recordLength} + flag + 1;
        dat[amount] = char(dat[amount] ^ 0x01);
    }
    if (damage.contains("count off"))
        writeAt<std::uint32_t>(dat, format::kRecordCount, readAt<std::uint32_t>(dat, format::kRecordCount) - 3);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    writeFile(folder + "fatura.dat", dat);
    writeFile(folder + "fatura.idx", idx);

    // The check tells damage from a journal that is only waiting to be replayed, and writes
    // nothing.
    const bool damaged = damage != "none" && damage != "data behind";
    QCOMPARE(verifyTable(folder, "fatura").empty(), !damaged);
    QVERIFY(readFile(folder + "fatura.idx") == idx);

    Cursor c;
    const unsigned error = engineErrorOf([&] { c.open(folder, "fatura"); });
    if (outcome == Outcome::EngineError) {
        QCOMPARE(error, code);
        QVERIFY(!c.isOpen());
        // Left for salvage as it was.
        QVERIFY(readFile(folder + "fatura.dat") == dat);
        QVERIFY(readFile(folder + "fatura.idx") == idx);
        return;
    }
    QCOMPARE(error, 0u);
    QCOMPARE(c.recordCount(), unsigned(kSaved + kChanges));
    QCOMPARE(browse(c), killed.names);
    QVERIFY(c.locate("AD", nameOf(kSaved + kChanges - 1), true, false));
    QCOMPARE(c.getNumber("TUTAR"), 465.28 + kSaved + kChanges - 1);
    c.close();
    const std::vector<std::string> problems = verifyTable(folder, "fatura");
    QVERIFY2(problems.empty(), problems.empty() ? "" : problems.front().c_str());
}

void DamageTest::flippedBitInIndexPage_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("offset"); // in the page; -1 for a random one
    QTest::addColumn<int>("bit");
    QTest::addColumn<int>("seed");
    // Entries of the primary index: key (RecordID), RecordID, slot, 12 bytes each from 8 on.
    QTest::newRow("key of a leaf entry, high bit") << 1 << 8 + 100 * 12 + 2 << 0 << 0;
    QTest::newRow("key of a leaf entry, low bit") << 1 << 8 + 40 * 12 << 3 << 0;
    QTest::newRow("RecordID of a leaf entry") << 1 << 8 + 7 * 12 + 4 << 1 << 0;
    QTest::newRow("slot of a leaf entry") << 1 << 8 + 9 * 12 + 8 << 2 << 0;
    QTest::newRow("entry count of a leaf") << 1 << 2 << 0 << 0;
    QTest::newRow("first child of the root") << 2 << 4 << 0 << 0;
    QTest::newRow("separator key in the root") << 2 << 8 + 2 << 1 << 0;
    QTest::newRow("child link in the root") << 2 << 8 + 12 << 1 << 0;
    for (int seed = 1; seed <= 12; ++seed)
        QTest::addRow("random bit in a leaf, seed %d", seed) << 1 << -1 << -1 << seed;
}

// One flipped bit anywhere in the index pages: every walk ends, giving each record at most
// once, or with an engine error; the next opening for writing finds the index sound again.
// Guards T6 (an index found out of order is marked and made anew).
void DamageTest::flippedBitInIndexPage()
{
    QFETCH(int, kind);
    QFETCH(int, offset);
    QFETCH(int, bit);
    QFETCH(int, seed);
    const BigTable& big = bigTable();
    const std::vector<std::size_t> pages = pagesOf(big, std::uint8_t(kind));
    QVERIFY(!pages.empty());
    std::string idx = big.idx;
    std::size_t at = pages[pages.size() / 2] + std::size_t(offset);
    if (offset < 0) {
        std::mt19937 pick{std::uint32_t(seed)};
        const std::size_t page = pages[pick() % pages.size()];
        const auto count = readAt<std::uint16_t>(idx, page + format::kPgCount);
        at = page + format::kPgEntries + pick() % (std::size_t(count) * 12);
        bit = int(pick() % 8);
    }
    idx[at] = char(idx[at] ^ (1 << bit));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    writeFile(folder + "fatura.dat", big.dat);
    writeFile(folder + "fatura.idx", idx);

    bool corrupt = false;
    {
        Cursor c;
        const unsigned error = engineErrorOf([&] { c.open(folder, "fatura"); });
        QVERIFY2(error == 0 || error == errc::IndexCorrupt || error == errc::NotValid,
                 qPrintable(QString::number(error)));
        if (error == 0) {
            for (const Walk& w : walkEveryWay(c)) {
                QVERIFY2(w.error != 0 || w.records == kInvoices,
                         qPrintable(QString("walk gave %1 records and no error").arg(w.records)));
                QVERIFY2(w.error == 0 || w.error == errc::IndexCorrupt || w.error == errc::NotValid,
                         qPrintable(QString::number(w.error)));
                corrupt = corrupt || w.error == errc::IndexCorrupt;
            }
        }
    }
    if (!corrupt)
        return;
    // The walk that found the index inconsistent had it made anew.
    Cursor c;
    c.open(folder, "fatura");
    for (const Walk& w : walkEveryWay(c)) {
        QCOMPARE(w.error, 0u);
        QCOMPARE(w.records, kInvoices);
    }
    c.close();
    QVERIFY(verifyTable(folder, "fatura").empty());
}

void DamageTest::searchThroughDamagedRoot_data()
{
    QTest::addColumn<int>("separator"); // of the root; -1 for the middle one
    QTest::addColumn<QString>("flip");  // which bit of its key
    QTest::addColumn<int>("field");     // 0: the key, 4: the entry's RecordID (the same number)
    QTest::newRow("key of the middle separator made far larger") << -1 << "bit 30" << 0;
    QTest::newRow("key of the middle separator made far smaller") << -1 << "highest set" << 0;
    QTest::newRow("RecordID of the middle separator made far larger") << -1 << "bit 30" << 4;
    QTest::newRow("RecordID of the middle separator made negative") << -1 << "sign" << 4;
    QTest::newRow("RecordID of the middle separator made far smaller") << -1 << "highest set" << 4;
    QTest::newRow("RecordID of the middle separator a little lower") << -1 << "lowest set" << 4;
    QTest::newRow("RecordID of the first separator made far larger") << 0 << "bit 30" << 4;
    QTest::newRow("RecordID of the second separator made far smaller") << 1 << "highest set" << 4;
    QTest::newRow("RecordID of the last separator made far smaller") << 1000 << "highest set" << 4;
}

// A search by RecordID reads the root's separators only where it looks: whatever one flipped
// bit in them does, every record is found where it is, or the search gives an engine error;
// never "not there" for a record the table holds. Guards T6, as above.
void DamageTest::searchThroughDamagedRoot()
{
    QFETCH(int, separator);
    QFETCH(QString, flip);
    QFETCH(int, field);
    const BigTable& big = bigTable();
    const std::vector<std::size_t> roots = pagesOf(big, format::kPageInterior);
    QCOMPARE(roots.size(), std::size_t(1));
    std::string idx = big.idx;
    const auto count = readAt<std::uint16_t>(idx, roots[0] + format::kPgCount);
    QVERIFY(count >= 3);
    const std::size_t which = separator < 0 ? count / 2u : std::min<std::size_t>(std::size_t(separator), count - 1u);
    // A separator is an entry (key, RecordID, slot) and a child page number.
    const std::size_t at = roots[0] + format::kPgEntries + which * (12 + 4) + std::size_t(field);
    const auto key = readAt<std::uint32_t>(idx, at);
    QVERIFY(key > 1);
    std::uint32_t mask = 1u << 30;
    if (flip == "sign")
        mask = 1u << 31;
    else if (flip == "highest set")
        mask = std::bit_floor(key);
    else if (flip == "lowest set")
        mask = key & (~key + 1u);
    const std::uint32_t damaged = key ^ mask;
    std::memcpy(idx.data() + at, &damaged, sizeof damaged);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    writeFile(folder + "fatura.dat", big.dat);
    writeFile(folder + "fatura.idx", idx);
    OpenOptions readOnly;
    readOnly.readOnly = true;
    Cursor c;
    c.open(folder, "fatura", readOnly);
    int found = 0;
    int failed = 0;
    for (std::int32_t id = 1; id <= kInvoices; ++id) {
        bool there = false;
        const unsigned error = engineErrorOf([&] { there = c.gotoRecordId(id); });
        if (error != 0) {
            QVERIFY2(error == errc::IndexCorrupt, qPrintable(QString::number(error)));
            ++failed;
            continue;
        }
        QVERIFY2(there, qPrintable(QString("record %1 not found and no error").arg(id)));
        QCOMPARE(c.currentRecordId(), id);
        ++found;
    }
    QCOMPARE(found + failed, kInvoices);
}

enum class Reach { Open, Next, Locate, GotoRecordId, Edit, ReadOnlyWalk };
Q_DECLARE_METATYPE(Reach)

void DamageTest::changedByteInRecord_data()
{
    QTest::addColumn<Reach>("reach");
    QTest::addColumn<int>("slot");
    QTest::newRow("first record, read after opening") << Reach::Open << 1;
    QTest::newRow("third record, reached by next") << Reach::Next << 3;
    QTest::newRow("third record, found by locate") << Reach::Locate << 3;
    QTest::newRow("third record, gone to by RecordID") << Reach::GotoRecordId << 3;
    QTest::newRow("third record, edited") << Reach::Edit << 3;
    QTest::newRow("third record, read-only walk as a dump") << Reach::ReadOnlyWalk << 3;
}

// An amount of 465,28 with one changed byte reads back as another number; the record is
// refused with an error naming its slot when it is read, and the others read as before.
// Guards no numbered invariant: the RecordHash check of every record read (8963).
void DamageTest::changedByteInRecord()
{
    QFETCH(Reach, reach);
    QFETCH(int, slot);
    MemTable t;
    {
        Cursor c;
        t.open(c);
        for (int i = 1; i <= 5; ++i)
            t.add(c, "R" + std::to_string(i), "note", 465.28);
    }
    std::string dat = t.datBytes();
    const auto recordLength = readAt<std::uint16_t>(dat, format::kRecordLength);
    const auto flag = readAt<std::uint16_t>(dat, format::kHeaderSize + 3 * format::kDescriptorSize + format::kFdOffset);
    const std::size_t amount = format::kHeaderSize + 4 * format::kDescriptorSize + std::size_t(slot - 1) * recordLength
                               + flag + 1;
    QCOMPARE(readAt<double>(dat, amount), 465.28);
    dat[amount] = char(dat[amount] ^ 0x01);
    QVERIFY(readAt<double>(dat, amount) != 465.28);
    t.env.setContents(t.dat(), dat);

    Cursor c;
    OpenOptions options;
    options.readOnly = reach == Reach::ReadOnlyWalk;
    t.open(c, options);
    const std::string name = "R" + std::to_string(slot);
    std::function<void()> read = [&] { c.getNumber("TUTAR"); };
    switch (reach) {
    case Reach::Open: break;
    case Reach::Next:
    case Reach::ReadOnlyWalk:
        for (int i = 1; i < slot; ++i) {
            QCOMPARE(c.getNumber("TUTAR"), 465.28);
            QVERIFY(c.next());
        }
        break;
    case Reach::Locate: QVERIFY(c.locate("AD", name, false, false)); break;
    case Reach::GotoRecordId: QVERIFY(c.gotoRecordId(slot)); break;
    case Reach::Edit:
        QVERIFY(c.locate("AD", name, false, false));
        read = [&] { c.edit(); };
        break;
    }
    try {
        read();
        QFAIL("the damaged record was read as good");
    } catch (const EngineError& e) {
        QCOMPARE(e.code(), errc::RecordCorrupt);
        QCOMPARE(QString::fromUtf8(e.what()),
                 QString("TESKAV Engine Error # 8963 Record in slot %1 of the table 'fatura' is corrupt").arg(slot));
    }
    QCOMPARE(c.state(), CursorState::Browse);
    // Once per record read: the field read again fails again, and the program goes on with
    // the other records.
    QCOMPARE(engineErrorOf([&] { c.getText("AD"); }), errc::RecordCorrupt);
    QVERIFY(c.locate("AD", "R5", false, false));
    QCOMPARE(c.getNumber("TUTAR"), 465.28);
    if (reach == Reach::Edit) {
        // The lock of the refused edit was let go: another record can be edited and posted.
        c.edit();
        c.setText("NOT", "changed");
        c.post();
        QCOMPARE(c.getText("NOT"), std::string("changed"));
    }
}

void DamageTest::journalRecordBeyondTheFiles_data()
{
    QTest::addColumn<int>("file");
    QTest::addColumn<quint64>("offset");
    QTest::newRow("8 bytes at 4,000,065,000 of the data file") << 0 << quint64(4000065000ULL);
    QTest::newRow("8 bytes at 2^40 of the index file") << 1 << quint64(1ULL << 40);
    QTest::newRow("8 bytes just past what the ring could add to the data file") << 0 << quint64(0);
}

// A journal record with a right digest whose write lies beyond what the files and the ring can
// come to is damage: the check reports it without replaying it (in memory, so without a
// memory grab of gigabytes), and opening replays nothing of it. Guards J3 (a record counts
// only whole and inside the ring, its writes inside what the files can come to) and J8 (the
// check recovers a private copy).
void DamageTest::journalRecordBeyondTheFiles()
{
    QFETCH(int, file);
    QFETCH(quint64, offset);
    MemTable t;
    {
        Cursor c;
        t.open(c);
        t.add(c, "A", "note", 465.28);
    }
    const std::string dat = t.datBytes();
    std::string idx = t.idxBytes();
    const auto ring = std::size_t(readAt<std::uint64_t>(idx, format::kJnRingOffset));
    const auto ringBytes = readAt<std::uint32_t>(idx, format::kJnRingBytes);
    if (offset == 0)
        offset = dat.size() + ringBytes + 8;
    // A record of one write of 8 bytes, its digest made with MD5 as earlier versions did.
    std::string record(32 + 16 + 8 + 16, '\0');
    record.replace(0, 4, "TJRC");
    writeAt<std::uint32_t>(record, format::kJrSeq, readAt<std::uint32_t>(idx, format::kJnFirstSeq));
    writeAt<std::uint32_t>(record, format::kJrLength, std::uint32_t(record.size()));
    writeAt<std::uint32_t>(record, format::kJrCounter, readAt<std::uint32_t>(dat, format::kChangeCounter) + 1);
    record[32] = char(file);
    writeAt<std::uint32_t>(record, 32 + format::kJiLength, 8);
    writeAt<std::uint64_t>(record, 32 + format::kJiOffset, offset);
    record.replace(48, 8, "DAMAGED!");
    const QByteArray md5 = QCryptographicHash::hash(QByteArray(record.data(), qsizetype(record.size() - 16)),
                                                    QCryptographicHash::Md5);
    record.replace(record.size() - 16, 16, md5.constData(), 16);
    idx.replace(ring, record.size(), record);
    t.env.setContents(t.idx(), idx);

    const std::vector<std::string> faults = verifyTable(kFolder, t.name, &t.env);
    QVERIFY(!faults.empty());
    QCOMPARE(t.idxBytes(), idx);
    QCOMPARE(t.datBytes(), dat);

    Cursor c;
    t.open(c);
    QCOMPARE(browse(c), QStringList{"A"});
    QCOMPARE(c.getNumber("TUTAR"), 465.28);
    c.close();
    QCOMPARE(t.datBytes().size(), dat.size());
    QVERIFY(t.idxBytes().size() <= idx.size());
    QVERIFY(verifyTable(kFolder, t.name, &t.env).empty());
}

QTEST_GUILESS_MAIN(DamageTest)
#include "tst_engine_damage.moc"
