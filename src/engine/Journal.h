#pragma once
// The journal that makes every change of a table atomic and, when asked, durable.
//
// A change (insert, post of an edit, delete) first gathers all the bytes it would write to the
// data file and the index file. They go as one record into the journal ring, a run of pages of
// the index file that no index uses, and only then to their places in the two files. A change
// cut short before its record is whole left the files untouched; one cut short after it is
// replayed from the record the next time the table is opened for writing. With syncing, the
// record is synced once written (its own range where the header fields and the records before
// it are known to be on the disk, else the whole index file), so a change that returned
// survives a power cut as well: the writes in place need no sync of their own until the ring
// is full, when a checkpoint syncs both files and starts the ring again. Layout of the ring and
// of its header fields: Format.h.
//
// INVARIANTS. The checks (EngineAssert.h) and the crash tests name them by number.
//
//  J1  A change reaches the files only through its record: while the journal gathers, every
//      write of the data file and of the index pages goes into the record, and nothing of the
//      change is written in place before the record is whole in the ring. Written directly,
//      as they change no record: a new ring with its header fields, the header fields at a
//      checkpoint or when the index is marked for a rebuild, an index made anew (Table.h T6).
//  J2  A record's writes go in place in the order gathered, except the data file's header,
//      which goes last: its change counter says that a change is in place only once it all is.
//      A replay keeps the same order.
//  J3  The ring holds, from its start and back to back, the whole records numbered firstSeq,
//      firstSeq + 1, ... (firstSeq from the header fields), each a multiple of 8 bytes long and
//      inside the ring. A new record goes at the end of that run with the next number; one that
//      does not fit there makes a checkpoint first. The ring never wraps.
//  J4  Each record carries the data file's change counter as its change leaves it: one more
//      than the record before it or, for the first after a checkpoint, than the checkpoint's
//      stamp. The data file's counter so names the last record the data file holds.
//  J5  Numbers only move forward. A checkpoint starts the run again at the number after its
//      last record, a new ring one further on, so no record of an earlier run or ring passes
//      for one of the current. Recovery replays only from the record the data file's counter
//      names on (the stamp: all of them) and writes back no data file header older than the
//      one on disk; a data file whose counter is none of them is ahead of the ring, and the
//      index is made anew from it (it must check whole), but where whole records the data file
//      lacks follow a damaged part of the ring, nothing is written and 8962 is reported. Header
//      fields that do not match their digest are not trusted either: 8961, nothing written.
//  J6  The ring is emptied (header fields rewritten with the next number, the data file's
//      counter as stamp) only once the files hold what it recorded as firmly as promised: a
//      checkpoint syncs both files first when any record since the last one was durable, and
//      a recovery syncs what it replayed before emptying the ring.
//  J7  A durable record is synced before its writes go in place: by its own range where the
//      header fields and every record before it are known to be on the disk, else by a sync of
//      the whole index file.
//  J8  Reading the ring or its header fields (load, begin, recover's scan, untouchedSince) runs
//      under the reading lock or the table write lock, but for the loading of a table opened
//      read-only or for checking (Table.h T1); writing them, under the table write lock
//      (T2). Only a private copy in memory (the check of a pending replay) is recovered
//      without a lock.
//
// ONE CHANGE, in time (locks and caches: Table.h):
//
//   begin       header fields read again; the run's end found anew when they or the table moved
//     | add ...   writes gathered in memory; the files untouched                         J1
//     v
//   commit      ring full? checkpoint: [sync both if a durable record] header fields     J6
//     |         record at the run's end, number and counter stamped                      J3 J4
//     |         durable? sync: its own range, or the whole index file                    J7
//     |       -- from here the change is made: a failure below is mended by a replay --
//     v         writes in place, the data file's header last; no sync                    J2
//   (next change, or the next opening: replay whatever a crash left half in place)       J5

#include "Env.h"
#include "Format.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fatura::engine {

enum class TableFile : std::uint8_t { Data = 0, Index = 1 };

class Journal {
public:
    explicit Journal(std::string table) : table_(std::move(table)) {}

    // What recover found.
    enum class Recovery {
        Nothing,  // no records to replay, or not an index file (left to the checks of loading)
        Replayed, // the records were put in place and the ring emptied
        // The data file holds a change the ring's whole records do not reach (the ring was
        // damaged or cut after its records were put in place, or the data file was changed
        // without it): nothing was written, and the index must be made anew from the data
        // file, which must be checked whole first.
        DataAhead,
    };
    // Replays into the files the records the ring holds after its last checkpoint, then
    // checkpoints, before either file is loaded (a replay may be what makes the data file as
    // long as its header says). Recovery only ever moves the table forward: the records are
    // replayed only when the data file's change counter is the checkpoint's or one of theirs,
    // and a header older than the data file's is not written back. Engine error 8961 when the
    // journal header fields are damaged; 8962, with nothing written, when a damaged or missing
    // part of the ring is followed by records the data file does not hold yet.
    static Recovery recover(File& data, File& index, const std::string& table);

    // Reads the journal header fields of a loaded index file and finds the end of the ring's
    // records. Reads only.
    void load(File& index);
    // No ring, as in a table made elsewhere or an index kept in memory.
    void reset();

    bool present() const { return fields_.present; }
    std::uint64_t ringOffset() const { return fields_.offset; }
    std::uint32_t ringBytes() const { return fields_.bytes; }
    // The last rebuild of the index did not finish.
    bool rebuilding() const { return fields_.rebuilding; }
    // The data file's change counter the index and the ring stand for; any other value in the
    // data file means the index was not written with it.
    std::uint32_t expectedDataCounter() const { return lastCounter_; }

    // The header fields of a new ring at offset (ringBytes long) in header, a 512-byte index
    // header image; the ring starts empty and stands for the data counter given.
    void install(unsigned char* header, std::uint64_t offset, std::uint32_t ringBytes, std::uint32_t dataCounter,
                 bool rebuilding);
    // The ring size for a table of this record length, index count and page size: room for the
    // largest change many times over, a whole number of pages.
    static std::uint32_t ringBytesFor(std::uint32_t recordLength, std::size_t indexes, std::uint32_t pageSize);

    // Gathering the writes of one change. Reads the header fields again first, as another
    // process may have checkpointed or appended since; othersWrote: the table is known to have
    // been changed by someone else since this object last looked. headSeen: the file's first
    // format::kJnEnd bytes when just read under the same write lock, to spare reading them.
    void begin(File& index, bool othersWrote, const unsigned char* headSeen = nullptr);
    bool gathering() const { return gathering_; }
    void add(TableFile file, std::uint64_t offset, const void* bytes, std::size_t n);
    void abandon();
    // Writes the record (syncing the index file when durable), then the gathered writes to
    // their places. dataCounter: the data file's change counter once the change is made.
    // Returns false when the change is in the journal but could not all be put in place.
    bool commit(File& data, File& index, std::uint32_t dataCounter, bool durable);
    // Syncs both files when a record since the last checkpoint was written durably (or
    // always, with forceSync), and empties the ring; ends a rebuild.
    void checkpoint(File& data, File& index, bool forceSync = false);
    // Marks the index for making anew, as a walk found it inconsistent: the next change or the
    // next opening for writing does so. Under the table write lock, with a ring present.
    void markRebuilding(File& index);
    // Records since the last checkpoint: a closing table checkpoints when there are any.
    bool empty() const { return position_ == 0; }

    // Whether the changes the ring of this index file holds after the data file's change
    // counter stood at `since` wrote nothing into [offset, offset + n) of the data file, and
    // end at the counter `now`. False also when that cannot be told: no ring, or a checkpoint
    // since. Reads the index file; call under the reading or the write lock.
    static bool untouchedSince(File& index, std::uint32_t since, std::uint32_t now, std::uint64_t offset,
                               std::uint64_t n);

private:
    struct Scan {
        std::uint64_t end = 0;
        std::uint32_t nextSeq = 0;
        std::uint32_t lastCounter = 0;
        std::size_t records = 0;
    };
    // How far a record's writes may reach: past the files' ends by no more than the ring holds.
    struct Reach {
        std::uint64_t data = 0;
        std::uint64_t index = 0;
    };
    // The largest files the engine makes, for a scan that does not know the files' lengths.
    static Reach anyReach();
    struct Fields {
        bool present = false;
        std::uint64_t offset = 0;
        std::uint32_t bytes = 0;
        std::uint32_t firstSeq = 0;
        std::uint32_t stamp = 0;
        bool rebuilding = false;
    };
    // The header fields from a 512-byte index header image; false when damaged.
    static bool decode(const unsigned char* header, Fields& fields);
    static void encode(const Fields& fields, unsigned char* header);
    // Walks the whole records after the checkpoint, calling apply for each when given.
    static Scan scan(File& index, const Fields& fields, File* replayData, File* replayIndex, const std::string& table);
    // The same, calling visit(record) for each whole record.
    static Scan scan(File& index, const Fields& fields,
                     const std::function<void(const std::vector<unsigned char>&)>& visit,
                     const Reach& reach = anyReach());
    // writeDataHeader false: the record's write of the data file header is left out, as the
    // file already holds a later one.
    static void apply(const std::vector<unsigned char>& record, File& data, File& index, const std::string& table,
                      bool writeDataHeader = true);
    void writeFields(File& index);
    // The header field bytes as last read or written, to notice cheaply that another process
    // changed them.
    void remember(const unsigned char* header);
    [[noreturn]] void writeFailed() const;

    std::string table_;
    Fields fields_;
    unsigned char fieldBytes_[format::kJnEnd - format::kJnMagic] = {};
    bool fieldsKnown_ = false;
    std::uint64_t position_ = 0; // where the next record goes, from the ring's start
    std::uint32_t nextSeq_ = 1;
    std::uint32_t lastCounter_ = 0;
    bool durableSinceCheckpoint_ = false;
    // What a replay after a power cut needs that is known to be on the disk: the header fields
    // as they stand, and the ring's records up to durableEnd_. A durable record that follows
    // them is synced by its own range; any other syncs the whole index file.
    bool fieldsDurable_ = false;
    std::uint64_t durableEnd_ = 0;

    bool gathering_ = false;
    std::vector<unsigned char> record_; // the record being gathered, from its header on
    std::size_t items_ = 0;
};

} // namespace fatura::engine
