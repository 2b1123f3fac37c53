/*
 * Keeps an open table's index file. load() reads and checks the header block and the descriptors
 * the indexes use, and page() serves index pages from a BlockCache, reading a page only on a miss.
 * allocate, release, markDirty and setRoot change pages, the free-page chain and the roots only in
 * memory. flush() then writes each page's dirty bytes, the changed roots and the header's dynamic
 * bytes, in that order, through the journal while it gathers. changedOnDisk compares the change
 * counter on disk with the one held in header_, and appendRing grows the file for a journal ring
 * and writes the header directly.
 */
#include "IndexFile.h"

#include "EngineAssert.h"
#include "EngineError.h"
#include "FileIo.h"

#include <algorithm>
#include <cstring>

namespace fatura::engine {

using namespace format;

void IndexFile::writeNew(File& file, const IndexDef& primary, const std::vector<IndexDef>& secondaries,
                         const std::string& table)
{
    // Covers the header block and all 32 descriptor slots, so the new file ends at 25088 with next
    // page 1, that is, no pages.
    std::vector<unsigned char> bytes(kPagesOffset, 0);
    unsigned char* h = bytes.data();
    put<std::uint32_t>(h, kChangeCounter, 1);
    h[kVersionByte] = kVersion;
    std::memcpy(h + kSignature, signatureDigest(), 16);
    put<std::uint32_t>(h, kIxNextPage, 1);
    h[kIxSecondaryCount] = static_cast<unsigned char>(secondaries.size());
    descriptors::encodeIndex(h + kHeaderSize, primary, 0);
    for (std::size_t k = 0; k < secondaries.size(); ++k)
        descriptors::encodeIndex(h + kHeaderSize + (k + 1) * kDescriptorSize, secondaries[k], 0);
    descriptors::encodeFullTextSlot(h + kHeaderSize + std::size_t(kFullTextSlot) * kDescriptorSize);
    io::writeExact(file, 0, bytes.data(), bytes.size(), table);
}

void IndexFile::invalid() const { throw EngineError::make(errc::NotValid, table_); }

void IndexFile::corrupt() const { throw EngineError::make(errc::IndexCorrupt, table_); }

void IndexFile::load(int fieldCount, std::uint32_t pageSize)
{
    fieldCount_ = fieldCount;
    pageSize_ = pageSize;
    dropCache();
    readHeaderAndDescriptors();
}

void IndexFile::reload()
{
    dropCache();
    readHeaderAndDescriptors();
}

bool IndexFile::changedOnDisk()
{
    // Cleared first, so a read that throws leaves headSeen() giving nothing rather than stale
    // bytes.
    headSeen_ = false;
    io::readOftenExact(*file_, 0, head_.data(), head_.size(), table_);
    headSeen_ = true;
    // flush and appendRing bump header_'s counter along with the file's, so this process's own
    // writes do not count as changes.
    return format::get<std::uint32_t>(head_.data(), kChangeCounter) != get32(kChangeCounter);
}

void IndexFile::readHeaderAndDescriptors()
{
    // The header and the descriptors of the first two indexes in one read, those of further
    // indexes in a second; descriptors no index uses are not read.
    constexpr std::size_t kFirstRead = kHeaderSize + 2 * kDescriptorSize;
    unsigned char first[kFirstRead];
    // A plain read, which may be short. Only less than a header is an immediate ReadFailed, so a
    // short file with the wrong version or signature reports that first.
    const std::size_t got = file_->read(0, first, kFirstRead).bytes;
    if (got < kHeaderSize)
        throw EngineError::make(errc::ReadFailed, table_);
    std::memcpy(header_.data(), first, kHeaderSize);
    checkVersionAndSignature(header_.data(), table_);
    const unsigned secondaries = header_[kIxSecondaryCount];
    if (secondaries > kMaxSecondaryIndexes)
        throw EngineError::make(errc::HeaderCorrupt, table_);
    lengthRead_ = io::sizeOf(*file_, table_);
    if (lengthRead_ < kPagesOffset || got < kFirstRead)
        throw EngineError::make(errc::ReadFailed, table_);
    const std::size_t used = std::size_t(secondaries + 1) * kDescriptorSize;
    std::vector<unsigned char> more;
    const unsigned char* area = first + kHeaderSize;
    // Two descriptors fit the first read. With S = 2, 2304 bytes are needed, so every used
    // descriptor is read again from offset 512.
    if (used > kFirstRead - kHeaderSize) {
        more.resize(used);
        io::readExact(*file_, kHeaderSize, more.data(), used, table_);
        area = more.data();
    }
    const std::uint32_t next = nextPage();
    // A new file has next page 1 and free head 0. The free head must name a page below next.
    if (next == 0 || freeHead() >= next)
        invalid();
    // Every counted page must be present: with P = 4096 and next = 3, at least 25088 + 8192 bytes.
    if (lengthRead_ < kPagesOffset + std::uint64_t(next - 1) * pageSize_)
        throw EngineError::make(errc::ReadFailed, table_);
    indexes_.assign(secondaries + 1, {});
    for (unsigned k = 0; k <= secondaries; ++k) {
        if (!descriptors::decodeIndex(area + std::size_t(k) * kDescriptorSize, k == 0, fieldCount_, indexes_[k]))
            invalid();
        // A root of 0 means no page yet; any other root must lie inside the file.
        if (indexes_[k].root >= next)
            invalid();
    }
    rootDirty_.assign(indexes_.size(), false);
    headerDirty_ = false;
}

void IndexFile::setRoot(std::size_t index, std::uint32_t page)
{
    indexes_[index].root = page;
    rootDirty_[index] = true;
}

Block& IndexFile::page(std::uint32_t number)
{
    // A page read needs the reading or table lock. The check is skipped with no locks set, or in
    // cached-only mode, which reads nothing.
    ENGINE_ASSERT(!locks_ || cachedOnly_ || locks_->holdsReadingOrTable(), "T1");
    // With next = 5, only pages 1..4 exist.
    if (number == 0 || number >= nextPage())
        invalid();
    if (Block* cached = pages_.find(number))
        return *cached;
    if (cachedOnly_)
        throw NotCached{};
    std::vector<unsigned char> bytes(pageSize_);
    io::readExact(*file_, kPagesOffset + std::uint64_t(number - 1) * pageSize_, bytes.data(), bytes.size(), table_);
    return pages_.insert(number, std::move(bytes));
}

std::uint32_t IndexFile::allocate(std::uint8_t kind, std::uint8_t index)
{
    std::uint32_t number = freeHead();
    if (number != 0) {
        Block& freed = page(number);
        const std::uint32_t next = get<std::uint32_t>(freed.bytes.data(), kPgLink);
        // The head page must be free, link inside the file and not to itself. Only a one-page loop
        // is caught here.
        if (freed.bytes[kPgKind] != kPageFree || next >= nextPage() || next == number)
            invalid();
        put32(kIxFreePageHead, next);
    } else {
        number = nextPage();
        // Its successor would wrap to 0, which load() refuses.
        if (number == 0xFFFFFFFFu)
            throw EngineError::make(errc::TableFull, table_);
        put32(kIxNextPage, number + 1);
        // The new page exists only in the cache until flush writes it whole, which extends the
        // file.
        pages_.insert(number, std::vector<unsigned char>(pageSize_, 0));
    }
    headerDirty_ = true;
    Block& block = *pages_.find(number);
    // A reused page loses its old entries and link.
    std::memset(block.bytes.data(), 0, block.bytes.size());
    block.bytes[kPgKind] = kind;
    block.bytes[kPgIndex] = index;
    markDirty(block, number, 0, pageSize_);
    return number;
}

void IndexFile::release(std::uint32_t number)
{
    Block& block = page(number);
    // Only the 8-byte page head is cleared and written; the entry bytes stay as they were.
    std::memset(block.bytes.data(), 0, kPgEntries);
    block.bytes[kPgKind] = kPageFree;
    // Pushed on the front of the chain, so the next allocate reuses this page first.
    put<std::uint32_t>(block.bytes.data(), kPgLink, freeHead());
    markDirty(block, number, 0, kPgEntries);
    put32(kIxFreePageHead, number);
    headerDirty_ = true;
}

void IndexFile::markDirty(Block& page, std::uint32_t number, std::uint32_t from, std::uint32_t to)
{
    // Outside a private file, a change requires the table write lock.
    ENGINE_ASSERT(!locks_ || private_ || locks_->holdsTable(), "T2");
    // The number is listed only on the first mark, so flush visits each page once.
    if (!page.dirty())
        dirtyPages_.push_back(number);
    // Exactly the page head is tracked apart from the entry range; flush joins the two when they
    // touch.
    if (from == 0 && to == kPgEntries)
        page.markHeadDirty(to);
    else
        page.markDirty(from, to);
}

void IndexFile::write(std::uint64_t offset, const void* bytes, std::size_t n)
{
    if (journal_ && journal_->gathering())
        journal_->add(TableFile::Index, offset, bytes, n);
    else
        io::writeExact(*file_, offset, bytes, n, table_);
}

void IndexFile::appendRing(std::uint32_t pages, Journal& journal, std::uint32_t dataCounter, bool rebuilding)
{
    const std::uint32_t first = nextPage();
    // Keeps every ring page number below 0xFFFFFFFF, as allocate does.
    if (std::uint64_t(first) + pages >= 0xFFFFFFFFu)
        throw EngineError::make(errc::TableFull, table_);
    const std::uint64_t offset = kPagesOffset + std::uint64_t(first - 1) * pageSize_;
    // Zeros go out at most 16 pages per write: 40 pages take writes of 16, 16 and 8.
    const std::vector<unsigned char> zeros(std::size_t(pageSize_) * 16, 0);
    for (std::uint32_t done = 0; done < pages;) {
        const std::uint32_t n = std::min<std::uint32_t>(16, pages - done);
        io::writeExact(*file_, offset + std::uint64_t(done) * pageSize_, zeros.data(), std::size_t(n) * pageSize_,
                       table_);
        done += n;
    }
    // One write for the count and the ring: a ring the header does not know of lies beyond the
    // pages it counts, where the next opening cuts it off.
    put32(kIxNextPage, first + pages);
    // Other processes see the ring through their changedOnDisk.
    put32(kChangeCounter, get32(kChangeCounter) + 1);
    // Fills bytes 36..79 of header_, so a single write of 80 bytes carries the page count, the
    // counter and the ring's fields.
    journal.install(header_.data(), offset, pages * pageSize_, dataCounter, rebuilding);
    io::writeExact(*file_, 0, header_.data(), kJnEnd, table_);
}

void IndexFile::clearPages()
{
    dropCache();
    // Each root is reset and marked dirty, so flush writes the emptied descriptors.
    put32(kIxNextPage, 1);
    put32(kIxFreePageHead, 0);
    for (std::size_t k = 0; k < indexes_.size(); ++k)
        setRoot(k, 0);
    headerDirty_ = true;
}

void IndexFile::flush()
{
    // Pages first, header last, so the header never names a page that is not written.
    std::vector<std::uint32_t> dirty;
    dirty.swap(dirtyPages_);
    for (const std::uint32_t number : dirty) {
        Block* block = pages_.find(number);
        // A listed page that trim dropped, or that is already clean, is skipped.
        if (!block || !block->dirty())
            continue;
        const std::uint64_t at = kPagesOffset + std::uint64_t(number - 1) * pageSize_;
        std::uint32_t from = block->dirtyFrom;
        std::uint32_t to = block->dirtyTo;
        const std::uint32_t head = block->headBytes;
        block->markClean();
        // The head is written alone when no range is pending or the range starts past it. Head 8
        // with range 100..140 gives two writes: 0..8 and 100..140.
        if (head > 0 && (from >= to || from > head)) {
            write(at, block->bytes.data(), head);
        } else if (head > 0) {
            from = 0;
            to = std::max(to, head);
        }
        if (from < to)
            write(at + from, block->bytes.data() + from, to - from);
    }
    for (std::size_t k = 0; k < indexes_.size(); ++k) {
        if (!rootDirty_[k])
            continue;
        rootDirty_[k] = false;
        const std::uint32_t root = indexes_[k].root;
        // Only the 4-byte root field at 512 + k * 768 + 515 is written.
        write(kHeaderSize + k * kDescriptorSize + kIdRoot, &root, sizeof root);
        headerDirty_ = true;
    }
    if (headerDirty_) {
        headerDirty_ = false;
        put32(kChangeCounter, get32(kChangeCounter) + 1);
        // Bytes 0..33 only. The journal fields from 36 on are written by appendRing and the
        // journal, never here.
        write(0, header_.data(), kIxHeaderDynamicEnd);
    }
}

} // namespace fatura::engine
