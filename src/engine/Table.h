#pragma once
// The in-memory object of one open table, shared by every cursor of the process on it: the
// data and index files, their caches, the index trees, and the operations that change the
// table. Each changing operation runs under the table write lock and brings the caches up to
// date first. Its writes reach the files through the journal (Journal.h), so that one cut
// short, by the program or the machine stopping half-way, is either wholly made or not at all
// once the table is opened again. Opening for writing replays what the journal holds and
// rebuilds an index that does not stand for the data file as it is.
//
// INVARIANTS of reading and changing a table. The checks (EngineAssert.h) and the crash
// tests name them by number; those of the journal are J1..J8 in Journal.h.
//
//  T1  A slot or an index page is read, from the file or from the caches, only under the
//      reading lock (ReadScope) or the table write lock, and the outermost such hold brings the
//      caches up to date (refresh) before the first read. The one read without either is
//      withoutLock's walk of cached index pages, run only where both change counters, read in
//      place, are those the caches stand for. Opening reads under the write lock where it may
//      put things right, else under the reading lock; a table opened read-only or for checking
//      loads without either and refreshes at its first ReadScope.
//  T2  A change (insert, update, erase) runs wholly under the table write lock, which holds the
//      reading byte exclusively as well, so no reader of another process sees it half-made:
//      taken before the refresh that precedes the change's first read, released once its
//      writes are in place or it is abandoned. Repairs at opening run under it too. Only an
//      index this process makes or keeps in its own memory (T6) changes without it.
//  T3  A record lock is taken before the reading lock and the write lock, never inside them:
//      a cursor waiting for a record byte while it holds the reading byte would keep out a
//      writer of another process, whose write range holds that record byte, until both time
//      out.
//  T4  A post of an edit writes over a slot only for the cursor that holds the slot's record
//      lock (taken at edit, before the record is read for it), and only while the slot holds
//      the copy that cursor read (its RecordHash); a delete only while the slot is as the
//      cursor saw it. Otherwise 8708.
//  T5  The caches stand for one state of the files: a cached header, slot or page is used only
//      while both files' change counters are those it was read or written at. refresh() reads
//      the headers again and drops the caches when a counter moved; a change that fails
//      half-way drops them, so that the next operation reads again.
//  T6  An index is used for a change only while it stands for the data file: its journal's
//      counter is the data file's and it is not marked as being rebuilt. Otherwise opening for
//      writing or the next change makes it anew from the data file, written header first
//      (marked, synced), then its pages, then the checkpoint that clears the mark, so that a
//      rebuild cut short is made again. An index that cannot be written is kept in memory, and
//      the table is then read-only.
//  T7  Once opened for writing, both files are as long as their headers say: longer ones are
//      cut after any replay.
//
// ONE CHANGE (a post of an edit), locks and writes in order:
//
//   Cursor::edit   lockRecord(slot)                                   T3
//                  ReadScope { refresh; read the slot }                T1 T5
//   Cursor::post   WriteScope: lockTable (write range + reading byte)  T2
//                    refresh; beginChange: ring made or replayed,
//                    index made anew where it does not stand           T5 T6 J5
//                    read the slot again: still the copy edited?       T4
//                    slot, pages, data file header gathered            J1 J2
//                    commitChange: record to the ring [sync]; in place J3 J4 J7 J2
//                    afterwards: unlockRecord (the write range keeps it)
//                  ~WriteScope: unlockTable; on failure caches dropped T5

#include "BTree.h"
#include "Cp1254.h"
#include "Cursor.h"
#include "DataFile.h"
#include "EngineError.h"
#include "Env.h"
#include "IndexFile.h"
#include "IndexKey.h"
#include "Journal.h"
#include "LocateCache.h"
#include "Md5.h"
#include "Record.h"
#include "TableDefinition.h"
#include "TableLocks.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fatura::engine {

class Database;

class Table {
public:
    // Opens the files of folder/name (folder ends with '/'). Without a database the table is
    // opened for checking only: read-only, outside the registry and the lock file, and a
    // missing or unreadable index file is an error instead of being rebuilt. readOnly: the
    // table is only read, and nothing is written to its files (an index that has to be rebuilt
    // is kept in memory).
    static std::shared_ptr<Table> open(Env& env, std::shared_ptr<Database> database, const std::string& folder,
                                       const std::string& name, bool exclusive, bool readOnly = false);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const std::string& name() const { return name_; }
    const TableDefinition& definition() const { return definition_; }
    const RecordLayout& layout() const { return data_.layout(); }
    std::uint32_t recordLength() const { return data_.recordLength(); }
    bool readOnly() const { return readOnly_; }

    // Re-reads headers and forgets cached slots and pages when the change counter of the data
    // file header or of the index file header moved since this process last read or wrote it.
    // Callers hold the reading lock (ReadScope) or the table write lock.
    void refresh();

    // One reading operation: holds the reading lock, so that no writer of another process is
    // half-way through a change while it looks, and brings the caches up to date on entry.
    // Nests; only the outermost scope refreshes. Engine error 10241 when a writer keeps the
    // table too long. Take record locks before, never inside, and change nothing inside.
    class ReadScope {
    public:
        explicit ReadScope(Table& table);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        Table& table_;
    };
    // Runs f, a walk of the indexes that reads no record, on what this process holds of the
    // table, without the reading lock: only when that is known to be the table as it is now,
    // as both files' change counters, read in place where every process's writes show at once
    // (File::readOftenIsCurrent), are those the caches stand for, and a writer of another
    // process that is half-way has not yet moved them. f may use only cached index pages; one
    // it lacks, or an engine error, ends the try. Returns whether f ran to its end; otherwise
    // the caller runs it again under a ReadScope, so f must leave nothing behind until it ends.
    template <typename F>
    bool withoutLock(F&& f);

    TableStats stats();
    std::uint32_t recordCount();
    // The data file's change counter and record count as this process last read or wrote them.
    std::uint32_t changeCounter() const { return data_.changeCounter(); }
    std::uint32_t cachedRecordCount() const { return data_.recordCount(); }
    // Records found to match their RecordHash, by slot, so that reading one again compares its
    // bytes with those checked instead of hashing them (a record found again and again, as the
    // same search repeated finds it, costs a compare). Whether bytes of slot are such a record.
    bool knownGood(std::uint32_t slot, const unsigned char* bytes) const
    {
        const CheckedRecord& c = checked_[slot % kCheckedRecords];
        return !c.bytes.empty() && c.slot == slot && std::memcmp(c.bytes.data(), bytes, c.bytes.size()) == 0;
    }
    void noteGood(std::uint32_t slot, const unsigned char* bytes)
    {
        CheckedRecord& c = checked_[slot % kCheckedRecords];
        c.slot = slot;
        c.bytes.assign(bytes, bytes + recordLength());
    }
    // A walk found the index inconsistent (8965): the index file is marked so that the next
    // change, here or in another process, or the next opening for writing makes it anew from
    // the data file. Does nothing on a table opened read-only; never throws.
    void markIndexForRebuild() noexcept;
    // Whether the record in slot is as it was when the data file's change counter stood at
    // since: the counter has not moved, or none of the changes the journal holds since then
    // wrote into the slot. False when that cannot be told. Under a ReadScope or the write lock.
    bool slotUnchangedSince(std::uint32_t slot, std::uint32_t since);

    std::size_t indexCount() const { return trees_.size(); }
    BTree& index(std::size_t k) { return *trees_[k]; }
    const IndexKey& key(std::size_t k) const { return *keys_[k]; }
    BTree& primary() { return *trees_[0]; }
    // Whether index k is keyed on RecordID alone, and so can be asked for a RecordID.
    bool keyedOnRecordId(std::size_t k) const;
    // In such an index: whether a record has this RecordID; its entry goes to found when given.
    bool findRecordId(std::size_t k, std::int32_t recordId, RecordBytes* found = nullptr);

    // An in-use slot's L bytes (12036 when the slot is free or not the record the index
    // names); valid until the end of the current operation.
    const unsigned char* record(std::uint32_t slot, std::int32_t recordId);
    // A slot's bytes as they are, or null for a number outside the file.
    const unsigned char* peek(std::uint32_t slot);
    // Every slot in use, in slot order: f(slot, bytes). Reads large runs of slots at a time.
    template <typename F>
    void scan(F&& f);

    // The first record, in primary index order, whose fields equal those of search (a record
    // image holding the values looked for), compared as a locate compares: texts upper-cased
    // through upper when there is one, the last field by partialLength when that is set. Reads the records
    // in that order until one matches, first asking the locate cache about those it holds.
    bool findByScan(const std::vector<const FieldLayout*>& fields, const unsigned char* search,
                    const unsigned char* upper, std::size_t partialLength, RecordBytes& found);

    // The first record in primary index order as the opening read it, under the same lock as
    // the headers, for the cursor that opened the table: given once (true; entry empty for an
    // empty table), after which a cursor reads it itself (false).
    bool takeFirstAtOpening(RecordBytes& entry, RecordBytes& record);

    // Text fields the coming findByScan calls will search: the locate cache keeps them all.
    void expectLocates(const std::vector<const FieldLayout*>& fields) { locateCache_.expect(fields); }

    // record: a full slot image; the system fields and auto-increment values are filled in.
    // durable: the files are synced so that the change survives a power cut once the call
    // returns.
    void insert(RecordBytes& record, bool durable = true);
    // Writes record over its slot, which must still hold the copy whose hash is expected.
    // owner: the cursor holding the slot's record lock, which the table write lock then spares.
    // afterwards as for erase.
    bool update(const Digest& expected, RecordBytes& record, const void* owner = nullptr, bool durable = true,
                const std::function<void()>& afterwards = {});
    // What a cursor that deletes a record knows of it, to be sure that it deletes no other
    // version: the copy it read (by its hash), or, where it has not read the record, the data
    // file's change counter when it came to it; an exclusive cursor checks nothing.
    struct Seen {
        enum class Kind { Nothing, Copy, Place } kind = Kind::Nothing;
        Digest hash{};
        std::uint32_t counter = 0;
    };
    // Deletes the record in slot, which must still be as seen (8708 otherwise).
    // afterwards, when given, runs once the change is in place and still under the write lock,
    // where it may read the table as within a ReadScope; it does not run (and erase returns
    // false) when the change could not all be put in place, as the files must then be read
    // again first.
    bool erase(std::uint32_t slot, std::int32_t recordId, const Seen& seen, bool durable = true,
               const std::function<void()>& afterwards = {});

    TableLocks& locks() { return *locks_; }

    // Internal: the data and index files, for checking them.
    DataFile& dataFile() { return data_; }
    IndexFile& indexFile() { return index_; }
    const Journal& journal() const { return journal_; }

private:
    // One changing operation: the table write lock (excluding readers), the caches brought up
    // to date under it, and the caches dropped when the change fails half-way. The table must
    // be open with its trees built; to write while opening, take TableLocks::WriteLock.
    class WriteScope;

    Table(Env& env, std::string name);
    // Reads both files' headers, replaying the journal first when writable, and makes the
    // index anew when it is missing, short or does not stand for the data file.
    // repair: under the write lock, so the journal is replayed and overlong files are cut.
    void loadFiles(std::unique_ptr<File> indexFile, bool writable, bool checking, bool repair = true);
    // Opening for writing when nothing is to be put right: loads under the reading lock and
    // returns true; otherwise loads nothing, hands indexFile back and returns false.
    bool loadIfSound(std::unique_ptr<File>& indexFile);
    // Whether opening for writing has to replay the journal or make the index anew. Reads only.
    bool repairDueAtOpen(File* indexFile);
    // A new index file: with the descriptors of the index area given (the first 25088 bytes
    // of an index file), else with the primary index on RecordID alone; filled from the
    // records, in memory and then, when writable, over the file at indexPath_.
    void remakeIndexFile(std::vector<unsigned char> descriptors, std::unique_ptr<File> disk, bool writable);
    // The index made anew from the data file, after a journal the data file has gone past:
    // every record must match its hash and the header's count, or 8962 with nothing written.
    void remakeFromWholeDataFile(std::unique_ptr<File> disk);
    void reloadMemoryIndex();
    void buildTrees();
    void rebuildIndexes();
    // The start of every change, under the write lock: the journal ring is made where the
    // index file has none, and a change another process left unapplied is replayed.
    void beginChange();
    void commitChange(bool durable);
    // The RecordID a new record gets: the one after the header's last, passing over those that
    // records still hold, as after a wrap to 1 or where the header's counter has fallen behind
    // its records (a damaged file, or one made elsewhere). That is looked up where an index is
    // keyed on RecordID alone, as the primary index mostly is; elsewhere the counter is taken
    // as it stands.
    std::int32_t nextRecordId();
    // Files longer than their headers say end where the headers say.
    void cutOverlongFiles();
    // What a locate without an index looks for, and how a record is compared with it.
    struct ScanSearch {
        ScanSearch(const std::vector<const FieldLayout*>& fields, const unsigned char* search,
                   const unsigned char* upper, std::size_t partialLength);

        const std::vector<const FieldLayout*>& fields;
        const unsigned char* search;
        const unsigned char* upper; // the case mapping texts compare through; null: as they are
        std::size_t partialLength;

        // One text searched for, as in a search box: its first character rules out most records
        // at once. offset 0 when the search is not so.
        struct FirstCharacter {
            std::uint32_t offset = 0; // of the text's null flag
            unsigned char flag = 0;
            unsigned char first = 0; // upper-cased when the search ignores case
            const unsigned char* upper = nullptr;

            bool rulesOut(const unsigned char* record) const
            {
                if (offset == 0 || record[offset] != flag)
                    return false;
                const unsigned char c = record[offset + 1];
                return (upper ? upper[c] : c) != first;
            }
        };
        const FirstCharacter& firstCharacter() const { return one_; }

        bool matches(const unsigned char* record) const
        {
            return !one_.rulesOut(record) && mayMatch(record) && matchesInFull(record);
        }
        // How many leading characters of field i count.
        std::size_t limitOf(std::size_t i) const;

    private:
        // The null flag of every searched field and the first characters of every searched
        // text, compared as compareFieldValues begins: most records already differ there. False
        // only where the full comparison would fail.
        bool mayMatch(const unsigned char* record) const
        {
            for (const Probe& p : probes_) {
                const unsigned char flag = record[p.offset];
                if (p.flag == 0) {
                    if (flag != 0)
                        return false;
                    continue;
                }
                if (flag == 0)
                    return false;
                if (flag != p.flag)
                    continue;
                for (unsigned i = 0; i < p.count; ++i) {
                    unsigned char c = record[p.offset + 1 + i];
                    if (upper)
                        c = upper[c];
                    if (c != p.first[i])
                        return false;
                    if (c == 0)
                        break;
                }
            }
            return true;
        }
        bool matchesInFull(const unsigned char* record) const;

        struct Probe {
            std::uint32_t offset;   // of the field's null flag
            unsigned char flag;     // the search value's null flag
            unsigned char count;    // characters looked at first: none for a number
            unsigned char first[4]; // the search value's first characters, upper-cased as compared
        };
        std::vector<Probe> probes_;
        FirstCharacter one_;
    };
    enum class CacheAnswer { Found, Missing, ReadOn };
    using RecordRef = std::pair<std::uint32_t, std::int32_t>; // slot, RecordID

    // The phases of findByScan: what the locate cache answers, then reading on from its end.
    CacheAnswer searchLocateCache(LocateCache& cache, const ScanSearch& s, RecordBytes& found);
    bool searchOnward(LocateCache* cache, const ScanSearch& s, RecordBytes& found);
    // The phases of searchOnward's every run: where it starts, the run's entries taken, its
    // records' bytes found, the records examined.
    struct RunBytes {
        const unsigned char* inOrder;          // the run's records one after another, or
        const unsigned char* const* scattered; // each where it lies
    };
    BTree::Iterator scanStart(LocateCache* cache);
    bool takeRun(BTree& tree, BTree::Iterator& it, std::size_t run);
    RunBytes runBytesOf(bool consecutive, const FileView* front, std::uint64_t frontBytes, std::size_t shortest);
    bool examineRun(const RunBytes& bytes, const ScanSearch& s, LocateCache* cache, bool& caching, RecordBytes& found);
    // Reads the records into the run buffer: element i is where records[i] lies, not yet checked
    // (checkSlot) to hold it. Valid until the next run is read.
    const unsigned char* const* readRun(const std::vector<RecordRef>& records);

    // The locate cache follows this process's complete changes instead of being dropped; each
    // runs last in the change it follows, and never throws.
    void keepLocateCacheOnInsert(const unsigned char* record) noexcept;
    void keepLocateCacheOnUpdate(const unsigned char* record) noexcept;
    void keepLocateCacheOnErase(std::uint32_t slot, std::int32_t recordId) noexcept;
    template <typename Change>
    void keepLocateCache(const unsigned char* record, std::uint32_t slot, std::int32_t recordId,
                         Change&& change) noexcept;
    bool primaryOnRecordIdAlone() const;
    RecordBytes primaryEntryOf(const unsigned char* record, std::uint32_t slot, std::int32_t recordId) const;
    // Where a record with this primary entry stands, or would stand, among those held.
    std::size_t locateCachePosition(const unsigned char* entry) const;
    // Whether the records the cache holds reach as far as this primary entry.
    bool locateCacheReaches(const unsigned char* entry) const;
    // 12036 unless the slot image is in use and holds that record.
    void checkSlot(const unsigned char* rec, std::uint32_t slot, std::int32_t recordId) const
    {
        if (rec[format::kSlotState] != format::kSlotInUse || format::get<std::uint32_t>(rec, format::kSlotLink) != slot
            || format::get<std::int32_t>(rec, format::kSlotRecordId) != recordId)
            invalid();
    }
    void checkRequired(const unsigned char* record) const;
    void checkUnique(const unsigned char* record, std::int32_t recordId, std::uint32_t slot);
    [[noreturn]] void invalid() const;

    Env& env_;
    std::string name_;
    std::shared_ptr<Database> database_;
    // Holds an index kept in memory when none can be written; outlives the files below.
    std::unique_ptr<Env> privateEnv_;
    // Memory indexes whose making failed part-way: the index may still hold a file of one.
    std::vector<std::unique_ptr<Env>> failedEnvs_;
    std::string indexPath_;
    Share share_ = Share::Shared;
    Journal journal_;
    DataFile data_;
    IndexFile index_;
    TableDefinition definition_;
    std::vector<std::unique_ptr<IndexKey>> keys_;
    std::vector<std::unique_ptr<BTree>> trees_;
    std::unique_ptr<TableLocks> locks_;
    bool readOnly_ = false;
    bool firstAtOpening_ = false; // firstEntry_ and firstRecord_ wait for the opening cursor
    RecordBytes firstEntry_;
    RecordBytes firstRecord_;
    bool fieldsTaken_ = false; // definition_ holds the fields of the data file as last loaded
    bool rebuilt_ = false;
    struct CheckedRecord {
        std::uint32_t slot = 0;
        RecordBytes bytes;
    };
    static constexpr std::size_t kCheckedRecords = 32;
    CheckedRecord checked_[kCheckedRecords];
    bool checkWhole_ = false; // an index being remade checks the data file whole (remakeFromWholeDataFile)
    bool stale_ = false;
    bool othersWrote_ = false; // refresh() saw another's change since the last change made here
    // Moves with every change noticed from another process, or left half-done by this one.
    std::uint64_t generation_ = 0;
    // Room for the first bytes of four searched fields of 100,000 records.
    LocateCache locateCache_{8u << 20};
    std::vector<unsigned char> scanBuffer_;
    static constexpr std::uint32_t kScanBytes = 256u << 10;
    // A locate reads at most this much at a time at first: the run stays in the processor's
    // cache between the read and the look at each record, and the buffer is small enough to
    // come from the heap rather than from a mapping of its own.
    static constexpr std::uint32_t kRunBytes = 64u << 10;
    // Once a locate has read this many records it is likely to go on through much of the table,
    // and reads in longer runs, which cost less per byte.
    static constexpr std::size_t kLongScanAfter = 4096;
    static constexpr std::uint32_t kLongRunBytes = 256u << 10;
    // Records a locate's cache holds before it takes room for the rest of the table.
    static constexpr std::size_t kReserveAfter = 4096;
    // Slots closer than this in a run are read through in one read.
    static constexpr std::uint32_t kGapBytes = 8u << 10;
    struct ReadGroup {
        std::uint32_t first;
        std::uint32_t last;
        std::size_t at; // in runBuffer_
    };
    // Where a locate's runs are read to; never initialised, as every byte used is read first.
    // Aligned to kReadAlign.
    unsigned char* runBuffer(std::size_t bytes);
    static constexpr std::size_t kReadAlign = 64;
    std::unique_ptr<unsigned char[]> runBuffer_;
    std::size_t runBufferBytes_ = 0;
    std::vector<RecordRef> runRecords_;
    // Where their primary index entries lie in the index's pages: (first, count) of each leaf.
    std::vector<std::pair<const unsigned char*, std::uint32_t>> runStretches_;
    std::vector<const unsigned char*> runBytes_;
    std::vector<std::size_t> runOrder_;
    std::vector<std::size_t> runOffsets_;
    std::vector<ReadGroup> runGroups_;
};

template <typename F>
bool Table::withoutLock(F&& f)
{
    if (stale_ || !index_.attached() || !data_.file().readOftenIsCurrent() || !index_.file().readOftenIsCurrent())
        return false;
    try {
        const bool unchanged = !data_.changedOnDisk() && !index_.changedOnDisk();
        // The head just read was not read under the write lock, where a change may use it.
        index_.forgetHead();
        if (!unchanged)
            return false;
        IndexFile::CachedOnly cachedOnly(index_);
        f();
    } catch (const IndexFile::NotCached&) {
        return false;
    } catch (const EngineError&) {
        index_.forgetHead();
        return false;
    }
    return true;
}

template <typename F>
void Table::scan(F&& f)
{
    const std::uint32_t length = recordLength();
    const std::uint32_t end = data_.nextSlot();
    // Runs of slots small enough to stay in the processor's cache between the read that fills
    // the buffer and the look at each slot.
    const std::uint32_t run = std::max<std::uint32_t>(1, kScanBytes / length);
    scanBuffer_.resize(std::size_t(run) * length);
    for (std::uint32_t first = 1; first < end; first += run) {
        const std::uint32_t count = std::min(run, end - first);
        data_.readSlots(first, count, scanBuffer_.data());
        for (std::uint32_t i = 0; i < count; ++i) {
            const unsigned char* slot = scanBuffer_.data() + std::size_t(i) * length;
            if (slot[format::kSlotState] == format::kSlotDeleted)
                continue;
            if (slot[format::kSlotState] != format::kSlotInUse
                || format::get<std::uint32_t>(slot, format::kSlotLink) != first + i)
                invalid();
            f(first + i, slot);
        }
    }
}

} // namespace fatura::engine
