/*
 * Checks a table's data and index files for consistency and returns the faults found as English
 * texts. verifyTable opens the table and holds a read scope so that one state is checked. When the
 * journal holds changes, it first replays them on in-memory copies, so the check sees the table as
 * its next opening for writing will make it. Checker then runs its passes in a fixed order: data
 * file length, every slot, the free slot chain, then the index file, whose B-trees are walked and
 * compared entry by entry with what the records call for. A page-owner vector shared by the index
 * passes catches pages used twice or by nothing.
 */
#include "TableTools.h"

#include "Cp1254.h"
#include "EngineError.h"
#include "FileIo.h"
#include "MemEnv.h"
#include "Names.h"
#include "Table.h"

#include <algorithm>
#include <set>

namespace fatura::engine {

using namespace format;

namespace {

// Enough to see what is wrong; a thoroughly damaged file would otherwise give one fault per byte.
constexpr std::size_t kMaxFaults = 1000;
// Bounds walk's recursion; a tree that reaches this depth is reported instead of descended
// further.
constexpr int kMaxDepth = 24;

// The passes share state through the members: checkSlots fills deleted_ for checkFreeChain and
// expected_ for checkTree, and the index passes claim pages in owner_.
class Checker {
public:
    Checker(Table& table, std::vector<std::string>& faults) : table_(table), faults_(faults) {}

    // The order is needed: checkFreeChain and checkIndexFile read what checkSlots collected, so
    // running them earlier would report every deleted slot and every index entry as a fault.
    void run()
    {
        checkDataFileLength();
        checkSlots();
        checkFreeChain();
        checkIndexFile();
    }

private:
    // Texts beyond kMaxFaults are dropped without notice, but the checks still run to the end.
    void fault(std::string text)
    {
        if (faults_.size() < kMaxFaults)
            faults_.push_back(std::move(text));
    }

    static std::string n(std::uint64_t value) { return std::to_string(value); }

    void checkDataFileLength()
    {
        DataFile& data = table_.dataFile();
        // The file must end exactly where the first unused slot, nextSlot, would begin.
        const std::uint64_t expected = data.slotOffset(data.nextSlot());
        const std::uint64_t actual = io::sizeOf(data.file(), table_.name());
        if (actual != expected)
            fault("data file is " + n(actual) + " bytes long, its header calls for " + n(expected));
    }

    void checkValues(std::uint32_t slot, const unsigned char* rec)
    {
        const RecordLayout& layout = table_.layout();
        for (std::size_t i = 0; i < layout.fields.size(); ++i) {
            const FieldLayout& f = layout.fields[i];
            const std::string where = "slot " + n(slot) + ", field "
                                      + cp1254::toUtf8(table_.definition().fields[i].name) + ": ";
            // Each field is a flag byte followed by width value bytes; only 0 (null) and 1 (set)
            // are valid flags.
            const unsigned char flag = rec[f.offset];
            const unsigned char* value = rec + f.offset + 1;
            if (flag > 1) {
                fault(where + "null flag " + n(flag));
                continue;
            }
            if (flag == 0) {
                if (std::any_of(value, value + f.width, [](unsigned char c) { return c != 0; }))
                    fault(where + "null but its bytes are not zero");
                continue;
            }
            if (!f.isText())
                continue;
            // A set text runs up to its first zero byte, and everything after it must be zero.
            // With width 5, "AB\0\0\0" passes, "AB\0C\0" has bytes after the text, and "ABCDE" has
            // no terminator because length equals width. Only FieldKind::Text, not the other text
            // kinds, must not end in a blank.
            const auto* end = std::find(value, value + f.width, 0);
            const std::size_t length = static_cast<std::size_t>(end - value);
            if (length == f.width)
                fault(where + "text without a terminating zero byte");
            else if (length == 0)
                fault(where + "empty text that is not null");
            else if (std::any_of(end, value + f.width, [](unsigned char c) { return c != 0; }))
                fault(where + "bytes after the text are not zero");
            else if (f.kind == FieldKind::Text && value[length - 1] == ' ')
                fault(where + "text ends in a blank");
        }
    }

    void checkSlots()
    {
        DataFile& data = table_.dataFile();
        const std::uint32_t length = data.recordLength();
        const std::uint32_t end = data.nextSlot();
        // Slots are read in runs of about 256 KiB, at least one slot even for longer records. With
        // 200-byte records, that is 262144 / 200 = 1310 slots per read.
        const std::uint32_t run = std::max<std::uint32_t>(1, (256u << 10) / length);
        std::vector<unsigned char> buffer(std::size_t(run) * length);
        std::set<std::int32_t> ids;
        std::uint32_t inUse = 0;
        // Slot numbers start at 1; there is no slot 0, which the free chain uses as its end mark.
        for (std::uint32_t first = 1; first < end; first += run) {
            const std::uint32_t count = std::min(run, end - first);
            data.readSlots(first, count, buffer.data());
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t slot = first + i;
                const unsigned char* rec = buffer.data() + std::size_t(i) * length;
                // Deleted slots carry no record to check, but they are remembered so that
                // checkFreeChain can match them against the chain.
                if (rec[kSlotState] == kSlotDeleted) {
                    deleted_.insert(slot);
                    continue;
                }
                if (rec[kSlotState] != kSlotInUse) {
                    fault("slot " + n(slot) + ": state " + n(rec[kSlotState]));
                    continue;
                }
                ++inUse;
                // An in-use slot's link field holds its own slot number; in a deleted slot the
                // same field links the free chain.
                if (get<std::uint32_t>(rec, kSlotLink) != slot)
                    fault("slot " + n(slot) + ": in use but holds the number " + n(get<std::uint32_t>(rec, kSlotLink)));
                const auto id = get<std::int32_t>(rec, kSlotRecordId);
                if (id <= 0)
                    fault("slot " + n(slot) + ": RecordID " + std::to_string(id));
                // A RecordID that has already been seen fails the insert; it is also reported when
                // it is not positive.
                if (!ids.insert(id).second)
                    fault("slot " + n(slot) + ": RecordID " + std::to_string(id) + " is used twice");
                // The stored digest must equal record::hash computed over the whole record.
                const Digest digest = record::hash(rec, length);
                if (!std::equal(digest.begin(), digest.end(), rec + kSlotHash))
                    fault("slot " + n(slot) + ": RecordHash does not match the record");
                checkValues(slot, rec);
                // For each index, the entry this record should have is built and appended to
                // expected_[k]. The entries are stored back to back, entrySize bytes apart, for
                // checkTree to compare later.
                for (std::size_t k = 0; k < table_.indexCount(); ++k) {
                    expected_.resize(table_.indexCount());
                    const IndexKey& key = table_.key(k);
                    std::vector<unsigned char>& flat = expected_[k];
                    flat.resize(flat.size() + key.entrySize());
                    key.build(rec, id, slot, flat.data() + flat.size() - key.entrySize());
                }
            }
        }
        // The header count must match the slots found in use; deleted slots and slots with a bad
        // state are not counted.
        if (inUse != data.recordCount())
            fault("header record count " + n(data.recordCount()) + ", records in use " + n(inUse));
    }

    void checkFreeChain()
    {
        DataFile& data = table_.dataFile();
        std::set<std::uint32_t> chained;
        // The chain runs from the header's free head through the link field of each deleted slot
        // until it reaches 0.
        std::uint32_t slot = data.freeHead();
        while (slot != 0) {
            // Each of the three stops below also ends the loop, so a damaged chain cannot run
            // forever or read beyond the file.
            if (slot >= data.nextSlot()) {
                fault("free slot chain: slot " + n(slot) + " is outside the file");
                break;
            }
            if (!deleted_.count(slot)) {
                fault("free slot chain: slot " + n(slot) + " is not deleted");
                break;
            }
            if (!chained.insert(slot).second) {
                fault("free slot chain: slot " + n(slot) + " comes round again");
                break;
            }
            // Only the slot's head is read, which is enough to reach the link field.
            unsigned char head[5];
            io::readExact(data.file(), data.slotOffset(slot), head, sizeof head, table_.name());
            slot = get<std::uint32_t>(head, kSlotLink);
        }
        // Every deleted slot must be reached by the chain; otherwise it can never be reused.
        for (const std::uint32_t d : deleted_) {
            if (!chained.count(d))
                fault("deleted slot " + n(d) + " is not in the free slot chain");
        }
    }

    void checkIndexFile()
    {
        IndexFile& index = table_.indexFile();
        // Pages are numbered from 1 and start at kPagesOffset, so the file holds nextPage - 1 of
        // them. With a 4096-byte page size and nextPage 5, that is kPagesOffset + 16384 bytes.
        const std::uint64_t expected = kPagesOffset + std::uint64_t(index.nextPage() - 1) * index.pageSize();
        const std::uint64_t actual = io::sizeOf(index.file(), table_.name());
        if (actual != expected)
            fault("index file is " + n(actual) + " bytes long, its header calls for " + n(expected));
        // owner_ has one entry per page number: 0 for unclaimed, k + 1 for index k, -1 for the
        // free page chain, -2 for the journal ring. Entry 0 stays unused.
        owner_.assign(index.nextPage(), 0);
        expected_.resize(table_.indexCount());
        for (std::size_t k = 0; k < table_.indexCount(); ++k)
            checkTree(k);
        checkFreePages();
        checkJournalRing();
        // Runs only after every claimant has claimed its pages, so a page still at 0 is one that
        // nothing refers to.
        for (std::uint32_t page = 1; page < index.nextPage(); ++page) {
            if (owner_[page] == 0)
                fault("index page " + n(page) + " is neither in an index nor free");
        }
    }

    // Returns false for page 0 or a page past the file; the callers read only pages that claim has
    // already accepted.
    bool readPage(std::uint32_t page, std::vector<unsigned char>& bytes)
    {
        IndexFile& index = table_.indexFile();
        if (page == 0 || page >= index.nextPage())
            return false;
        bytes.resize(index.pageSize());
        io::readExact(index.file(), kPagesOffset + std::uint64_t(page - 1) * index.pageSize(), bytes.data(),
                      bytes.size(), table_.name());
        return true;
    }

    // The first claimant keeps the page. Returning false stops the caller from reading or
    // descending into the page, which also breaks cycles in a tree or chain.
    bool claim(std::uint32_t page, int owner, const std::string& what)
    {
        if (page == 0 || page >= owner_.size()) {
            fault(what + ": page " + n(page) + " is outside the file");
            return false;
        }
        if (owner_[page] != 0) {
            fault(what + ": page " + n(page) + " is used twice");
            return false;
        }
        owner_[page] = owner;
        return true;
    }

    // State for one index that lasts across walk's recursion: the depth of the first leaf reached,
    // and the leaf entries collected in tree order.
    struct Walk {
        std::size_t k;
        const IndexKey* key;
        std::string label;
        std::uint32_t leafCapacity;
        std::uint32_t interiorCapacity;
        int leafDepth = -1;
        std::vector<unsigned char> entries;
    };

    // low and high bound the entries the page may hold: low <= e < high (null: unbounded).
    void walk(Walk& w, std::uint32_t page, int depth, const unsigned char* low, const unsigned char* high)
    {
        if (depth >= kMaxDepth) {
            fault(w.label + ": deeper than " + n(kMaxDepth) + " levels");
            return;
        }
        if (!claim(page, static_cast<int>(w.k) + 1, w.label))
            return;
        std::vector<unsigned char> bytes;
        readPage(page, bytes);
        const std::string where = w.label + ", page " + n(page) + ": ";
        const unsigned char kind = bytes[kPgKind];
        const std::uint32_t count = get<std::uint16_t>(bytes.data(), kPgCount);
        if (kind != kPageLeaf && kind != kPageInterior) {
            fault(where + "kind " + n(kind));
            return;
        }
        if (bytes[kPgIndex] != w.k)
            fault(where + "belongs to index slot " + n(bytes[kPgIndex]));
        // A count above capacity would read past the page, so such a page is reported and not read
        // further.
        if (count > (kind == kPageLeaf ? w.leafCapacity : w.interiorCapacity)) {
            fault(where + "holds " + n(count) + " entries, more than fit");
            return;
        }
        const IndexKey& key = *w.key;
        const std::uint32_t size = key.entrySize();
        auto inRange = [&](const unsigned char* e) {
            return (!low || key.compare(e, low) >= 0) && (!high || key.compare(e, high) < 0);
        };
        if (kind == kPageLeaf) {
            // All leaves must lie at the depth of the first leaf found.
            if (w.leafDepth < 0)
                w.leafDepth = depth;
            else if (w.leafDepth != depth)
                fault(where + "leaf at depth " + n(depth) + ", others at " + n(w.leafDepth));
            // Only a root leaf (depth 0) may be empty, which is the case for an empty table.
            if (count == 0 && depth > 0)
                fault(where + "empty leaf");
            for (std::uint32_t i = 0; i < count; ++i) {
                const unsigned char* e = bytes.data() + kPgEntries + std::size_t(i) * size;
                if (!inRange(e))
                    fault(where + "entry " + n(i) + " is out of its parent's range");
                if (i > 0 && key.compare(e - size, e) >= 0)
                    fault(where + "entry " + n(i) + " is out of order");
                w.entries.insert(w.entries.end(), e, e + size);
            }
            return;
        }
        // An interior page keeps its leftmost child in kPgLink, then count pairs of a separator
        // entry followed by a 4-byte child page number.
        const std::uint32_t pair = size + 4;
        for (std::uint32_t i = 0; i < count; ++i) {
            const unsigned char* s = bytes.data() + kPgEntries + std::size_t(i) * pair;
            if (!inRange(s))
                fault(where + "separator " + n(i) + " is out of its parent's range");
            if (i > 0 && key.compare(s - pair, s) >= 0)
                fault(where + "separator " + n(i) + " is out of order");
        }
        // count separators give count + 1 children, each bounded by its neighbouring separators.
        // With count 2: child 0 takes [low, s0), child 1 takes [s0, s1), child 2 takes [s1, high).
        for (std::uint32_t i = 0; i <= count; ++i) {
            const std::uint32_t child = i == 0 ? get<std::uint32_t>(bytes.data(), kPgLink)
                                               : get<std::uint32_t>(bytes.data(), kPgEntries + (i - 1) * pair + size);
            const unsigned char* from = i == 0 ? low : bytes.data() + kPgEntries + std::size_t(i - 1) * pair;
            const unsigned char* to = i == count ? high : bytes.data() + kPgEntries + std::size_t(i) * pair;
            walk(w, child, depth + 1, from, to);
        }
    }

    void checkTree(std::size_t k)
    {
        IndexFile& index = table_.indexFile();
        const IndexKey& key = table_.key(k);
        const std::string name = key.definition().name;
        Walk w;
        w.k = k;
        w.key = &key;
        w.label = k == 0 ? std::string("primary index") : "index " + cp1254::toUtf8(name);
        // The capacities are the entry area divided by the entry size, or by entry size plus the
        // 4-byte child number. For example, 4000 bytes and 12-byte entries give 333 per leaf and
        // 250 per interior page.
        w.leafCapacity = (index.pageSize() - kPgEntries) / key.entrySize();
        w.interiorCapacity = (index.pageSize() - kPgEntries) / (key.entrySize() + 4);
        // Root 0 means the index has no pages; every record's expected entry is then reported
        // missing.
        if (const std::uint32_t root = index.root(k))
            walk(w, root, 0, nullptr, nullptr);

        // The entries against those the records in use call for.
        const std::uint32_t size = key.entrySize();
        // Cuts the flat bytes into entries and sorts them by the index's own compare, so that both
        // lists can be merged in one pass.
        auto sorted = [&](std::vector<unsigned char>& flat) {
            std::vector<RecordBytes> list;
            for (std::size_t at = 0; at + size <= flat.size(); at += size)
                list.emplace_back(flat.begin() + at, flat.begin() + at + size);
            std::sort(list.begin(), list.end(),
                      [&](const RecordBytes& a, const RecordBytes& b) { return key.compare(a.data(), b.data()) < 0; });
            return list;
        };
        const std::vector<RecordBytes> actual = sorted(w.entries);
        const std::vector<RecordBytes> wanted = sorted(expected_[k]);
        std::size_t a = 0;
        std::size_t b = 0;
        // A merge of two sorted lists. Equal entries advance both sides; a smaller actual entry
        // matches no record; a smaller wanted entry is missing from the index. Once one list is
        // used up, the rest of the other is reported.
        while (a < actual.size() || b < wanted.size()) {
            const int order = a == actual.size()   ? 1
                              : b == wanted.size() ? -1
                                                   : key.compare(actual[a].data(), wanted[b].data());
            if (order == 0) {
                ++a;
                ++b;
            } else if (order < 0) {
                fault(w.label + ": entry for slot " + n(key.slotOf(actual[a].data())) + " (RecordID "
                      + std::to_string(key.recordIdOf(actual[a].data())) + ") matches no record");
                ++a;
            } else {
                fault(w.label + ": no entry for the record in slot " + n(key.slotOf(wanted[b].data())));
                ++b;
            }
        }
    }

    // The journal ring's pages belong to it alone; they must lie within the file.
    void checkJournalRing()
    {
        const Journal& journal = table_.journal();
        if (!journal.present())
            return;
        IndexFile& index = table_.indexFile();
        const std::uint64_t offset = journal.ringOffset();
        // The ring must start on a page boundary past kPagesOffset and span whole pages before it
        // can be claimed page by page.
        if ((offset - kPagesOffset) % index.pageSize() != 0 || journal.ringBytes() % index.pageSize() != 0) {
            fault("journal ring is not a run of whole pages");
            return;
        }
        // Converts the ring's byte offset to a 1-based page number. For example, kPagesOffset +
        // 8192 with 4096-byte pages gives page 3.
        const std::uint64_t first = (offset - kPagesOffset) / index.pageSize() + 1;
        const std::uint64_t pages = journal.ringBytes() / index.pageSize();
        for (std::uint64_t page = first; page < first + pages; ++page) {
            // A page past the file is passed on as 0 so that claim reports it as outside the file;
            // the first failed claim ends the loop.
            if (!claim(page < owner_.size() ? static_cast<std::uint32_t>(page) : 0, -2, "journal ring"))
                break;
        }
        // The index and journal record which data-file change they match; a different data-file
        // counter means they describe another state.
        if (journal.expectedDataCounter() != table_.dataFile().changeCounter())
            fault("the index and the journal stand for the data file's change " + n(journal.expectedDataCounter())
                  + ", the data file is at change " + n(table_.dataFile().changeCounter()));
    }

    void checkFreePages()
    {
        IndexFile& index = table_.indexFile();
        // Claiming before reading stops a chain that loops back on itself, and a page already
        // owned by an index is reported as used twice.
        std::uint32_t page = index.freeHead();
        std::vector<unsigned char> bytes;
        while (page != 0) {
            if (!claim(page, -1, "free index page chain"))
                break;
            readPage(page, bytes);
            if (bytes[kPgKind] != kPageFree) {
                fault("free index page chain: page " + n(page) + " is not free");
                break;
            }
            page = get<std::uint32_t>(bytes.data(), kPgLink);
        }
    }

    Table& table_;
    std::vector<std::string>& faults_;
    std::set<std::uint32_t> deleted_;
    std::vector<std::vector<unsigned char>> expected_;
    std::vector<int> owner_;
};

} // namespace

namespace {

// Reads the whole file into a string of its current size.
std::string wholeFile(File& file, const std::string& table)
{
    std::string bytes(io::sizeOf(file, table), '\0');
    io::readExact(file, 0, bytes.data(), bytes.size(), table);
    return bytes;
}

// The table as its next opening for writing makes it: a process stopped after a change was in
// the journal and before it was all in place leaves the change to be replayed then. The
// replay runs on copies in memory, so that nothing is written.
std::shared_ptr<Table> openReplayed(Table& table, const std::string& folder, const std::string& name, MemEnv& memory,
                                    std::vector<std::string>& faults)
{
    // The copies are put under the same paths in the memory Env, so Table::open finds them exactly
    // as it would find the files on disk.
    const std::string base = folder + name;
    memory.setContents(base + ".dat", wholeFile(table.dataFile().file(), name));
    memory.setContents(base + ".idx", wholeFile(table.indexFile().file(), name));
    {
        std::unique_ptr<File> data;
        std::unique_ptr<File> index;
        if (memory.open(base + ".dat", Access::ReadWrite, Share::Shared, Disposition::OpenExisting, data) != 0
            || memory.open(base + ".idx", Access::ReadWrite, Share::Shared, Disposition::OpenExisting, index) != 0)
            throw EngineError::make(errc::OutOfMemory, name);
        // DataAhead is reported but not treated as an error; the check then goes on with the
        // recovered copies.
        if (Journal::recover(*data, *index, name) == Journal::Recovery::DataAhead)
            faults.emplace_back("the journal's records end before the data file's last change (damaged or cut "
                                "ring): opening for writing makes the index anew from the data file");
    }
    return Table::open(memory, nullptr, folder, name, false);
}

} // namespace

// Returns an empty list when no fault is found. An engine error ends the check, with the faults
// found so far kept and the error added last.
std::vector<std::string> verifyTable(const std::string& folder, const std::string& tableName, Env* env)
{
    std::vector<std::string> faults;
    Env& e = env ? *env : *Env::defaultEnv();
    const std::string name = names::bareTableName(tableName);
    // A name that is empty once its folder part is removed yields just this one message.
    if (name.empty())
        return {std::string(msg::MissingTableName)};
    try {
        const std::string path = names::folderPath(folder);
        std::shared_ptr<Table> table = Table::open(e, nullptr, path, name, false);
        // Other processes may be changing the table: check one state of it, not a mixture.
        Table::ReadScope reading(*table);
        // Replays only when the journal holds changes; otherwise the files on disk are checked as
        // they stand.
        if (table->journal().present() && !table->journal().empty()) {
            MemEnv memory;
            std::shared_ptr<Table> replayed = openReplayed(*table, path, name, memory, faults);
            // The replayed table is held as well, so the check reads one consistent state of it.
            Table::ReadScope replayedReading(*replayed);
            Checker(*replayed, faults).run();
        } else {
            Checker(*table, faults).run();
        }
    } catch (const EngineError& error) {
        faults.emplace_back(error.what());
    }
    return faults;
}

} // namespace fatura::engine
