#include "jsonwriter.h"

#include "swar.h"
#include "vectorscan.h"

#include <dragonbox/dragonbox.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxIndent = 64;
const std::string kNewLine = "\n" + std::string(kMaxIndent, ' ');

// Bytes a JSON string cannot hold as they are: the quote, the backslash and
// the control characters.
constexpr std::array<bool, 256> MakeEscapeTable()
{
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = t['\\'] = true;
    return t;
}
constexpr auto kNeedsEscape = MakeEscapeTable();

#if ROWSMITH_SSE2_SCAN
__m128i Load16(const char* from)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

void Store16(char* to, __m128i bytes)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
}

// A bit for each of the 16 bytes that needs escape, as kNeedsEscape says.
unsigned EscapeHits(__m128i bytes)
{
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}
#endif

const char* FindNeedsEscape(const char* p, const char* end)
{
#if ROWSMITH_SSE2_SCAN
    for (; end - p >= 16; p += 16)
        if (const unsigned hits = EscapeHits(Load16(p))) return p + __builtin_ctz(hits);
#endif
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t hits =
            swar::BytesBelow(word, 0x20) | swar::BytesEqual(word, '"') | swar::BytesEqual(word, '\\');
        if (hits) return p + swar::FirstHit(hits);
        p += 8;
    }
    while (p < end && !kNeedsEscape[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

// The escape of `c`, a byte that needs one, at `out`: a short form where
// JSON has one, else \u00XX. Returns its end.
char* WriteEscape(char* out, unsigned char c)
{
    static const char hex[] = "0123456789abcdef";
    char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
    std::size_t size = 2;
    switch (c) {
    case '\b': escaped[1] = 'b'; break;
    case '\t': escaped[1] = 't'; break;
    case '\n': escaped[1] = 'n'; break;
    case '\f': escaped[1] = 'f'; break;
    case '\r': escaped[1] = 'r'; break;
    case '"':
    case '\\': escaped[1] = static_cast<char>(c); break;
    default: size = 6;
    }
    std::memcpy(out, escaped, 6);
    return out + size;
}

#if ROWSMITH_SSE2_SCAN
// Copies the `size` bytes at `from`, at most 64, to `to`, reading and
// writing nothing past either end: the last bytes that do not fill 16 go
// with the 16 before them, a text shorter than 16 in two overlapping halves.
// `findHits`: returns a bit for each byte that needs escape (else 0).
template <bool findHits>
std::uint64_t CopyShort(char* to, const char* from, std::size_t size)
{
    std::uint64_t hits = 0;
    if (size >= 16) {
        std::size_t i = 0;
        for (; i + 16 < size; i += 16) {
            const __m128i bytes = Load16(from + i);
            Store16(to + i, bytes);
            if constexpr (findHits) hits |= std::uint64_t{EscapeHits(bytes)} << i;
        }
        const __m128i last = Load16(from + size - 16);
        Store16(to + size - 16, last);
        if constexpr (findHits) hits |= std::uint64_t{EscapeHits(last)} << (size - 16);
    } else if (size >= 8) {
        const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
        const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + size - 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), first);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + size - 8), last);
        if constexpr (findHits) {
            const unsigned both = EscapeHits(_mm_unpacklo_epi64(first, last));
            hits = (both & 0xFF) | (both >> 8 << (size - 8));
        }
    } else if (size >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, from, 4);
        std::memcpy(&last, from + size - 4, 4);
        std::memcpy(to, &first, 4);
        std::memcpy(to + size - 4, &last, 4);
        if constexpr (findHits) {
            const unsigned both =
                EscapeHits(_mm_cvtsi64_si128(static_cast<long long>(std::uint64_t{last} << 32 | first)));
            hits = (both & 0xF) | (both >> 4 & 0xF) << (size - 4);
        }
    } else if (size > 0) {
        // The first, middle and last bytes: of one or two bytes some come
        // twice, and the bits past the text's end then go.
        const char first = from[0], middle = from[size / 2], last = from[size - 1];
        to[0] = first;
        to[size / 2] = middle;
        to[size - 1] = last;
        if constexpr (findHits) {
            const int word = static_cast<unsigned char>(first) | static_cast<unsigned char>(middle) << 8 |
                             static_cast<unsigned char>(last) << 16;
            hits = EscapeHits(_mm_cvtsi32_si128(word)) & ((1u << size) - 1);
        }
    }
    return hits;
}
#endif

// The digits of 0 to 99, two by two.
constexpr std::array<char, 200> MakeDigitPairs()
{
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}
constexpr auto kDigitPairs = MakeDigitPairs();

// How many decimal digits `value` has: from its bit length, then one
// comparison with a power of ten.
unsigned DigitCount(std::uint64_t value)
{
    // 10^n, but 0 in place of 1, so that 0 has a digit.
    static constexpr std::uint64_t kPowers[20] = {0, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
        1000000000, 10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000, 1000000000000000,
        10000000000000000, 100000000000000000, 1000000000000000000, 10000000000000000000ULL};
    // 1233 / 4096 is just above log10(2).
    const auto lower = static_cast<unsigned>((64 - __builtin_clzll(value | 1)) * 1233 >> 12);
    return lower + (value >= kPowers[lower]);
}

// The decimal digits of `value` at `out`, two at a time from the last, each
// pair stored once in its place; returns their end.
char* WriteDigits(std::uint64_t value, char* out)
{
    char* const end = out + DigitCount(value);
    char* p = end;
    while (value >= 100) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[value % 100 * 2], 2);
        value /= 100;
    }
    if (value >= 10)
        std::memcpy(p - 2, &kDigitPairs[value * 2], 2);
    else
        p[-1] = static_cast<char>('0' + value);
    return end;
}

// A whole number's digits, after a minus sign when it is negative.
char* WriteWholeNumber(long long value, char* out)
{
    if (value < 0) *out++ = '-';
    return WriteDigits(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value), out);
}

void WriteExponent(char*& out, int exponent)
{
    *out++ = exponent < 0 ? '-' : '+';
    const auto e = static_cast<unsigned>(std::abs(exponent));
    if (e >= 100) *out++ = static_cast<char>('0' + e / 100);
    *out++ = static_cast<char>('0' + e / 10 % 10);
    *out++ = static_cast<char>('0' + e % 10);
}

// `count` digits at `digits` with the decimal point `point` places after the
// first (negative: before it), laid out as the JSON library lays out its
// own: plainly while the point is within 15 places, a whole number with
// ".0", otherwise one digit before the point and an exponent of at least
// two digits. Returns the end of the text.
char* LayOut(char* digits, int count, int point)
{
    const auto k = static_cast<std::size_t>(count);
    if (count <= point && point <= 15) {
        const auto n = static_cast<std::size_t>(point);
        std::memset(digits + k, '0', n - k);
        std::memcpy(digits + n, ".0", 2);
        return digits + n + 2;
    }
    if (0 < point && point <= 15) {
        const auto n = static_cast<std::size_t>(point);
        std::memmove(digits + n + 1, digits + n, k - n);
        digits[n] = '.';
        return digits + k + 1;
    }
    if (-4 < point && point <= 0) {
        const auto zeros = static_cast<std::size_t>(-point);
        std::memmove(digits + 2 + zeros, digits, k);
        std::memcpy(digits, "0.", 2);
        std::memset(digits + 2, '0', zeros);
        return digits + 2 + zeros + k;
    }
    char* out = digits + 1;
    if (count > 1) {
        std::memmove(digits + 2, digits + 1, k - 1);
        digits[1] = '.';
        out = digits + 1 + k;
    }
    *out++ = 'e';
    WriteExponent(out, point - 1);
    return out;
}

} // namespace

JsonWriter::JsonWriter(JsonSink& sink, int indent, std::size_t blockSize)
    : m_sink(&sink), m_indent(indent), m_block(new char[std::max(blockSize, kNumberRoom)]), m_start(m_block.get()),
      m_pos(m_block.get()), m_end(m_block.get() + std::max(blockSize, kNumberRoom))
{
}

JsonWriter::JsonWriter(ByteBuffer& target, int indent) : m_target(&target), m_indent(indent)
{
    m_target->Reserve(1 << 16);
    m_start = m_pos = m_target->Free();
    m_end = m_start + m_target->FreeSize();
}

void JsonWriter::Flush()
{
    const auto written = static_cast<std::size_t>(m_pos - m_start);
    if (m_target) {
        m_target->Commit(written);
        m_target->Reserve(1 << 16);
        m_start = m_pos = m_target->Free();
        m_end = m_start + m_target->FreeSize();
        return;
    }
    if (!m_failed) m_failed = !m_sink->Write(m_start, written);
    m_pos = m_start;
}

void JsonWriter::AppendInPieces(const char* data, std::size_t size)
{
    while (size > 0) {
        if (m_pos == m_end) Flush();
        const std::size_t n = std::min(size, static_cast<std::size_t>(m_end - m_pos));
        std::memcpy(m_pos, data, n);
        m_pos += n;
        data += n;
        size -= n;
    }
}

void JsonWriter::NewLine(std::size_t depth)
{
    std::size_t spaces = depth * static_cast<std::size_t>(m_indent);
    Append(kNewLine.data(), 1 + std::min(spaces, kMaxIndent));
    for (spaces -= std::min(spaces, kMaxIndent); spaces > 0;) {
        const std::size_t n = std::min(spaces, kMaxIndent);
        Append(kNewLine.data() + 1, n);
        spaces -= n;
    }
}

void JsonWriter::BeforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_hasElement.empty()) return;
    if (m_hasElement.back()) Put(',');
    m_hasElement.back() = true;
    if (m_indent >= 0) NewLine(m_hasElement.size());
}

void JsonWriter::BeginArray()
{
    BeforeValue();
    Put('[');
    m_hasElement.push_back(false);
}

void JsonWriter::BeginObject()
{
    BeforeValue();
    Put('{');
    m_hasElement.push_back(false);
}

void JsonWriter::Close(char bracket)
{
    const bool hadElement = m_hasElement.back();
    m_hasElement.pop_back();
    if (hadElement && m_indent >= 0) NewLine(m_hasElement.size());
    Put(bracket);
    if (m_hasElement.empty() && m_indent == kJsonLines) Put('\n');
}

void JsonWriter::EndArray()
{
    Close(']');
}

void JsonWriter::EndObject()
{
    Close('}');
}

void JsonWriter::BeginObject(const MemberKeys& keys)
{
    std::string_view opening = keys.Opening();
    if (!m_hasElement.empty()) {
        if (!m_hasElement.back()) opening.remove_prefix(1);
        m_hasElement.back() = true;
    }
    Append(opening.data(), opening.size());
    m_hasElement.push_back(false);
}

void JsonWriter::EndObject(const MemberKeys& keys)
{
    if (!m_hasElement.back()) {
        Close('}');
        return;
    }
    m_hasElement.pop_back();
    Append(keys.Closing().data(), keys.Closing().size());
}

void JsonWriter::Key(std::string_view utf8)
{
    BeforeValue();
    Put('"');
    StringBody(utf8, false);
    Put('"');
    if (m_indent >= 0)
        Append(": ", 2);
    else
        Put(':');
    m_afterKey = true;
}

MemberKeys::MemberKeys(int indent, std::size_t depth) : m_indent(indent), m_depth(depth)
{
    // Laid out by a writer, so the bytes are the ones BeginObject and EndObject write.
    ByteBuffer frame;
    JsonWriter layout(frame, m_indent);
    layout.ContinueInside(m_depth - 1);
    layout.BeginObject();
    layout.Finish();
    m_opening = frame.View();
    layout.Key({});
    layout.Null();
    layout.Finish();
    const std::size_t closingStart = frame.View().size();
    layout.EndObject();
    layout.Finish();
    m_closing = frame.View().substr(closingStart);
    // A member after another, of an empty name: what comes before a name, and after it.
    const std::size_t keyStart = frame.View().size();
    layout.ContinueInside(m_depth);
    layout.Key({});
    layout.Finish();
    const std::string_view key = frame.View().substr(keyStart);
    const std::size_t quotes = key.find("\"\"");
    m_beforeName = key.substr(0, quotes + 1);
    m_afterName = key.substr(quotes + 1);
}

void MemberKeys::Add(std::size_t count, const std::function<std::string_view(std::size_t)>& utf8Name)
{
    // Each key as a writer lays out a member after another: the name
    // written as a string's body between the bytes that every key shares.
    JsonWriter layout(m_bytes, m_indent);
    m_starts.reserve(m_starts.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        layout.Raw(m_beforeName);
        layout.StringBody(utf8Name(i), false);
        layout.Raw(m_afterName);
        m_starts.push_back(layout.TargetSize());
    }
    layout.Finish();
}

void JsonWriter::ContinueInside(std::size_t depth)
{
    m_hasElement.assign(depth, true);
    m_afterKey = false;
}

void JsonWriter::AppendElements(std::string_view laidOut)
{
    if (laidOut.empty()) return;
    // Top-level values (JSON Lines) have no separator.
    if (!m_hasElement.empty()) {
        if (!m_hasElement.back()) laidOut.remove_prefix(1);
        m_hasElement.back() = true;
    }
    // Parts of more than a few pages go to the sink as they are: a copy
    // through the block would cost more than the write it saves.
    constexpr std::size_t kCopiedPart = std::size_t{1} << 16;
    if (!m_sink || laidOut.size() < kCopiedPart) {
        Append(laidOut.data(), laidOut.size());
        return;
    }
    Flush();
    if (!m_failed) m_failed = !m_sink->Write(laidOut.data(), laidOut.size());
}

void JsonWriter::Escape(unsigned char c)
{
    char escaped[6];
    Append(escaped, static_cast<std::size_t>(WriteEscape(escaped, c) - escaped));
}

#if ROWSMITH_SSE2_SCAN
namespace {

// Writes a block of a string body, `text` from `block` to `blockEnd`, that
// is copied already where the output has got to, `out`: after each byte of
// `hits` that needs escape (bit i for byte block + i), the run up to the
// next one is copied again where the output has got to. `from` is where the
// text is written up to; it ends past the block when a doubled quote or a
// CR LF does. Returns where the output has got to, for the text up to `from`.
[[gnu::always_inline]] inline char* EscapeBlock(char* out, const char* text, std::size_t size, std::size_t block,
                                                std::size_t blockEnd, std::uint64_t hits, std::size_t& from,
                                                bool& inQuotes, bool unquote)
{
    while (hits) {
        const std::size_t at = block + static_cast<std::size_t>(__builtin_ctzll(hits));
        hits &= hits - 1;
        out += at - from;
        from = at + 1;
        const char c = text[at];
        if (c == '"' && unquote) {
            if (inQuotes && from < size && text[from] == '"') {
                std::memcpy(out, "\\\"", 2);
                out += 2;
                ++from;
                hits &= hits - 1;
            } else {
                inQuotes = !inQuotes;
            }
        } else if (c == '\r' && unquote) {
            if (from < size && text[from] == '\n') {
                ++from;
                hits &= hits - 1;
            }
            std::memcpy(out, "\\n", 2);
            out += 2;
        } else {
            out = WriteEscape(out, static_cast<unsigned char>(c));
        }
        const std::size_t next = hits ? block + static_cast<std::size_t>(__builtin_ctzll(hits)) : blockEnd;
        CopyShort<false>(out, text + from, next > from ? next - from : 0);
    }
    return out;
}

} // namespace

void JsonWriter::ShortStringBody(const char* text, std::size_t size, bool unquote)
{
    std::size_t from = 0;
    bool inQuotes = false;
    char* const out = EscapeBlock(m_pos, text, size, 0, size, CopyShort<true>(m_pos, text, size), from, inQuotes, unquote);
    m_pos = out + (size - from);
}

void JsonWriter::LongStringBody(const char* text, std::size_t size, bool unquote)
{
    char* out = m_pos;
    std::size_t from = 0;
    bool inQuotes = false;
    while (from < size) {
        const std::size_t block = from;
        const std::size_t blockEnd = std::min(size, block + 64);
        const std::uint64_t hits = CopyShort<true>(out, text + block, blockEnd - block);
        out = EscapeBlock(out, text, size, block, blockEnd, hits, from, inQuotes, unquote);
        if (blockEnd > from) {
            out += blockEnd - from;
            from = blockEnd;
        }
    }
    m_pos = out;
}
#endif

void JsonWriter::StringBody(std::string_view text, bool unquote)
{
#if ROWSMITH_SSE2_SCAN
    if (6 * text.size() <= static_cast<std::size_t>(m_end - m_pos)) {
        if (text.size() <= 64)
            ShortStringBody(text.data(), text.size(), unquote);
        else
            LongStringBody(text.data(), text.size(), unquote);
        return;
    }
#endif
    StringBodyInRuns(text, unquote);
}

void JsonWriter::StringBodyInRuns(std::string_view text, bool unquote)
{
    // Outside quotes a field holds no line end: a CR can only stand inside quotes.
    const char* p = text.data();
    const char* const end = p + text.size();
    bool inQuotes = false;
    while (p < end) {
        const char* run = p;
        p = FindNeedsEscape(p, end);
        if (p > run) Append(run, static_cast<std::size_t>(p - run));
        if (p == end) break;
        const char c = *p++;
        if (c == '"' && unquote) {
            // Inside quotes a doubled quote stands for one.
            if (inQuotes && p < end && *p == '"') {
                Append("\\\"", 2);
                ++p;
            } else {
                inQuotes = !inQuotes;
            }
        } else if (c == '\r' && unquote) {
            if (p < end && *p == '\n') ++p;
            Append("\\n", 2);
        } else {
            Escape(static_cast<unsigned char>(c));
        }
    }
}

void JsonWriter::UnquotedString(std::string_view rawField, bool openAtEnd)
{
    BeforeValue();
    Put('"');
    StringBody(rawField, true);
    if (openAtEnd) Append("\\n", 2);
    Put('"');
}

char* JsonWriter::NumberRoom()
{
    if (static_cast<std::size_t>(m_end - m_pos) < kNumberRoom) Flush();
    return m_pos;
}

void JsonWriter::Integer(long value)
{
    BeforeValue();
    m_pos = WriteWholeNumber(value, NumberRoom());
}

char* FloatText(double value, char* out, ShortestDigits known)
{
    if (known.significand == 0 && value != 0 && std::fabs(value) < 1e15 && value == std::trunc(value)) {
        // A whole number below 10^15 is exact, and no shorter digits come
        // near it: the shortest form is the number itself, with ".0", at a
        // fraction of the cost of the search below.
        out = WriteWholeNumber(static_cast<long long>(value), out);
        std::memcpy(out, ".0", 2);
        return out + 2;
    }
    if (std::signbit(value)) *out++ = '-';
    if (known.significand == 0) {
        if (value == 0) {
            std::memcpy(out, "0.0", 3);
            return out + 3;
        }
        // The shortest digits that read back to the value, and of those the
        // nearest to it.
        const auto shortest = jkj::dragonbox::to_decimal(value, jkj::dragonbox::policy::sign::ignore);
        known = {shortest.significand, shortest.exponent};
    }
    char* const end = WriteDigits(known.significand, out);
    const auto count = static_cast<int>(end - out);
    return LayOut(out, count, count + known.exponent);
}

void JsonWriter::Float(double value, ShortestDigits known)
{
    BeforeValue();
    if (!std::isfinite(value)) {
        Append("null", 4);
        return;
    }
    m_pos = FloatText(value, NumberRoom(), known);
}

void JsonWriter::NumberText(std::string_view json)
{
    BeforeValue();
    Append(json.data(), json.size());
}

void JsonWriter::WholeFloatText(std::string_view integerJson)
{
    BeforeValue();
    Append(integerJson.data(), integerJson.size());
    Append(".0", 2);
}

void JsonWriter::Null()
{
    BeforeValue();
    Append("null", 4);
}

void JsonWriter::Raw(std::string_view bytes)
{
    Append(bytes.data(), bytes.size());
}

bool JsonWriter::Finish()
{
    Flush();
    return !m_failed;
}
