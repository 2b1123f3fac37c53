/*
 * Lays out index entries and defines their total order. The constructor turns an index definition
 * into key parts: each part is a field's flag and value bytes copied from the record, or a 4-byte
 * RecordID. The entry ends with the RecordID and slot. build() fills entries with that layout, and
 * compare(), compareKeys(), comparePrefix() and strictlyAscending() all go through comparePart(),
 * which flips the sign for descending parts.
 */
#include "IndexKey.h"

#include "Cp1254.h"
#include "Format.h"

#include <cmath>
#include <cstring>
#include <tuple>

namespace fatura::engine {

namespace {

template <typename T>
int threeWay(T a, T b)
{
    // With bool arguments false sorts first, so a non-NaN comes before a NaN.
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareDoubles(double a, double b)
{
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    // Equal, or a NaN on either side: NaN sorts after every number so the order stays total.
    return threeWay(std::isnan(a), std::isnan(b));
}

} // namespace

int compareFieldValues(const unsigned char* a, const unsigned char* b, const FieldLayout& field, bool caseInsensitive,
                       std::size_t partialLength)
{
    return compareFieldValues(a, b, field, caseInsensitive ? cp1254::kUpper : nullptr, partialLength);
}

int compareFieldValues(const unsigned char* a, const unsigned char* b, const FieldLayout& field,
                       const unsigned char* upper, std::size_t partialLength)
{
    // Any flag other than 0 marks a value, so that values are compared by their bytes whatever
    // their flags hold: comparing flags alone would call two different texts equal, and an order
    // with such ties cannot be sorted or searched consistently.
    if (a[0] == 0 || b[0] == 0)
        return threeWay(a[0] != 0, b[0] != 0);
    ++a;
    ++b;
    if (field.isText()) {
        // Partial length 3 on a width-10 text compares at most 3 bytes, and 0 means the whole
        // width.
        const std::size_t limit = partialLength ? std::min<std::size_t>(partialLength, field.width) : field.width;
        for (std::size_t i = 0; i < limit; ++i) {
            unsigned char ca = a[i];
            unsigned char cb = b[i];
            if (upper) {
                // Both bytes go through the same table, so the order is that of the mapped bytes.
                ca = upper[ca];
                cb = upper[cb];
            }
            if (ca != cb)
                return ca < cb ? -1 : 1;
            // Both texts end here with equal bytes, so whatever follows the terminator is ignored.
            if (ca == 0)
                return 0;
        }
        return 0;
    }
    if (field.isFloat())
        return compareDoubles(format::get<double>(a, 0), format::get<double>(b, 0));
    // Fields that are neither text nor float are read as a 32-bit integer just after the flag
    // byte.
    return threeWay(format::get<std::int32_t>(a, 0), format::get<std::int32_t>(b, 0));
}

IndexKey::IndexKey(const IndexDef& def, const RecordLayout& layout) : def_(def)
{
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < def.keyFields.size(); ++i) {
        Part p;
        p.recordId = def.keyFields[i] == kRecordIdField;
        if (!p.recordId)
            p.field = layout.fields.at(static_cast<std::size_t>(def.keyFields[i] - 1));
        p.offset = offset;
        // The extra byte holds the null flag. For example, text fields of widths 10 and 4 get
        // offsets 0 and 11, a key size of 16 and an entry size of 24.
        p.width = p.recordId ? 4u : p.field.width + 1u;
        const bool keyDescending = i < def.keyDescending.size() && def.keyDescending[i];
        // A part's own descending flag and the index-wide one cancel out when both are set.
        p.descending = keyDescending != def.descending;
        offset += p.width;
        parts_.push_back(p);
    }
    keySize_ = offset;
    entrySize_ = offset + 8;
    byRecordIdOnly_ = parts_.size() == 1 && parts_[0].recordId && !parts_[0].descending && !def.descending;
}

void IndexKey::build(const unsigned char* record, std::int32_t recordId, std::uint32_t slot, unsigned char* entry) const
{
    for (const Part& p : parts_) {
        if (p.recordId)
            format::put(entry, p.offset, recordId);
        else
            std::memcpy(entry + p.offset, record + p.field.offset, p.width);
    }
    // The RecordID and slot trail the key, making every entry unique.
    format::put(entry, keySize_, recordId);
    format::put(entry, keySize_ + 4, slot);
}

RecordBytes IndexKey::build(const unsigned char* record, std::int32_t recordId, std::uint32_t slot) const
{
    RecordBytes entry(entrySize_);
    build(record, recordId, slot, entry.data());
    return entry;
}

int IndexKey::comparePart(const Part& p, const unsigned char* a, const unsigned char* b,
                          std::size_t partialLength) const
{
    int r;
    if (p.recordId)
        r = threeWay(format::get<std::int32_t>(a, p.offset), format::get<std::int32_t>(b, p.offset));
    else
        r = compareFieldValues(a + p.offset, b + p.offset, p.field, def_.caseInsensitive, partialLength);
    // The sign is flipped per part, so mixed ascending and descending keys sort correctly.
    return p.descending ? -r : r;
}

int IndexKey::compareKeys(const unsigned char* a, const unsigned char* b) const
{
    for (const Part& p : parts_) {
        if (const int r = comparePart(p, a, b, 0))
            return r;
    }
    return 0;
}

int IndexKey::compare(const unsigned char* a, const unsigned char* b) const
{
    if (const int r = compareKeys(a, b))
        return r;
    int r = threeWay(recordIdOf(a), recordIdOf(b));
    if (r == 0)
        r = threeWay(slotOf(a), slotOf(b));
    // The RecordID and slot tie-break also reverses for a descending index, keeping the order
    // consistent with the key parts.
    return def_.descending ? -r : r;
}

bool IndexKey::strictlyAscending(const unsigned char* first, std::uint32_t count, std::size_t stride) const
{
    if (count < 2)
        return true;
    if (byRecordIdOnly_) {
        // The key's RecordID, the entry's RecordID, then the slot, as compare() orders them; the
        // keys differ in a sound page, so the rest is looked at only where they do not.
        auto order = [](const unsigned char* e) {
            // With a single RecordID key, keySize_ is 4, so the entry's RecordID sits at 4 and its
            // slot at 8.
            return std::tuple{format::get<std::int32_t>(e, 4), format::get<std::uint32_t>(e, 8)};
        };
        std::int32_t previous = format::get<std::int32_t>(first, 0);
        const unsigned char* e = first + stride;
        for (std::uint32_t i = 1; i < count; ++i, e += stride) {
            const std::int32_t key = format::get<std::int32_t>(e, 0);
            // A smaller key fails at once. An equal key passes only if the trailing RecordID and
            // slot strictly increase.
            if (key <= previous && (key < previous || order(e - stride) >= order(e)))
                return false;
            previous = key;
        }
        return true;
    }
    const unsigned char* e = first;
    for (std::uint32_t i = 1; i < count; ++i, e += stride) {
        // Any adjacent pair that compares equal or reversed fails, so duplicates are rejected.
        if (compare(e, e + stride) >= 0)
            return false;
    }
    return true;
}

int IndexKey::comparePrefix(const unsigned char* entry, const unsigned char* search, std::size_t count,
                            std::size_t partialLength) const
{
    for (std::size_t i = 0; i < count && i < parts_.size(); ++i) {
        // Only the last part being compared gets the partial length. A count of 0 matches every
        // entry.
        const bool last = i + 1 == count;
        if (const int r = comparePart(parts_[i], entry, search, last ? partialLength : 0))
            return r;
    }
    return 0;
}

} // namespace fatura::engine
