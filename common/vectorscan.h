#ifndef ROWSMITH_VECTORSCAN_H
#define ROWSMITH_VECTORSCAN_H

// Which byte scanners the build uses. Every x86-64 processor has SSE2, so the
// vector scanners need no choice at run time; a build configured with
// ROWSMITH_VECTOR_SCAN off (the debug preset) and any other processor use
// their portable twins, which give the same answers, so the tests run over both.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(ROWSMITH_VECTOR_SCAN) && defined(__SSE2__)
#define ROWSMITH_SSE2_SCAN 1
#include <emmintrin.h>
#else
#define ROWSMITH_SSE2_SCAN 0
#endif

namespace vectorscan {

// The bytes a mask covers: bit i of a mask stands for byte i of the block.
constexpr std::size_t kBlockBytes = 64;

#if ROWSMITH_SSE2_SCAN

// The 64 bytes at `block` that are one of `a`, `b`, `c` or `d`, as a mask.
inline std::uint64_t BytesAmong(const char* block, char a, char b, char c, char d)
{
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c), vd = _mm_set1_epi8(d);
    std::uint64_t mask = 0;
    for (std::size_t lane = 0; lane < kBlockBytes; lane += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + lane));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, va), _mm_cmpeq_epi8(bytes, vb)),
                                          _mm_or_si128(_mm_cmpeq_epi8(bytes, vc), _mm_cmpeq_epi8(bytes, vd)));
        mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hits))} << lane;
    }
    return mask;
}

// The quotes and the line ends (LF and CR) among the 64 bytes at `block`, as two masks.
inline void QuotesAndLineEnds(const char* block, std::uint64_t& quotes, std::uint64_t& lineEnds)
{
    const __m128i quote = _mm_set1_epi8('"'), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    quotes = lineEnds = 0;
    for (std::size_t lane = 0; lane < kBlockBytes; lane += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + lane));
        quotes |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)))} << lane;
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr));
        lineEnds |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(ends))} << lane;
    }
}

#else

// The high bit set in each zero byte of `word`, and in no other: no borrow
// runs from byte to byte, so every byte of a mask counts.
inline std::uint64_t ZeroBytes(std::uint64_t word)
{
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((word & low7) + low7) | word | low7);
}

inline std::uint64_t BytesAmong(const char* block, char a, char b, char c, char d)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    // Gathers the high bit of byte i of a word into bit 56 + i.
    // Byte i of a word read from memory is its byte i from the low end, as on
    // every little-endian processor.
    constexpr std::uint64_t gather = 0x0102040810204080ULL;
    std::uint64_t mask = 0;
    for (std::size_t lane = 0; lane < kBlockBytes; lane += 8) {
        std::uint64_t word;
        std::memcpy(&word, block + lane, 8);
        const std::uint64_t hits =
            ZeroBytes(word ^ ones * static_cast<unsigned char>(a)) | ZeroBytes(word ^ ones * static_cast<unsigned char>(b)) |
            ZeroBytes(word ^ ones * static_cast<unsigned char>(c)) | ZeroBytes(word ^ ones * static_cast<unsigned char>(d));
        mask |= ((hits >> 7) * gather >> 56) << lane;
    }
    return mask;
}

inline void QuotesAndLineEnds(const char* block, std::uint64_t& quotes, std::uint64_t& lineEnds)
{
    quotes = BytesAmong(block, '"', '"', '"', '"');
    lineEnds = BytesAmong(block, '\n', '\r', '\n', '\r');
}

#endif

// The index of the lowest bit of a non-zero mask.
inline unsigned LowestBit(std::uint64_t mask)
{
    return static_cast<unsigned>(__builtin_ctzll(mask));
}

} // namespace vectorscan

#endif
