/*
 * Keeps a cache's columns in step: slot numbers, record ids, and one column of first bytes for
 * each field held, with row i in every column describing the same record and count_ saying how
 * many rows are held. remember chooses the fields and works out from the budget how many records
 * fit, and start ties the empty cache to a generation. makeRoom and keep then add runs of records
 * at the end. insertAt, replaceAt, eraseAt and truncate carry the table's own changes. Every call
 * that adds, moves or drops rows does it in each column at the same index.
 */
#include "LocateCache.h"

#include <algorithm>
#include <cstring>

namespace fatura::engine {

bool LocateCache::covers(std::uint64_t generation, const std::vector<const FieldLayout*>& fields) const
{
    if (!holds(generation))
        return false;
    // An empty list of fields is covered whenever holds is true.
    return std::all_of(fields.begin(), fields.end(), [this](const FieldLayout* f) { return position(*f) >= 0; });
}

int LocateCache::position(const FieldLayout& field) const
{
    // Fields are matched by offset alone, so two layouts at the same offset count as one field.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].offset == field.offset)
            return static_cast<int>(i);
    }
    return -1;
}

void LocateCache::clear()
{
    valid_ = false;
    complete_ = false;
    count_ = 0;
    // The storage itself is freed, not only the count. fields_ and the prefixes_ list stay, so the
    // fields are still there for the next start.
    slots_.release();
    recordIds_.release();
    for (auto& prefixes : prefixes_)
        prefixes.release();
    lastEntry_.clear();
}

void LocateCache::remember(const std::vector<const FieldLayout*>& fields)
{
    std::vector<FieldLayout> wanted;
    // Fields held before and not asked for now come first, then those asked for, in the order
    // given, so the most recent end up last. Example: A,B,C held and C,D asked for gives A,B,C,D.
    for (const FieldLayout& old : fields_) {
        if (std::none_of(fields.begin(), fields.end(), [&](const FieldLayout* f) { return f->offset == old.offset; }))
            wanted.push_back(old);
    }
    for (const FieldLayout* f : fields) {
        if (std::none_of(wanted.begin(), wanted.end(), [f](const FieldLayout& w) { return w.offset == f->offset; }))
            wanted.push_back(*f);
    }
    // The oldest are dropped from the front, but every field asked for is kept, even beyond
    // kMaxFields. Example: A,B,C,D held and E,F asked for gives A,B,C,D,E,F, trimmed to C,D,E,F.
    const std::size_t keep = std::max(kMaxFields, fields.size());
    if (wanted.size() > keep)
        wanted.erase(wanted.begin(), wanted.begin() + static_cast<long>(wanted.size() - keep));
    // The columns change shape, so the records held are dropped. This also clears valid_.
    clear();
    fields_ = std::move(wanted);
    prefixes_.clear();
    prefixes_.resize(fields_.size());
    // Each record costs 8 bytes plus 16 per field. Example: a 1048576-byte budget with 2 fields
    // gives 1048576 / 40 = 26214 records.
    maxRecords_ = budget_ / bytesPerRecord();
}

void LocateCache::start(std::uint64_t generation, const std::vector<const FieldLayout*>& fields)
{
    remember(fields);
    generation_ = generation;
    // Set after remember, whose clear resets it.
    valid_ = true;
}

void LocateCache::expect(const std::vector<const FieldLayout*>& fields)
{
    if (std::all_of(fields.begin(), fields.end(), [this](const FieldLayout* f) { return position(*f) >= 0; }))
        return;
    // remember drops what is held, and valid_ stays false, so holds fails until the next start.
    remember(fields);
}

void LocateCache::grow(std::size_t n)
{
    slots_.grow(n, count_);
    recordIds_.grow(n, count_);
    for (auto& prefixes : prefixes_)
        prefixes.grow(n, count_);
}

void LocateCache::reserve(std::size_t records) { grow(std::min(count_ + records, maxRecords_)); }

LocateCache::Room LocateCache::makeRoom(std::size_t n)
{
    // A first run takes room for this many records, and room grows twofold after, so that the
    // runs of a search do not move what is held over and over.
    constexpr std::size_t kFirstRoom = 1024;
    fillFrom_ = count_;
    Room room;
    // Only the budget left is offered, clamped at 0 when insertAt has already pushed count_ past
    // maxRecords_. Example: maxRecords_ 100 and count_ 102 give min(100, 102) = 100, and 100 - 100
    // = 0.
    room.count = valid_ ? std::min(n, maxRecords_ - std::min(maxRecords_, count_)) : 0;
    const std::size_t end = count_ + room.count;
    if (slots_.capacity() < end)
        grow(std::max(end, std::min(maxRecords_, std::max(kFirstRoom, 2 * slots_.capacity()))));
    fillPrefixes_.resize(prefixes_.size());
    for (std::size_t k = 0; k < prefixes_.size(); ++k)
        fillPrefixes_[k] = prefixes_[k].data() + fillFrom_;
    room.slots = slots_.data() + fillFrom_;
    room.recordIds = recordIds_.data() + fillFrom_;
    room.prefixes = fillPrefixes_.data();
    room.fields = fields_.data();
    room.fieldCount = fields_.size();
    if (fields_.size() == 1 && fields_[0].width >= kPrefix)
        room.onlyWide = fields_[0].offset + 1u;
    return room;
}

// m must not exceed the room's count.
void LocateCache::keep(std::size_t m) { count_ = fillFrom_ + m; }

void LocateCache::insertAt(std::size_t i, std::uint32_t slot, std::int32_t recordId, const unsigned char* record)
{
    if (slots_.capacity() < count_ + 1)
        grow(std::max(count_ + 1, 2 * slots_.capacity()));
    auto open = [&](auto& items) {
        // Shifts rows [i, count_) up by one. i must be at most count_.
        std::memmove(items.data() + i + 1, items.data() + i, (count_ - i) * sizeof(items[0]));
    };
    open(slots_);
    open(recordIds_);
    slots_[i] = slot;
    recordIds_[i] = recordId;
    for (std::size_t k = 0; k < fields_.size(); ++k) {
        open(prefixes_[k]);
        copyPrefix(fields_[k], record, prefixes_[k][i].bytes);
    }
    ++count_;
}

void LocateCache::replaceAt(std::size_t i, const unsigned char* record)
{
    for (std::size_t k = 0; k < fields_.size(); ++k)
        copyPrefix(fields_[k], record, prefixes_[k][i].bytes);
}

void LocateCache::eraseAt(std::size_t i)
{
    auto close = [&](auto& items) {
        // Shifts the rows after i down by one. i must be below count_.
        std::memmove(items.data() + i, items.data() + i + 1, (count_ - i - 1) * sizeof(items[0]));
    };
    close(slots_);
    close(recordIds_);
    for (auto& prefixes : prefixes_)
        close(prefixes);
    --count_;
}

void LocateCache::truncate(std::size_t n, const unsigned char* lastEntry, std::size_t size)
{
    if (n >= count_)
        return;
    count_ = n;
    // Records were dropped from the end, so what is held no longer reaches the end of the table.
    complete_ = false;
    if (n == 0)
        lastEntry_.clear();
    else
        setLastEntry(lastEntry, size);
}

} // namespace fatura::engine
