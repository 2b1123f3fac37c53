/*
 * Creates, validates and updates a table's data file, which holds a fixed header, then one
 * descriptor per field, then fixed-length record slots numbered from 1. writeNew lays out a fresh
 * header and descriptors, while load reads them back, rebuilds the definition and record layout,
 * checks that they agree, and checks the slot counters against the file's length. Slot reads go
 * through a cache keyed by slot number, and each slot write erases that slot's cached copy first.
 * Writes go to the journal while it is gathering and straight to the file otherwise. changedOnDisk
 * compares the on-disk change counter with the held header, and reloadHeader takes the new header
 * only if its layout bytes are unchanged.
 */
#include "DataFile.h"

#include "Cp1254.h"
#include "Descriptors.h"
#include "EngineAssert.h"
#include "EngineError.h"
#include "FileIo.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace fatura::engine {

using namespace format;

// Builds the header and descriptors in one zeroed buffer and writes it at offset 0. No slots are
// written, so the new table is empty and its change counter starts at 1.
void DataFile::writeNew(File& file, const TableDefinition& definition, double now, const std::string& table)
{
    const RecordLayout layout = RecordLayout::of(definition);
    const std::size_t fieldCount = definition.fields.size();
    std::vector<unsigned char> bytes(kHeaderSize + fieldCount * kDescriptorSize, 0);
    unsigned char* h = bytes.data();
    put<std::uint32_t>(h, kChangeCounter, 1);
    h[kVersionByte] = kVersion;
    std::memcpy(h + kSignature, signatureDigest(), 16);
    // Next slot 1 means no slot is in use yet, because slot 0 is never a valid slot number.
    put<std::uint32_t>(h, kNextSlot, 1);
    put<std::uint16_t>(h, kRecordLength, static_cast<std::uint16_t>(layout.length));
    put<std::uint16_t>(h, kFieldCount, static_cast<std::uint16_t>(fieldCount));
    put<std::uint32_t>(h, kPageSize, definition.indexPageSize);
    put<double>(h, kWriteTime, now - kDateDelta);
    put<std::uint32_t>(h, kLocale, definition.localeId);
    for (std::size_t i = 0; i < fieldCount; ++i) {
        // Descriptors are numbered from 1, which matches the numbers load passes to decodeField.
        descriptors::encodeField(h + kHeaderSize + i * kDescriptorSize, static_cast<int>(i + 1), definition.fields[i],
                                 layout.fields[i]);
    }
    io::writeExact(file, 0, bytes.data(), bytes.size(), table);
}

namespace {

// Whether two fields have the same name regardless of letter case, as fieldNumber compares
// them: the names go into a table by a hash of their upper-cased bytes, so that each is
// compared only with those of the same hash.
bool nameTwice(const std::vector<FieldDef>& fields)
{
    auto upperHash = [](const std::string& name) {
        std::uint32_t h = 2166136261u;
        for (const char c : name)
            h = (h ^ cp1254::upper(static_cast<unsigned char>(c))) * 16777619u;
        return h;
    };
    // A power-of-two size lets the mask act as a modulo, and at least twice the field count keeps
    // half the entries empty, so each probe ends. For example, 3 fields give bit_ceil(6) = 8
    // entries.
    const std::size_t size = std::bit_ceil(fields.size() * 2);
    std::vector<const std::string*> table(size, nullptr);
    for (const FieldDef& field : fields) {
        // Linear probing: on a taken entry it moves to the next one, wrapping past the end through
        // the mask.
        for (std::size_t at = upperHash(field.name) & (size - 1);; at = (at + 1) & (size - 1)) {
            if (!table[at]) {
                table[at] = &field.name;
                break;
            }
            const std::string& other = *table[at];
            // Equal hashes do not prove equal names, so the full names are compared, upper-casing
            // each byte.
            if (other.size() == field.name.size()
                && std::equal(other.begin(), other.end(), field.name.begin(), [](char a, char b) {
                       return cp1254::upper(static_cast<unsigned char>(a))
                              == cp1254::upper(static_cast<unsigned char>(b));
                   }))
                return true;
        }
    }
    return false;
}

} // namespace

void DataFile::invalid() const { throw EngineError::make(errc::NotValid, table_); }

// Slots begin right after the last field descriptor.
std::uint64_t DataFile::slotsOffset() const
{
    return kHeaderSize + std::uint64_t(layout_.fields.size()) * kDescriptorSize;
}

void DataFile::load()
{
    // The version and signature are checked before any other header field is trusted.
    io::readExact(*file_, 0, header_.data(), header_.size(), table_);
    checkVersionAndSignature(header_.data(), table_);
    const unsigned fieldCount = get<std::uint16_t>(header_.data(), kFieldCount);
    // The field count is bounded before it sizes any allocation or read.
    if (fieldCount > kMaxFields)
        throw EngineError::make(errc::HeaderCorrupt, table_);
    if (header_[kEncrypted] != 0)
        throw EngineError::make(errc::PasswordRequired, table_);
    if (fieldCount == 0 || get<std::uint16_t>(header_.data(), kBlobFieldCount) != 0)
        invalid();
    const std::uint32_t page = pageSize();
    if (page < kMinPageSize || page > kMaxPageSize || page % 512 != 0)
        invalid();

    const std::size_t areaSize = std::size_t(fieldCount) * kDescriptorSize;
    // The buffer is left uninitialised because readExact fills every byte of it or throws.
    const auto area = std::make_unique_for_overwrite<unsigned char[]>(areaSize);
    io::readExact(*file_, kHeaderSize, area.get(), areaSize, table_);
    definition_ = TableDefinition{};
    definition_.fields.resize(fieldCount);
    // Each field's expected offset is its stored width plus one more byte past the previous one.
    // For example, a field of width 4 at kSlotFields puts the next field at kSlotFields + 5.
    std::uint32_t offset = kSlotFields;
    for (unsigned i = 0; i < fieldCount; ++i) {
        FieldDef& def = definition_.fields[i];
        if (!descriptors::decodeField(area.get() + std::size_t(i) * kDescriptorSize, static_cast<int>(i + 1), offset,
                                      def))
            invalid();
        offset += RecordLayout::storedWidth(def.kind, def.size) + 1u;
    }
    if (nameTwice(definition_.fields))
        invalid();
    definition_.localeId = get<std::uint32_t>(header_.data(), kLocale);
    definition_.indexPageSize = page;
    layout_ = RecordLayout::of(definition_);
    // The record length stored in the header must equal the length recomputed from the
    // descriptors.
    if (layout_.length > kMaxRecordLength || get<std::uint16_t>(header_.data(), kRecordLength) != layout_.length)
        invalid();
    // Counters are checked only after the layout is known, because slotOffset depends on the
    // record length.
    checkCounters();
    dropCache();
}

void DataFile::checkCounters()
{
    const std::uint32_t next = nextSlot();
    // Slots run from 1 to next - 1. For example, with next = 5 there are four slots, so freeHead
    // must be at most 4 and recordCount at most 4.
    if (next == 0 || next - 1 > kMaxSlots || freeHead() >= next || recordCount() > next - 1)
        invalid();
    lengthRead_ = io::sizeOf(*file_, table_);
    // The file must reach at least the start of slot next, which is the end of the last slot.
    if (lengthRead_ < slotOffset(next))
        throw EngineError::make(errc::ReadFailed, table_);
}

bool DataFile::changedOnDisk()
{
    std::uint32_t counter = 0;
    // Only the four counter bytes are read, not the whole header.
    io::readOftenExact(*file_, kChangeCounter, &counter, sizeof counter, table_);
    return counter != changeCounter();
}

void DataFile::reloadHeader()
{
    std::array<unsigned char, kHeaderSize> fresh{};
    io::readExact(*file_, 0, fresh.data(), fresh.size(), table_);
    checkVersionAndSignature(fresh.data(), table_);
    // The layout cannot change under an open table; if it seems to, the file is not the table
    // that was opened.
    if (std::memcmp(fresh.data() + kRecordLength, header_.data() + kRecordLength, kWriteTime - kRecordLength) != 0)
        invalid();
    // The new header replaces the old one before the cache is dropped and the counters are checked
    // again, because those checks read it.
    header_ = fresh;
    dropCache();
    checkCounters();
}

void DataFile::write(std::uint64_t offset, const void* bytes, std::size_t n)
{
    ENGINE_ASSERT(journal_ && journal_->gathering(), "J1");
    ENGINE_ASSERT(!locks_ || locks_->holdsTable(), "T2");
    // While gathering, the bytes are added to the journal under TableFile::Data instead of being
    // written to the file.
    if (journal_ && journal_->gathering())
        journal_->add(TableFile::Data, offset, bytes, n);
    else
        io::writeExact(*file_, offset, bytes, n, table_);
}

void DataFile::writeHeader(double now)
{
    // Raising the change counter is what lets another opener's changedOnDisk see this write. Only
    // the header bytes before kDataHeaderDynamicEnd are written.
    put32(kChangeCounter, changeCounter() + 1);
    put<double>(header_.data(), kWriteTime, now - kDateDelta);
    write(0, header_.data(), kDataHeaderDynamicEnd);
}

const unsigned char* DataFile::readSlot(std::uint32_t slot)
{
    ENGINE_ASSERT(!locks_ || locks_->holdsReadingOrTable(), "T1");
    // Valid slot numbers are 1 through nextSlot() - 1.
    if (slot == 0 || slot >= nextSlot())
        invalid();
    if (Block* cached = slots_.find(slot))
        return cached->bytes.data();
    std::vector<unsigned char> bytes(recordLength());
    io::readExact(*file_, slotOffset(slot), bytes.data(), bytes.size(), table_);
    return slots_.insert(slot, std::move(bytes)).bytes.data();
}

void DataFile::writeSlot(std::uint32_t slot, const unsigned char* bytes)
{
    // Forget the cached copy first: if the write fails the file's contents are unknown. The
    // new bytes are not cached: the writer has them, and a run of appends would otherwise
    // fill the cache with slots nobody reads back.
    slots_.erase(slot);
    write(slotOffset(slot), bytes, recordLength());
}

void DataFile::writeSlotBody(std::uint32_t slot, const unsigned char* bytes)
{
    slots_.erase(slot);
    // The bytes before kSlotRecordId, the slot's state and link, are left as they are on disk.
    write(slotOffset(slot) + kSlotRecordId, bytes + kSlotRecordId, recordLength() - kSlotRecordId);
}

void DataFile::writeSlotHead(std::uint32_t slot, std::uint8_t state, std::uint32_t link)
{
    // The head is one state byte followed by a four-byte link at offset 1.
    unsigned char head[5];
    head[0] = state;
    put(head, 1, link);
    slots_.erase(slot);
    write(slotOffset(slot), head, sizeof head);
}

void DataFile::readSlots(std::uint32_t first, std::uint32_t count, unsigned char* buffer)
{
    ENGINE_ASSERT(!locks_ || locks_->holdsReadingOrTable(), "T1");
    // Reads count consecutive slots in one call without using the cache, so the buffer must hold
    // count times recordLength() bytes.
    io::readExact(*file_, slotOffset(first), buffer, std::size_t(count) * recordLength(), table_);
}

} // namespace fatura::engine
