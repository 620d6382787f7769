#ifndef ROWSMITH_SWAR_H
#define ROWSMITH_SWAR_H

// Byte tests on eight bytes at once, for scanning text a word at a time.
// Each gives a word with the high bit set in the bytes that pass; bytes above
// a passing byte may pass falsely, so only the lowest one counts (FirstHit).

#include <cstdint>

namespace swar {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

inline std::uint64_t BytesEqual(std::uint64_t word, char c)
{
    const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
    return (x - kOnes) & ~x & kHighBits;
}

// Bytes below `limit` (at most 0x80).
inline std::uint64_t BytesBelow(std::uint64_t word, unsigned char limit)
{
    return (word - kOnes * limit) & ~word & kHighBits;
}

// The index of the lowest passing byte of a non-zero result (little-endian).
inline unsigned FirstHit(std::uint64_t hits)
{
    return static_cast<unsigned>(__builtin_ctzll(hits)) >> 3;
}

} // namespace swar

#endif
