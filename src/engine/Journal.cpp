#include "Journal.h"

#include "Checksum.h"
#include "EngineAssert.h"
#include "EngineError.h"
#include "FileIo.h"
#include "Format.h"
#include "Md5.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace fatura::engine {

using namespace format;

namespace {

// Far beyond what any change of a table the engine accepts writes, and small enough that a
// damaged length cannot make a reader allocate without bound.
constexpr std::uint32_t kMaxRingBytes = 64u << 20;
constexpr std::uint32_t kMinRingBytes = 256u << 10;

std::size_t padded(std::size_t n) { return (n + 7) & ~std::size_t(7); }

constexpr unsigned char kDigestMd5 = 0;
constexpr unsigned char kDigestChecksum = 1;

// The digest ends the record and covers everything before it. Records are written with the
// fast checksum; MD5 ones are those a ring of an earlier version may still hold after a crash.
bool digestRight(const unsigned char* record, std::size_t length)
{
    Digest digest;
    if (record[kJrDigestKind] == kDigestChecksum)
        digest = checksum128(record, length - kJrDigestSize);
    else if (record[kJrDigestKind] == kDigestMd5)
        digest = md5(record, length - kJrDigestSize);
    else
        return false;
    return std::equal(digest.begin(), digest.end(), record + length - kJrDigestSize);
}

// Calls f(file, offset, bytes, n) for each write of a whole record; false when an item runs
// past the record or beyond what the files can come to (reachData, reachIndex).
template <typename F>
bool forEachWrite(const std::vector<unsigned char>& record, std::uint64_t reachData, std::uint64_t reachIndex, F&& f)
{
    const std::size_t end = record.size() - kJrDigestSize;
    std::size_t at = kJrItems;
    while (at < end) {
        if (end - at < kJiBytes)
            return false;
        const unsigned char file = record[at + kJiFile];
        const std::uint32_t n = get<std::uint32_t>(record.data(), at + kJiLength);
        const std::uint64_t offset = get<std::uint64_t>(record.data(), at + kJiOffset);
        if (file > 1 || n > end - at - kJiBytes)
            return false;
        const std::uint64_t limit = file == 0 ? reachData : reachIndex;
        if (offset > limit || n > limit - offset)
            return false;
        f(static_cast<TableFile>(file), offset, record.data() + at + kJiBytes, n);
        at += padded(kJiBytes + n);
    }
    return true;
}

// Whether the bytes at record form a whole record of sequence number seq that fits in room
// bytes: head fields, length and digest. The writes are not looked at.
bool wholeRecord(const unsigned char* record, std::size_t room, std::uint32_t seq)
{
    if (room < kJrItems + kJrDigestSize)
        return false;
    const std::uint32_t length = get<std::uint32_t>(record, kJrLength);
    return get<std::uint32_t>(record, kJrMagic) == kRecordMagic && get<std::uint32_t>(record, kJrSeq) == seq
           && length >= kJrItems + kJrDigestSize && length % 8 == 0 && length <= room && digestRight(record, length);
}

// Sequence numbers go on across checkpoints and may wrap: a comes after b when it is less
// than half the number space ahead.
bool after(std::uint32_t a, std::uint32_t b) { return a != b && a - b < 0x80000000u; }

} // namespace

bool Journal::decode(const unsigned char* header, Fields& fields)
{
    fields = Fields{};
    const unsigned char* begin = header + kJnMagic;
    if (std::all_of(begin, header + kJnEnd, [](unsigned char c) { return c == 0; }))
        return true;
    const Digest digest = md5(begin, kJnDigest - kJnMagic);
    if (get<std::uint32_t>(header, kJnMagic) != kJournalMagic
        || !std::equal(digest.begin(), digest.end(), header + kJnDigest))
        return false;
    fields.present = true;
    fields.offset = get<std::uint64_t>(header, kJnRingOffset);
    fields.bytes = get<std::uint32_t>(header, kJnRingBytes);
    fields.firstSeq = get<std::uint32_t>(header, kJnFirstSeq);
    fields.stamp = get<std::uint32_t>(header, kJnStamp);
    fields.rebuilding = header[kJnState] == 1;
    return fields.offset >= kPagesOffset && fields.bytes >= 4096 && fields.bytes <= kMaxRingBytes
           && header[kJnState] <= 1;
}

void Journal::encode(const Fields& fields, unsigned char* header)
{
    std::memset(header + kJnMagic, 0, kJnEnd - kJnMagic);
    if (!fields.present)
        return;
    put<std::uint32_t>(header, kJnMagic, kJournalMagic);
    put<std::uint64_t>(header, kJnRingOffset, fields.offset);
    put<std::uint32_t>(header, kJnRingBytes, fields.bytes);
    put<std::uint32_t>(header, kJnFirstSeq, fields.firstSeq);
    put<std::uint32_t>(header, kJnStamp, fields.stamp);
    header[kJnState] = fields.rebuilding ? 1 : 0;
    const Digest digest = md5(header + kJnMagic, kJnDigest - kJnMagic);
    std::memcpy(header + kJnDigest, digest.data(), digest.size());
}

Journal::Scan Journal::scan(File& index, const Fields& fields, File* replayData, File* replayIndex,
                            const std::string& table)
{
    if (!replayData || !replayIndex)
        return scan(index, fields, {});
    return scan(index, fields,
                [&](const std::vector<unsigned char>& record) { apply(record, *replayData, *replayIndex, table); });
}

Journal::Reach Journal::anyReach()
{
    // No change of a table writes beyond the largest file the engine makes.
    return {kMaxDataFileBytes + kMaxRecordLength, kPagesOffset + (std::uint64_t(1) << 32) * kMaxPageSize};
}

Journal::Scan Journal::scan(File& index, const Fields& fields,
                            const std::function<void(const std::vector<unsigned char>&)>& visit, const Reach& reach)
{
    Scan s;
    s.nextSeq = fields.firstSeq;
    s.lastCounter = fields.stamp;
    std::vector<unsigned char> record;
    while (fields.bytes - s.end >= kJrItems) {
        unsigned char head[kJrItems];
        const std::uint64_t at = fields.offset + s.end;
        if (index.read(at, head, sizeof head).bytes != sizeof head)
            break;
        const std::uint32_t length = get<std::uint32_t>(head, kJrLength);
        if (get<std::uint32_t>(head, kJrMagic) != kRecordMagic || get<std::uint32_t>(head, kJrSeq) != s.nextSeq
            || length < kJrItems + kJrDigestSize || length % 8 != 0 || length > fields.bytes - s.end)
            break;
        record.resize(length);
        if (index.read(at, record.data(), length).bytes != length)
            break;
        if (!digestRight(record.data(), length)
            || !forEachWrite(record, reach.data, reach.index,
                             [](TableFile, std::uint64_t, const unsigned char*, std::size_t) {}))
            break;
        if (visit)
            visit(record);
        s.end += length;
        ++s.nextSeq;
        s.lastCounter = get<std::uint32_t>(head, kJrCounter);
        ++s.records;
    }
    return s;
}

// The data file's header goes last, so that its change counter says the change is in place
// only once it is.
void Journal::apply(const std::vector<unsigned char>& record, File& data, File& index, const std::string& table,
                    bool writeDataHeader)
{
    auto write = [&](TableFile file, std::uint64_t offset, const unsigned char* bytes, std::size_t n) {
        io::writeExact(file == TableFile::Data ? data : index, offset, bytes, n, table);
    };
    const Reach reach = anyReach();
    forEachWrite(record, reach.data, reach.index,
                 [&](TableFile file, std::uint64_t offset, const unsigned char* bytes, std::size_t n) {
                     if (file != TableFile::Data || offset != 0)
                         write(file, offset, bytes, n);
                 });
    if (!writeDataHeader)
        return;
    forEachWrite(record, reach.data, reach.index,
                 [&](TableFile file, std::uint64_t offset, const unsigned char* bytes, std::size_t n) {
                     if (file == TableFile::Data && offset == 0)
                         write(file, offset, bytes, n);
                 });
}

Journal::Recovery Journal::recover(File& data, File& index, const std::string& table)
{
    unsigned char header[kHeaderSize];
    if (index.read(0, header, sizeof header).bytes != sizeof header || header[kVersionByte] != kVersion
        || std::memcmp(header + kSignature, signatureDigest(), 16) != 0)
        return Recovery::Nothing;
    Fields fields;
    if (!decode(header, fields))
        throw EngineError::make(errc::HeaderCorrupt, table);
    if (!fields.present)
        return Recovery::Nothing;
    std::uint32_t dataCounter = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t indexSize = 0;
    // A data file without a whole header is refused by loading.
    if (data.read(kChangeCounter, &dataCounter, sizeof dataCounter).bytes != sizeof dataCounter
        || data.size(dataSize) != 0 || index.size(indexSize) != 0)
        return Recovery::Nothing;
    // Every write of the ring's records together is no longer than the ring: no record can
    // reach further past the files' ends than that.
    const Reach reach{dataSize + fields.bytes, indexSize + fields.bytes};

    std::vector<std::vector<unsigned char>> records;
    const Scan s = scan(
        index, fields, [&](const std::vector<unsigned char>& r) { records.push_back(r); }, reach);

    // The ring after the run of whole records: nothing there but what earlier rings left, or,
    // when the run ended at damage, the records that followed it. A ring the file's end cuts
    // short leaves nothing to find there; what the data file says decides.
    const std::uint64_t ringEnd = fields.offset + fields.bytes;
    std::map<std::uint32_t, std::vector<unsigned char>> beyond;
    if (s.end + kJrItems < fields.bytes && fields.offset + s.end < indexSize) {
        const std::uint64_t from = fields.offset + s.end;
        std::vector<unsigned char> rest(std::size_t(std::min(ringEnd, indexSize) - from));
        if (index.read(from, rest.data(), rest.size()).bytes != rest.size())
            throw EngineError::make(errc::ReadFailed, table);
        for (std::size_t at = 0; at + kJrItems + kJrDigestSize <= rest.size(); at += 8) {
            const unsigned char* r = rest.data() + at;
            const std::uint32_t seq = get<std::uint32_t>(r, kJrSeq);
            if (get<std::uint32_t>(r, kJrMagic) != kRecordMagic || !after(seq, s.nextSeq)
                || !wholeRecord(r, rest.size() - at, seq))
                continue;
            std::vector<unsigned char> record(r, r + get<std::uint32_t>(r, kJrLength));
            if (forEachWrite(record, reach.data, reach.index,
                             [](TableFile, std::uint64_t, const unsigned char*, std::size_t) {}))
                beyond[seq] = std::move(record);
        }
    }
    const bool damaged = !beyond.empty();

    // Where the data file stands in the run: before its first record (-1), after record i, or
    // nowhere in it.
    constexpr std::ptrdiff_t kNowhere = -2;
    std::ptrdiff_t reached = dataCounter == fields.stamp ? -1 : kNowhere;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (get<std::uint32_t>(records[i].data(), kJrCounter) == dataCounter)
            reached = std::ptrdiff_t(i);
    }

    if (reached == kNowhere) {
        // The data file is past the run, and replaying the run would roll it back. Where it
        // stands at one of the records beyond a damaged part, it holds every change up to
        // there; those after it follow on and are put in place. Elsewhere it was changed
        // without the journal: nothing is known to be missing only when nothing is damaged.
        auto at = beyond.end();
        for (auto it = beyond.begin(); it != beyond.end(); ++it) {
            if (get<std::uint32_t>(it->second.data(), kJrCounter) == dataCounter)
                at = it;
        }
        if (at == beyond.end()) {
            if (damaged)
                throw EngineError::make(errc::JournalCorrupt, table);
            return Recovery::DataAhead;
        }
        std::uint32_t seq = at->first;
        for (auto it = std::next(at); it != beyond.end(); ++it) {
            if (it->first != ++seq)
                throw EngineError::make(errc::JournalCorrupt, table);
        }
        for (auto it = std::next(at); it != beyond.end(); ++it)
            apply(it->second, data, index, table);
        if (std::next(at) != beyond.end() && (data.sync() != 0 || index.sync() != 0))
            throw EngineError::make(errc::WriteFailed, table);
        return Recovery::DataAhead;
    }
    // The data file stands within the run, and changes after the damage are not in it.
    if (damaged)
        throw EngineError::make(errc::JournalCorrupt, table);
    if (records.empty())
        return Recovery::Nothing;

    // Writes in place after a record was written are not synced before the next checkpoint,
    // so every record is replayed; those the data file's header is already past leave its
    // header as it is.
    for (std::size_t i = 0; i < records.size(); ++i)
        apply(records[i], data, index, table, std::ptrdiff_t(i) >= reached);
    // What was replayed must be on the disk before the ring may be written over.
    if (data.sync() != 0 || index.sync() != 0)
        throw EngineError::make(errc::WriteFailed, table);
    fields.firstSeq = s.nextSeq;
    fields.stamp = s.lastCounter;
    encode(fields, header);
    io::writeExact(index, kJnMagic, header + kJnMagic, kJnEnd - kJnMagic, table);
    if (index.sync() != 0)
        throw EngineError::make(errc::WriteFailed, table);
    return Recovery::Replayed;
}

bool Journal::untouchedSince(File& index, std::uint32_t since, std::uint32_t now, std::uint64_t offset, std::uint64_t n)
{
    unsigned char header[kJnEnd];
    if (index.read(0, header, sizeof header).bytes != sizeof header)
        return false;
    Fields fields;
    if (!decode(header, fields) || !fields.present)
        return false;
    // The records after the one that left the counter at `since` (or all of them, when the
    // checkpoint stands for it) are the changes made since.
    bool reached = fields.stamp == since;
    bool touched = false;
    std::uint32_t last = fields.stamp;
    scan(index, fields, [&](const std::vector<unsigned char>& record) {
        if (reached && !touched) {
            const Reach reach = anyReach();
            forEachWrite(record, reach.data, reach.index,
                         [&](TableFile file, std::uint64_t at, const unsigned char*, std::size_t length) {
                             if (file == TableFile::Data && at < offset + n && offset < at + length)
                                 touched = true;
                         });
        }
        last = get<std::uint32_t>(record.data(), kJrCounter);
        if (last == since)
            reached = true;
    });
    return reached && !touched && last == now;
}

void Journal::reset()
{
    fields_ = Fields{};
    fieldsKnown_ = false;
    position_ = 0;
    nextSeq_ = 1;
    lastCounter_ = 0;
    durableSinceCheckpoint_ = false;
    fieldsDurable_ = false;
    durableEnd_ = 0;
    abandon();
}

void Journal::load(File& index)
{
    unsigned char header[kHeaderSize];
    // Loading follows the reading of the whole header, which found the file long enough.
    io::readOftenExact(index, 0, header, sizeof header, table_);
    Fields fields;
    if (!decode(header, fields))
        throw EngineError::make(errc::HeaderCorrupt, table_);
    const std::uint32_t seq = nextSeq_;
    reset();
    fields_ = fields;
    remember(header);
    const Scan s = scan(index, fields_, nullptr, nullptr, table_);
    position_ = s.end;
    nextSeq_ = fields_.present ? s.nextSeq : seq;
    lastCounter_ = s.lastCounter;
    // Records left by another process may have been written with syncing.
    durableSinceCheckpoint_ = s.records > 0;
}

void Journal::install(unsigned char* header, std::uint64_t offset, std::uint32_t ringBytes, std::uint32_t dataCounter,
                      bool rebuilding)
{
    abandon();
    fields_.present = true;
    fields_.offset = offset;
    fields_.bytes = ringBytes;
    // Numbers go on from those of any earlier ring, so that none of its records can pass for
    // one of the new ring's.
    fields_.firstSeq = nextSeq_ + 1;
    fields_.stamp = dataCounter;
    fields_.rebuilding = rebuilding;
    nextSeq_ = fields_.firstSeq;
    position_ = 0;
    lastCounter_ = dataCounter;
    durableSinceCheckpoint_ = false;
    fieldsDurable_ = false;
    durableEnd_ = 0;
    encode(fields_, header);
    remember(header);
}

std::uint32_t Journal::ringBytesFor(std::uint32_t recordLength, std::size_t indexes, std::uint32_t pageSize)
{
    // A change writes one slot and the header of the data file, and in each index a leaf and
    // the pages above it, twice that when pages split.
    const std::uint64_t largest = 2 * (std::uint64_t(recordLength) + 1024) + std::uint64_t(indexes) * 16 * pageSize;
    std::uint64_t bytes = std::max<std::uint64_t>(kMinRingBytes, 4 * largest);
    bytes = std::min<std::uint64_t>(bytes, kMaxRingBytes);
    return static_cast<std::uint32_t>((bytes + pageSize - 1) / pageSize * pageSize);
}

void Journal::writeFields(File& index)
{
    unsigned char header[kHeaderSize] = {};
    encode(fields_, header);
    fieldsKnown_ = false;
    fieldsDurable_ = false;
    io::writeExact(index, kJnMagic, header + kJnMagic, kJnEnd - kJnMagic, table_);
    remember(header);
}

void Journal::remember(const unsigned char* header)
{
    std::memcpy(fieldBytes_, header + kJnMagic, sizeof fieldBytes_);
    fieldsKnown_ = true;
}

void Journal::writeFailed() const { throw EngineError::make(errc::WriteFailed, table_); }

void Journal::begin(File& index, bool othersWrote, const unsigned char* headSeen)
{
    abandon();
    unsigned char read[kJnEnd - kJnMagic];
    const unsigned char* seen = headSeen ? headSeen + kJnMagic : read;
    if (!headSeen)
        io::readExact(index, kJnMagic, read, sizeof read, table_);
    if (othersWrote || !fieldsKnown_ || std::memcmp(seen, fieldBytes_, sizeof read) != 0)
        load(index);
    gathering_ = true;
    record_.assign(kJrItems, 0);
    items_ = 0;
}

void Journal::add(TableFile file, std::uint64_t offset, const void* bytes, std::size_t n)
{
    const std::size_t at = record_.size();
    record_.resize(at + padded(kJiBytes + n), 0);
    record_[at + kJiFile] = static_cast<unsigned char>(file);
    put<std::uint32_t>(record_.data(), at + kJiLength, static_cast<std::uint32_t>(n));
    put<std::uint64_t>(record_.data(), at + kJiOffset, offset);
    std::memcpy(record_.data() + at + kJiBytes, bytes, n);
    ++items_;
}

void Journal::abandon()
{
    gathering_ = false;
    record_.clear();
    items_ = 0;
}

bool Journal::commit(File& data, File& index, std::uint32_t dataCounter, bool durable)
{
    gathering_ = false;
    if (items_ == 0) {
        record_.clear();
        return true;
    }
    record_.resize(record_.size() + kJrDigestSize, 0);
    if (record_.size() > fields_.bytes) {
        abandon();
        throw EngineError::make(errc::TableFull, table_);
    }
    if (record_.size() > fields_.bytes - position_)
        checkpoint(data, index);
    // The run of records from the ring's start ends here, numbered on from the checkpoint's
    // first; the new record fits after it, and its counter follows the last one by one change.
    ENGINE_ASSERT((position_ == 0) == (nextSeq_ == fields_.firstSeq), "J3");
    ENGINE_ASSERT(position_ % 8 == 0 && position_ + record_.size() <= fields_.bytes, "J3");
    ENGINE_ASSERT(dataCounter - lastCounter_ == 1, "J4");
    put<std::uint32_t>(record_.data(), kJrMagic, kRecordMagic);
    put<std::uint32_t>(record_.data(), kJrSeq, nextSeq_);
    put<std::uint32_t>(record_.data(), kJrLength, static_cast<std::uint32_t>(record_.size()));
    put<std::uint32_t>(record_.data(), kJrCounter, dataCounter);
    record_[kJrDigestKind] = kDigestChecksum;
    const Digest digest = checksum128(record_.data(), record_.size() - kJrDigestSize);
    std::memcpy(record_.data() + record_.size() - kJrDigestSize, digest.data(), digest.size());

    const std::vector<unsigned char>& record = record_;
    items_ = 0;
    const std::uint64_t at = fields_.offset + position_;
    if (durable && fieldsDurable_ && durableEnd_ == position_) {
        if (index.writeSynced(at, record.data(), record.size()).bytes != record.size())
            writeFailed();
    } else {
        io::writeExact(index, at, record.data(), record.size(), table_);
        if (durable) {
            if (index.sync() != 0)
                writeFailed();
            fieldsDurable_ = true;
        }
    }
    // From here on the change is made: a failure below is mended by the next replay.
    position_ += record.size();
    if (durable)
        durableEnd_ = position_;
    ++nextSeq_;
    lastCounter_ = dataCounter;
    durableSinceCheckpoint_ = durableSinceCheckpoint_ || durable;
    try {
        apply(record, data, index, table_);
    } catch (const EngineError&) {
        // The change stands in the journal; the next change, or the next opening, puts it in
        // place (and fails in turn if the files still cannot be written).
        return false;
    }
    return true;
}

void Journal::markRebuilding(File& index)
{
    load(index);
    if (!fields_.present || fields_.rebuilding)
        return;
    fields_.rebuilding = true;
    writeFields(index);
}

void Journal::checkpoint(File& data, File& index, bool forceSync)
{
    if (!fields_.present)
        return;
    if ((durableSinceCheckpoint_ || forceSync) && (data.sync() != 0 || index.sync() != 0))
        writeFailed();
    fields_.firstSeq = nextSeq_;
    fields_.stamp = lastCounter_;
    fields_.rebuilding = false;
    writeFields(index);
    position_ = 0;
    durableSinceCheckpoint_ = false;
    durableEnd_ = 0;
}

} // namespace fatura::engine
