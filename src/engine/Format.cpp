/*
 * Reads and writes the length-prefixed short strings of descriptors and checks the version and
 * signature every header block starts with. It also gives the data header's changing bytes and the
 * journal ring an index file's header declares.
 */
#include "Format.h"

#include "EngineError.h"
#include "Md5.h"
#include "TableTools.h"

#include <algorithm>

namespace fatura::engine::format {

bool getShortString(const unsigned char* field, std::size_t width, std::string& out)
{
    const std::size_t length = field[0];
    // The length byte must leave room in the field: width 61 holds at most 60 characters, so a
    // length byte of 61 or more is refused.
    if (length >= width)
        return false;
    // Most of a table's descriptors hold empty texts.
    if (length == 0)
        out.clear();
    else
        out.assign(reinterpret_cast<const char*>(field + 1), length);
    return true;
}

void putShortString(unsigned char* field, std::size_t width, std::string_view text)
{
    // Text longer than the field is cut: 70 characters in a 61-byte field keep the first 60, and
    // the memset leaves every unused byte zero.
    const std::size_t length = std::min(text.size(), width - 1);
    std::memset(field, 0, width);
    field[0] = static_cast<unsigned char>(length);
    std::memcpy(field + 1, text.data(), length);
}

const unsigned char* signatureDigest()
{
    static const Digest digest = md5(kSignatureText.data(), kSignatureText.size());
    return digest.data();
}

void checkVersionAndSignature(const unsigned char* header, const std::string& table)
{
    const std::uint8_t version = header[kVersionByte];
    // Only 6 passes. Versions 0..5 are WrongVersion; 7 and above are NotValid.
    if (version != kVersion)
        throw EngineError::make(version < 7 ? errc::WrongVersion : errc::NotValid, table);
    if (std::memcmp(header + kSignature, signatureDigest(), 16) != 0)
        throw EngineError::make(errc::NotValid, table);
}

} // namespace fatura::engine::format

namespace fatura::engine {

ByteRange dataHeaderChangingBytes() { return {0, format::kDataHeaderDynamicEnd}; }

ByteRange journalRingOf(std::string_view indexFileBytes)
{
    using namespace format;
    if (indexFileBytes.size() < kJnEnd)
        return {};
    const auto* header = reinterpret_cast<const unsigned char*>(indexFileBytes.data());
    const Digest digest = md5(header + kJnMagic, kJnDigest - kJnMagic);
    // A ring counts only when the magic is right and the stored MD5 of bytes 36..63 matches;
    // otherwise the empty range means no ring.
    if (get<std::uint32_t>(header, kJnMagic) != kJournalMagic
        || !std::equal(digest.begin(), digest.end(), header + kJnDigest))
        return {};
    return {get<std::uint64_t>(header, kJnRingOffset), get<std::uint32_t>(header, kJnRingBytes)};
}

} // namespace fatura::engine
