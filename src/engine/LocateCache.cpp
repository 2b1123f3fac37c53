#include "LocateCache.h"

#include <algorithm>
#include <cstring>

namespace fatura::engine {

bool LocateCache::covers(std::uint64_t generation, const std::vector<const FieldLayout*>& fields) const
{
    if (!holds(generation))
        return false;
    return std::all_of(fields.begin(), fields.end(), [this](const FieldLayout* f) { return position(*f) >= 0; });
}

int LocateCache::position(const FieldLayout& field) const
{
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
    std::vector<std::uint32_t>().swap(slots_);
    std::vector<std::int32_t>().swap(recordIds_);
    for (auto& prefixes : prefixes_)
        std::vector<Prefix>().swap(prefixes);
    lastEntry_.clear();
}

void LocateCache::remember(const std::vector<const FieldLayout*>& fields)
{
    std::vector<FieldLayout> wanted;
    for (const FieldLayout& old : fields_) {
        if (std::none_of(fields.begin(), fields.end(), [&](const FieldLayout* f) { return f->offset == old.offset; }))
            wanted.push_back(old);
    }
    for (const FieldLayout* f : fields) {
        if (std::none_of(wanted.begin(), wanted.end(), [f](const FieldLayout& w) { return w.offset == f->offset; }))
            wanted.push_back(*f);
    }
    const std::size_t keep = std::max(kMaxFields, fields.size());
    if (wanted.size() > keep)
        wanted.erase(wanted.begin(), wanted.begin() + static_cast<long>(wanted.size() - keep));
    clear();
    fields_ = std::move(wanted);
    prefixes_.assign(fields_.size(), {});
    maxRecords_ = budget_ / bytesPerRecord();
}

void LocateCache::start(std::uint64_t generation, const std::vector<const FieldLayout*>& fields)
{
    remember(fields);
    generation_ = generation;
    valid_ = true;
}

void LocateCache::expect(const std::vector<const FieldLayout*>& fields)
{
    if (std::all_of(fields.begin(), fields.end(), [this](const FieldLayout* f) { return position(*f) >= 0; }))
        return;
    remember(fields);
}

void LocateCache::reserve(std::size_t records)
{
    const std::size_t total = std::min(slots_.size() + records, maxRecords_);
    slots_.reserve(total);
    recordIds_.reserve(total);
    for (auto& prefixes : prefixes_)
        prefixes.reserve(total);
}

std::size_t LocateCache::makeRoom(std::size_t n)
{
    // A first run takes room for this many records, so that the first runs of a search do not
    // move what is held over and over as the room grows.
    constexpr std::size_t kFirstRoom = 1024;
    fillFrom_ = slots_.size();
    const std::size_t room = valid_ ? std::min(n, maxRecords_ - std::min(maxRecords_, fillFrom_)) : 0;
    const std::size_t end = fillFrom_ + room;
    if (slots_.capacity() < end)
        reserve(std::max(end, std::max(kFirstRoom, 2 * slots_.capacity())) - fillFrom_);
    slots_.resize(end);
    recordIds_.resize(end);
    fillSlots_ = slots_.data() + fillFrom_;
    fillRecordIds_ = recordIds_.data() + fillFrom_;
    fillPrefixes_.resize(prefixes_.size());
    for (std::size_t k = 0; k < prefixes_.size(); ++k) {
        prefixes_[k].resize(end);
        fillPrefixes_[k] = prefixes_[k].data() + fillFrom_;
    }
    return room;
}

void LocateCache::keep(std::size_t m)
{
    const std::size_t end = fillFrom_ + m;
    slots_.resize(end);
    recordIds_.resize(end);
    for (auto& prefixes : prefixes_)
        prefixes.resize(end);
    fillSlots_ = nullptr;
    fillRecordIds_ = nullptr;
}

void LocateCache::insertAt(std::size_t i, std::uint32_t slot, std::int32_t recordId, const unsigned char* record)
{
    const auto at = static_cast<long>(i);
    slots_.insert(slots_.begin() + at, slot);
    recordIds_.insert(recordIds_.begin() + at, recordId);
    for (std::size_t k = 0; k < fields_.size(); ++k) {
        Prefix p;
        copyPrefix(k, record, p.bytes);
        prefixes_[k].insert(prefixes_[k].begin() + at, p);
    }
}

void LocateCache::replaceAt(std::size_t i, const unsigned char* record)
{
    for (std::size_t k = 0; k < fields_.size(); ++k)
        copyPrefix(k, record, prefixes_[k][i].bytes);
}

void LocateCache::eraseAt(std::size_t i)
{
    const auto at = static_cast<long>(i);
    slots_.erase(slots_.begin() + at);
    recordIds_.erase(recordIds_.begin() + at);
    for (auto& prefixes : prefixes_)
        prefixes.erase(prefixes.begin() + at);
}

void LocateCache::truncate(std::size_t n, const unsigned char* lastEntry, std::size_t size)
{
    if (n >= slots_.size())
        return;
    slots_.resize(n);
    recordIds_.resize(n);
    for (auto& prefixes : prefixes_)
        prefixes.resize(n);
    complete_ = false;
    if (n == 0)
        lastEntry_.clear();
    else
        setLastEntry(lastEntry, size);
}

} // namespace fatura::engine
