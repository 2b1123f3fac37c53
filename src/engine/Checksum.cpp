/*
 * Computes a 128-bit checksum over a byte range in one pass and holds no state between calls. Four
 * 64-bit lanes take each whole 32-byte stripe, and their merge plus the length then takes the
 * remaining 8-byte words and single bytes. A second half is mixed from the same lanes in another
 * order, and both halves are finalized into the Digest.
 */
#include "Checksum.h"

#include <cstdint>
#include <cstring>

namespace fatura::engine {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

// Only valid for r from 1 to 63, since r of 0 would shift by 64; every caller here passes a fixed
// count in that range.
std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

std::uint64_t word(const unsigned char* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w; // the engine runs on little-endian machines only
}

std::uint64_t round(std::uint64_t acc, std::uint64_t input) { return rotl(acc + input * kPrime2, 31) * kPrime1; }

std::uint64_t merge(std::uint64_t h, std::uint64_t lane) { return (h ^ round(0, lane)) * kPrime1 + kPrime4; }

std::uint64_t avalanche(std::uint64_t h)
{
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

} // namespace

Digest checksum128(const void* data, std::size_t length)
{
    const auto* p = static_cast<const unsigned char*>(data);
    const unsigned char* const end = p + length;
    // Four lanes over 32-byte stripes, so that the multiplications of a stripe overlap.
    std::uint64_t a = kPrime1 + kPrime2;
    std::uint64_t b = kPrime2;
    std::uint64_t c = 0;
    std::uint64_t d = 0 - kPrime1;
    // The tail under 32 bytes goes to the word and byte loops below; for a length of 45, one
    // stripe, one 8-byte word and five single bytes are taken.
    for (; end - p >= 32; p += 32) {
        a = round(a, word(p));
        b = round(b, word(p + 8));
        c = round(c, word(p + 16));
        d = round(d, word(p + 24));
    }
    std::uint64_t h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18);
    h = merge(merge(merge(merge(h, a), b), c), d);
    h += static_cast<std::uint64_t>(length);
    for (; end - p >= 8; p += 8)
        h = rotl(h ^ round(0, word(p)), 27) * kPrime1 + kPrime4;
    for (; p < end; ++p)
        h = rotl(h ^ (*p * kPrime5), 11) * kPrime1;
    // The second half mixes the lanes in another order, so that the two halves do not fail
    // together.
    std::uint64_t g = (a ^ rotl(d, 29)) + (c ^ rotl(b, 41)) + kPrime5 + static_cast<std::uint64_t>(length);
    g = avalanche(g ^ rotl(h, 17) * kPrime3);
    h = avalanche(h);
    Digest digest;
    // The first 8 bytes hold h and the last 8 hold g, each in the machine's byte order.
    std::memcpy(digest.data(), &h, 8);
    std::memcpy(digest.data() + 8, &g, 8);
    return digest;
}

} // namespace fatura::engine
