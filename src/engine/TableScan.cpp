// Locates without an index: the records are looked at in primary index order until one
// matches, first through the locate cache, then by reading on in the data file. The cache is
// kept in step with this process's own changes here too.
#include "Table.h"

#include "Cp1254.h"
#include "EngineError.h"

#include <algorithm>
#include <numeric>

namespace fatura::engine {

using namespace format;

namespace {

// Where in a buffer aligned to align the bytes from fileOffset on go, at or after at: at the
// same place within an alignment unit as in the file, which the system copies fastest.
std::size_t placeFor(std::size_t at, std::uint64_t fileOffset, std::size_t align)
{
    return (at + align - 1) / align * align + static_cast<std::size_t>(fileOffset % align);
}

// A stored text's first bytes against a search text (mapped through upper already, when there is
// one): -1 when they differ, 0 when they are equal and nothing beyond them counts, 1 when equal
// so far but the rest decides.
int comparePrefix(const unsigned char* prefix, const unsigned char* search, std::size_t limit,
                  const unsigned char* upper)
{
    const std::size_t n = std::min(limit, LocateCache::kPrefix);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char a = upper ? upper[prefix[i]] : prefix[i];
        if (a != search[i])
            return -1;
        if (a == 0)
            return 0;
    }
    return limit <= LocateCache::kPrefix ? 0 : 1;
}

} // namespace

Table::ScanSearch::ScanSearch(const std::vector<const FieldLayout*>& fields, const unsigned char* search,
                              const unsigned char* upper, std::size_t partialLength)
    : fields(fields), search(search), upper(upper), partialLength(partialLength)
{
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const FieldLayout& f = *fields[k];
        Probe p{f.offset, search[f.offset], 0, {}};
        if (f.isText()) {
            // As many characters as compareFieldValues counts, up to four.
            const std::size_t limit = k + 1 == fields.size() && partialLength
                                          ? std::min<std::size_t>(partialLength, f.width)
                                          : std::size_t(f.width);
            p.count = static_cast<unsigned char>(std::min<std::size_t>(limit, sizeof p.first));
            for (unsigned i = 0; i < p.count; ++i) {
                const unsigned char c = search[f.offset + 1 + i];
                p.first[i] = upper ? upper[c] : c;
            }
        }
        probes_.push_back(p);
    }
    if (probes_.size() == 1 && probes_[0].flag != 0 && probes_[0].count > 0)
        one_ = {probes_[0].offset, probes_[0].flag, probes_[0].first[0], upper};
}

bool Table::ScanSearch::matchesInFull(const unsigned char* record) const
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldLayout& f = *fields[i];
        const std::size_t partial = i + 1 == fields.size() ? partialLength : 0;
        if (compareFieldValues(record + f.offset, search + f.offset, f, upper, partial) != 0)
            return false;
    }
    return true;
}

std::size_t Table::ScanSearch::limitOf(std::size_t i) const
{
    return i + 1 == fields.size() && partialLength ? partialLength : std::size_t(fields[i]->width);
}

bool Table::findByScan(const std::vector<const FieldLayout*>& fields, const unsigned char* search,
                       const unsigned char* upper, std::size_t partialLength, RecordBytes& found)
{
    const ScanSearch s(fields, search, upper, partialLength);
    const bool allText = std::all_of(fields.begin(), fields.end(), [](const FieldLayout* f) { return f->isText(); });
    LocateCache* cache = allText ? &locateCache_ : nullptr;
    try {
        if (cache) {
            if (!cache->covers(generation_, fields))
                cache->start(generation_, fields);
            const CacheAnswer answer = searchLocateCache(*cache, s, found);
            if (answer != CacheAnswer::ReadOn)
                return answer == CacheAnswer::Found;
        }
        return searchOnward(cache, s, found);
    } catch (...) {
        // A search cut short by a damaged record may have added records it did not mark as
        // held; the cache no longer says where it ends.
        locateCache_.clear();
        throw;
    }
}

// The records the cache holds, in order: those their first bytes leave open are read, a run at
// a time, and the first that matches is taken.
Table::CacheAnswer Table::searchLocateCache(LocateCache& cache, const ScanSearch& s, RecordBytes& found)
{
    std::vector<int> positions;
    std::vector<std::vector<unsigned char>> wanted;
    for (std::size_t k = 0; k < s.fields.size(); ++k) {
        positions.push_back(cache.position(*s.fields[k]));
        const unsigned char* value = s.search + s.fields[k]->offset + 1;
        std::vector<unsigned char> w(value, value + std::min<std::size_t>(s.fields[k]->width, LocateCache::kPrefix));
        w.resize(LocateCache::kPrefix, 0);
        if (s.upper)
            for (unsigned char& c : w)
                c = s.upper[c];
        wanted.push_back(std::move(w));
    }
    const std::size_t batch = std::max<std::size_t>(1, kRunBytes / recordLength());
    std::vector<RecordRef> pending;
    bool hit = false;
    auto resolve = [&] {
        const unsigned char* const* recs = readRun(pending);
        for (std::size_t i = 0; i < pending.size() && !hit; ++i) {
            const unsigned char* rec = recs[i];
            checkSlot(rec, pending[i].first, pending[i].second);
            if (s.matches(rec)) {
                found.assign(rec, rec + recordLength());
                hit = true;
            }
        }
        pending.clear();
        return hit;
    };
    for (std::size_t i = 0; i < cache.size(); ++i) {
        bool decided = true;
        bool differs = false;
        for (std::size_t k = 0; k < s.fields.size() && !differs; ++k) {
            const int r = comparePrefix(cache.prefix(positions[k], i), wanted[k].data(), s.limitOf(k), s.upper);
            differs = r < 0;
            decided = decided && r == 0;
        }
        if (differs)
            continue;
        pending.emplace_back(cache.slot(i), cache.recordId(i));
        // A record its first bytes decide ends the search, once those before it are read.
        if ((decided || pending.size() >= batch) && resolve())
            return CacheAnswer::Found;
    }
    if (resolve())
        return CacheAnswer::Found;
    return cache.complete() ? CacheAnswer::Missing : CacheAnswer::ReadOn;
}

// On from the end of the cache (or the first record) in primary index order, a run of records at
// a time until one matches. The runs start short, so that a match near the start costs little,
// and grow to the size that reads best while staying in the processor's cache.
bool Table::searchOnward(LocateCache* cache, const ScanSearch& s, RecordBytes& found)
{
    BTree& tree = primary();
    BTree::Iterator it = scanStart(cache);
    const std::uint32_t length = recordLength();
    const std::size_t shortest = std::max<std::size_t>(1, kRunBytes / length);
    const std::size_t longest = std::max<std::size_t>(shortest, kLongRunBytes / length);
    std::size_t run = std::min<std::size_t>(8, shortest);
    std::size_t looked = 0;
    bool caching = cache != nullptr;
    bool reserved = false;
    // The file's beginning, where every such search starts, is looked at in place where the
    // file offers it; the rest is read a run at a time.
    const std::uint64_t dataEnd = data_.slotOffset(data_.nextSlot());
    const std::uint64_t frontBytes = std::min(dataEnd, kKeptMapBytes);
    const std::unique_ptr<FileView> front = frontBytes > 0 ? data_.file().map(0, frontBytes) : nullptr;
    while (it.valid()) {
        const bool consecutive = takeRun(tree, it, run);
        const RunBytes bytes = runBytesOf(consecutive, front.get(), frontBytes, shortest);
        if (examineRun(bytes, s, caching ? cache : nullptr, caching, found))
            return true;
        looked += runRecords_.size();
        // A search that got this far is likely to go on through much of the table; one that
        // stops early should not pay for taking the room.
        if (caching && !reserved && cache->size() >= kReserveAfter) {
            cache->reserve(data_.recordCount() - std::min<std::size_t>(cache->size(), data_.recordCount()));
            reserved = true;
        }
        run = std::min(run * 2, looked >= kLongScanAfter ? longest : shortest);
        index_.trim();
    }
    if (caching)
        cache->markComplete();
    return false;
}

BTree::Iterator Table::scanStart(LocateCache* cache)
{
    BTree& tree = primary();
    if (cache && !cache->lastEntry().empty()) {
        const IndexKey& key = *keys_[0];
        const unsigned char* last = cache->lastEntry().data();
        return tree.lowerBound([&](const unsigned char* e) { return key.compare(e, last) <= 0 ? -1 : 1; });
    }
    return tree.begin();
}

// The next run's entries, looked at where they lie in the index pages, which stay in the cache
// until it is trimmed after the run: a run is a few stretches of leaf entries. Fills runRecords_
// and runStretches_; true when the records lie in consecutive slots, as records appended one
// after another do: then the run is one read, and each record lies at its place in it.
bool Table::takeRun(BTree& tree, BTree::Iterator& it, std::size_t run)
{
    const IndexKey& key = *keys_[0];
    const std::size_t entrySize = key.entrySize();
    const std::uint32_t idAt = key.recordIdOffset();
    runRecords_.resize(run);
    runStretches_.clear();
    std::size_t taken = 0;
    bool consecutive = true;
    while (it.valid() && taken < run) {
        std::uint32_t available = 0;
        const unsigned char* e = tree.entriesAt(it, available);
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(available, run - taken));
        runStretches_.emplace_back(e, n);
        RecordRef* const to = runRecords_.data() + taken;
        std::uint32_t next = taken > 0 ? to[-1].first + 1 : get<std::uint32_t>(e, idAt + 4);
        for (std::uint32_t i = 0; i < n; ++i, e += entrySize) {
            const auto slot = get<std::uint32_t>(e, idAt + 4);
            to[i] = {slot, get<std::int32_t>(e, idAt)};
            consecutive = consecutive && slot == next;
            next = slot + 1;
        }
        taken += n;
        tree.skip(it, n, available);
    }
    runRecords_.resize(taken);
    return consecutive && taken > 0;
}

// Where the run's records lie: in place in the file's kept beginning, read in one piece, or
// read scattered (readRun).
Table::RunBytes Table::runBytesOf(bool consecutive, const FileView* front, std::uint64_t frontBytes,
                                  std::size_t shortest)
{
    const std::size_t taken = runRecords_.size();
    if (!consecutive)
        return {nullptr, readRun(runRecords_)};
    const std::uint32_t length = recordLength();
    const std::uint32_t first = runRecords_.front().first;
    if (first == 0 || std::uint64_t(first) + taken > data_.nextSlot())
        invalid();
    const std::uint64_t at = data_.slotOffset(first);
    if (front && at + std::uint64_t(taken) * length <= frontBytes)
        return {front->data() + at, nullptr};
    unsigned char* buffer = runBuffer(std::max(taken, shortest) * length + kReadAlign) + placeFor(0, at, kReadAlign);
    data_.readSlots(first, static_cast<std::uint32_t>(taken), buffer);
    return {buffer, nullptr};
}

// Every record a locate reads passes here: checked, its first bytes kept in the cache while
// caching, compared. caching turns false once the cache's budget is spent.
bool Table::examineRun(const RunBytes& bytes, const ScanSearch& s, LocateCache* cache, bool& caching,
                       RecordBytes& found)
{
    // What the loop needs is in locals: the bytes it stores could otherwise stand for any of it,
    // and it would be loaded again for every record.
    const std::size_t taken = runRecords_.size();
    const std::uint32_t length = recordLength();
    const unsigned char* const inOrder = bytes.inOrder;
    const unsigned char* const* const scattered = bytes.scattered;
    const LocateCache::Room room = caching ? cache->makeRoom(taken) : LocateCache::Room{};
    const RecordRef* const refs = runRecords_.data();
    const ScanSearch::FirstCharacter quick = s.firstCharacter();
    bool hit = false;
    std::size_t visited = 0;
    try {
        for (; visited < taken; ++visited) {
            const unsigned char* rec = inOrder ? inOrder + visited * length : scattered[visited];
            const RecordRef r = refs[visited];
            checkSlot(rec, r.first, r.second);
            if (visited < room.count)
                room.put(visited, r.first, r.second, rec);
            if (!quick.rulesOut(rec) && s.matches(rec)) {
                found.assign(rec, rec + length);
                hit = true;
                ++visited;
                break;
            }
        }
    } catch (...) {
        if (caching)
            cache->keep(0);
        throw;
    }
    if (caching) {
        const std::size_t added = std::min(visited, room.count);
        cache->keep(added);
        if (added > 0) {
            // The entry of the last record added, found in its stretch.
            const std::size_t entrySize = keys_[0]->entrySize();
            std::size_t k = added - 1;
            auto stretch = runStretches_.begin();
            while (k >= stretch->second)
                k -= (stretch++)->second;
            cache->setLastEntry(stretch->first + k * entrySize, entrySize);
        }
        // Fewer than the run had room: the budget is spent.
        caching = visited <= room.count;
    }
    return hit;
}

unsigned char* Table::runBuffer(std::size_t bytes)
{
    if (runBufferBytes_ < bytes) {
        runBuffer_.reset();
        runBuffer_ = std::make_unique_for_overwrite<unsigned char[]>(bytes + kReadAlign);
        runBufferBytes_ = bytes;
    }
    const auto at = reinterpret_cast<std::uintptr_t>(runBuffer_.get());
    return runBuffer_.get() + (kReadAlign - at % kReadAlign) % kReadAlign;
}

// The records are read with plain reads into one buffer, slots lying close together in one
// read: records appended one after another lie in slot order, so a run is mostly one read.
// Plain reads rather than views made for the purpose: mapping pages afresh costs more than
// copying them. Only the file's first kKeptMapBytes, which the process keeps mapped, are looked
// at in place (searchOnward); the view is taken under the reading lock and only where the file
// is as long as the header says, so no writer that keeps to the locks can cut it short beneath.
const unsigned char* const* Table::readRun(const std::vector<RecordRef>& records)
{
    const std::size_t n = records.size();
    runBytes_.resize(n);
    if (n == 0)
        return runBytes_.data();
    const std::uint32_t length = recordLength();
    const std::uint32_t end = data_.nextSlot();
    // Groups of slots [first, last] read at once; a gap up to kGapBytes is read through rather
    // than paying for another read.
    const std::uint32_t gapSlots = std::max<std::uint32_t>(1, kGapBytes / length);
    // The buffer of a whole short run is taken at once rather than grown run by run.
    const std::size_t least = std::max<std::size_t>(1, kRunBytes / length) * length;
    runGroups_.clear();

    // Slots rising through the run, as records appended in order lie, are grouped as they come;
    // otherwise in slot order.
    bool rising = true;
    for (std::size_t i = 1; i < n && rising; ++i)
        rising = records[i].first > records[i - 1].first;
    if (!rising) {
        runOrder_.resize(n);
        std::iota(runOrder_.begin(), runOrder_.end(), std::size_t(0));
        std::sort(runOrder_.begin(), runOrder_.end(),
                  [&](std::size_t a, std::size_t b) { return records[a].first < records[b].first; });
    }
    runOffsets_.resize(n);
    std::size_t total = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t k = rising ? j : runOrder_[j];
        const std::uint32_t slot = records[k].first;
        if (slot == 0 || slot >= end)
            invalid();
        if (runGroups_.empty() || slot > runGroups_.back().last + gapSlots) {
            if (!runGroups_.empty())
                total += std::size_t(runGroups_.back().last - runGroups_.back().first + 1) * length;
            total = placeFor(total, data_.slotOffset(slot), kReadAlign);
            runGroups_.push_back({slot, slot, total});
        } else {
            runGroups_.back().last = std::max(runGroups_.back().last, slot);
        }
        runOffsets_[k] = runGroups_.back().at + std::size_t(slot - runGroups_.back().first) * length;
    }
    total += std::size_t(runGroups_.back().last - runGroups_.back().first + 1) * length;
    unsigned char* buffer = runBuffer(std::max(total, least));
    for (const ReadGroup& g : runGroups_)
        data_.readSlots(g.first, g.last - g.first + 1, buffer + g.at);
    for (std::size_t i = 0; i < n; ++i)
        runBytes_[i] = buffer + runOffsets_[i];
    return runBytes_.data();
}

// ---------------------------------------------------------------------------------------------
// The locate cache across this process's own changes. The cache's order is that of the primary
// index; where it is on RecordID alone, where a record stands in it follows from its RecordID
// and the cache is changed in place. Any other primary index would need the keys of the records
// held, which the cache does not keep: it is dropped instead.

bool Table::primaryOnRecordIdAlone() const
{
    const auto& parts = keys_[0]->parts();
    return std::all_of(parts.begin(), parts.end(), [](const IndexKey::Part& p) { return p.recordId; });
}

// The primary index entry of a record; a key on RecordID alone reads nothing of the record.
RecordBytes Table::primaryEntryOf(const unsigned char* record, std::uint32_t slot, std::int32_t recordId) const
{
    return keys_[0]->build(record, recordId, slot);
}

std::size_t Table::locateCachePosition(const unsigned char* entry) const
{
    const IndexKey& key = *keys_[0];
    RecordBytes held(key.entrySize());
    std::size_t lo = 0;
    std::size_t hi = locateCache_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        key.build(nullptr, locateCache_.recordId(mid), locateCache_.slot(mid), held.data());
        if (key.compare(held.data(), entry) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool Table::locateCacheReaches(const unsigned char* entry) const
{
    const std::vector<unsigned char>& last = locateCache_.lastEntry();
    return locateCache_.complete() || (!last.empty() && keys_[0]->compare(entry, last.data()) <= 0);
}

// The part every hook shares: nothing to do when the cache is not current; a cache that cannot
// be kept (primary index on user fields, a failure inside) is dropped; a record past the cached
// run is left to be read where it lies. change(at) gets the record's place in the cache.
template <typename Change>
void Table::keepLocateCache(const unsigned char* record, std::uint32_t slot, std::int32_t recordId,
                            Change&& change) noexcept
{
    LocateCache& cache = locateCache_;
    if (!cache.holds(generation_))
        return;
    try {
        if (!primaryOnRecordIdAlone()) {
            cache.clear();
            return;
        }
        const RecordBytes entry = primaryEntryOf(record, slot, recordId);
        if (!locateCacheReaches(entry.data()))
            return;
        change(locateCachePosition(entry.data()));
    } catch (...) {
        cache.clear();
    }
}

void Table::keepLocateCacheOnInsert(const unsigned char* record) noexcept
{
    const auto slot = get<std::uint32_t>(record, kSlotLink);
    const auto recordId = get<std::int32_t>(record, kSlotRecordId);
    keepLocateCache(record, slot, recordId, [&](std::size_t at) {
        LocateCache& cache = locateCache_;
        if (at < cache.size() && cache.recordId(at) == recordId) {
            cache.clear();
            return;
        }
        cache.insertAt(at, slot, recordId, record);
        if (cache.overBudget()) {
            const std::size_t keep = cache.size() - 1;
            const RecordBytes last = keep > 0 ? primaryEntryOf(nullptr, cache.slot(keep - 1), cache.recordId(keep - 1))
                                              : RecordBytes{};
            cache.truncate(keep, last.data(), last.size());
        }
    });
}

void Table::keepLocateCacheOnUpdate(const unsigned char* record) noexcept
{
    const auto slot = get<std::uint32_t>(record, kSlotLink);
    const auto recordId = get<std::int32_t>(record, kSlotRecordId);
    keepLocateCache(record, slot, recordId, [&](std::size_t at) {
        LocateCache& cache = locateCache_;
        if (at < cache.size() && cache.recordId(at) == recordId && cache.slot(at) == slot)
            cache.replaceAt(at, record);
        else
            cache.clear(); // the cache should have held it
    });
}

void Table::keepLocateCacheOnErase(std::uint32_t slot, std::int32_t recordId) noexcept
{
    keepLocateCache(nullptr, slot, recordId, [&](std::size_t at) {
        LocateCache& cache = locateCache_;
        if (at < cache.size() && cache.recordId(at) == recordId && cache.slot(at) == slot)
            cache.eraseAt(at);
        else
            cache.clear();
    });
}

} // namespace fatura::engine
