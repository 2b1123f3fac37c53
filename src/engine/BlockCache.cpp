#include "BlockCache.h"

#include <algorithm>

namespace fatura::engine {

void Block::markDirty(std::uint32_t from, std::uint32_t to)
{
    if (!dirty()) {
        dirtyFrom = from;
        dirtyTo = to;
    } else {
        dirtyFrom = std::min(dirtyFrom, from);
        dirtyTo = std::max(dirtyTo, to);
    }
}

Block* BlockCache::find(std::uint32_t number)
{
    auto it = blocks_.find(number);
    if (it == blocks_.end())
        return nullptr;
    it->second.used = ++tick_;
    return &it->second;
}

Block& BlockCache::insert(std::uint32_t number, std::vector<unsigned char> bytes)
{
    auto [it, added] = blocks_.try_emplace(number);
    if (!added)
        bytes_ -= it->second.bytes.size();
    bytes_ += bytes.size();
    it->second.bytes = std::move(bytes);
    it->second.markClean();
    it->second.used = ++tick_;
    return it->second;
}

void BlockCache::erase(std::uint32_t number)
{
    auto it = blocks_.find(number);
    if (it == blocks_.end())
        return;
    bytes_ -= it->second.bytes.size();
    blocks_.erase(it);
}

void BlockCache::clear()
{
    blocks_.clear();
    bytes_ = 0;
}

void BlockCache::trim()
{
    if (bytes_ <= capacity_)
        return;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> clean;
    clean.reserve(blocks_.size());
    for (const auto& [number, block] : blocks_) {
        if (!block.dirty())
            clean.emplace_back(block.used, number);
    }
    const std::size_t target = capacity_ / 4 * 3;
    // The least recently used go first. Blocks of one cache are mostly of one size, so the
    // number to drop is known closely in advance: only those are sorted, once parted from the
    // rest, and only a shortfall sorts what remains.
    const std::size_t average = std::max<std::size_t>(1, bytes_ / blocks_.size());
    const std::size_t estimate = std::min(clean.size(), (bytes_ - target + average - 1) / average);
    auto parted = clean.begin() + static_cast<std::ptrdiff_t>(estimate);
    std::nth_element(clean.begin(), parted, clean.end());
    std::sort(clean.begin(), parted);
    for (auto it = clean.begin(); it != parted && bytes_ > target; ++it)
        erase(it->second);
    if (bytes_ > target) {
        std::sort(parted, clean.end());
        for (auto it = parted; it != clean.end() && bytes_ > target; ++it)
            erase(it->second);
    }
}

} // namespace fatura::engine
