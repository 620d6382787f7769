/*
 * Turns text in Unicode, single-byte or system encodings into UTF-8, and finds the first malformed
 * byte of text that is UTF-8 already. FindEncoding settles a name into a kind with its table or
 * converter, and DecodeNamed branches on that kind; for wide text it passes a byte-order mark on
 * to DecodeWideText. Decoders that can fail return false with a problem that gives a byte offset
 * in the source. The fallback table is the one state shared between calls, and no lock guards it.
 */
#include "textdecode.h"

#include "platform.h"
#include "swar.h"
#include "vectorscan.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

std::string ProblemAt(const char* what, size_t offset)
{
    return std::string("Invalid ") + what + " text at byte " + std::to_string(offset);
}

// Appends to `out` unit by unit, so after a failure `out` still holds the text decoded before the
// bad unit. `start` is the size of the mark and must not exceed the size of `in`, since the
// subtractions are unsigned.
bool DecodeUtf16(std::string_view in, size_t start, bool bigEndian, std::string& out, std::string& problem)
{
    // With an even count left, unit() can read two bytes at each step of the loop. Seven bytes
    // after a two-byte mark leave five, and the problem names byte 6, the last one.
    if ((in.size() - start) % 2 != 0) {
        problem = ProblemAt("UTF-16", in.size() - 1) + ": the file ends inside a code unit";
        return false;
    }
    auto unit = [&](size_t i) -> char32_t {
        auto b0 = static_cast<unsigned char>(in[i]), b1 = static_cast<unsigned char>(in[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    // A first guess, not a bound: a two-byte unit from U+0800 up becomes three bytes of UTF-8, so
    // the string may still grow.
    out.reserve(in.size() - start);
    for (size_t i = start; i < in.size(); i += 2) {
        char32_t c = unit(i);
        // The low half of a valid pair is consumed together with its high half below, so one met
        // here stands alone.
        if (c >= 0xDC00 && c <= 0xDFFF) {
            problem = ProblemAt("UTF-16", i) + ": a low surrogate without a high one";
            return false;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            // At the end of the text 0 takes the place of the missing unit; it fails the range
            // test, so a high surrogate in last place is reported like any unpaired one.
            char32_t low = i + 2 < in.size() ? unit(i + 2) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                problem = ProblemAt("UTF-16", i) + ": a high surrogate without a low one";
                return false;
            }
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // U+1F600. The extra step of 2 passes over the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendUtf8(out, c);
    }
    return true;
}

bool DecodeUtf32(std::string_view in, size_t start, bool bigEndian, std::string& out, std::string& problem)
{
    if ((in.size() - start) % 4 != 0) {
        // The offset of the first leftover byte: ten bytes with a four-byte mark leave 6 % 4 = 2
        // over, so byte 8 is named.
        problem = ProblemAt("UTF-32", in.size() - (in.size() - start) % 4) + ": the file ends inside a code unit";
        return false;
    }
    out.reserve(in.size() - start);
    for (size_t i = start; i < in.size(); i += 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(in.data() + i);
        // The top byte is widened before its shift, because a byte of 0x80 or more shifted by 24
        // would not fit a signed int; the other three fit.
        char32_t c = bigEndian ? (char32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                               : (char32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
        // AppendUtf8 would encode a surrogate or an oversized value without complaint, so both are
        // stopped here.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            problem = ProblemAt("UTF-32", i) + ": not a Unicode character";
            return false;
        }
        AppendUtf8(out, c);
    }
    return true;
}

SingleByteTable& Fallback()
{
    // Built on first use, so it is ready however early it is asked for. The reference lets
    // SetSingleByteFallback replace the table in place.
    static SingleByteTable table = Windows1252Table();
    return table;
}

// ISO-8859-15: ISO-8859-1 with the euro sign and seven other letters.
SingleByteTable Latin9Table()
{
    SingleByteTable table = Latin1Table();
    table[0xA4] = 0x20AC;
    table[0xA6] = 0x0160;
    table[0xA8] = 0x0161;
    table[0xB4] = 0x017D;
    table[0xB8] = 0x017E;
    table[0xBC] = 0x0152;
    table[0xBD] = 0x0153;
    table[0xBE] = 0x0178;
    return table;
}

void DecodeSingleByte(std::string_view bytes, const SingleByteTable& table, std::string& out)
{
    // Room for one byte in eight to grow to two; text with more letters outside ASCII makes the
    // string grow further.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char c : bytes) AppendUtf8(out, table[c]);
}

// The one character that `utf8` holds; false when it holds none or more.
bool OneCharacter(std::string_view utf8, char32_t& c)
{
    // Once the whole view is known to be well-formed, the lead byte alone gives the length of the
    // first character, and a different total size means that more follow.
    if (utf8.empty() || FindInvalidUtf8(utf8.data(), utf8.size()) != utf8.size()) return false;
    const auto lead = static_cast<unsigned char>(utf8[0]);
    const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (utf8.size() != size) return false;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    c = size == 1 ? lead : lead & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i) c = c << 6 | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    return true;
}

// The table of the system's encoding `name` when it is single-byte: each
// byte decodes alone into one character, an ASCII byte into itself, and all
// of them in a row into those characters in a row, so that no byte changes
// how another decodes and a text can be cut anywhere.
bool SystemSingleByteTable(const std::string& name, SingleByteTable& table)
{
    std::string bytes, oneByOne;
    for (std::size_t b = 0; b < table.size(); ++b) {
        const char byte = static_cast<char>(b);
        bytes += byte;
        std::string utf8;
        std::size_t invalidAt = 0;
        // One byte that fails to convert alone, gives no character or several, or is ASCII and
        // changes, rules the encoding out. By then `table` is partly filled, so its contents count
        // only when the result is true.
        if (platform::ConvertToUtf8(name, std::string_view(&byte, 1), utf8, invalidAt) != platform::Conversion::Converted ||
            !OneCharacter(utf8, table[b]) || (b < 0x80 && table[b] != b))
            return false;
        oneByOne += utf8;
    }
    std::string inARow;
    std::size_t invalidAt = 0;
    // Bytes that convert well alone may still affect their neighbours, as in an encoding with
    // shift states. Converting all 256 in one go and comparing with the joined single results
    // finds that out.
    return platform::ConvertToUtf8(name, bytes, inARow, invalidAt) == platform::Conversion::Converted &&
           inARow == oneByOne;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    // Only `a` is lowered, so `b` has to be in lower case already, as the names in
    // kBuiltInEncodings are.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// The first byte from `p` on that may start a sequence the scalar check must
// look at, or `end`; every byte before it is well-formed UTF-8 and it starts
// a sequence. Plain ASCII dominates real files, and a letter that is not
// comes every few words: a step finds the byte itself, so the scan goes on
// right after its sequence.
#if ROWSMITH_SSE2_SCAN
// European texts are mostly ASCII and two-byte letters, which a 16-byte
// block checks at once: each lead byte (C2 to DF) followed by a continuation
// byte (80 to BF), each continuation byte after a lead, and no lead at the
// block's end. A block with anything else (a longer letter, a malformed
// byte) is left to the scalar check from its first byte that is not ASCII.
const unsigned char* NextToCheck(const unsigned char* p, const unsigned char* end)
{
    const auto load = [](const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    // Four blocks are tested with one branch while the text is ASCII. The first group with a high
    // bit ends this loop for good, and the 16-byte loop goes on from the group's start.
    while (end - p >= 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(load(p), load(p + 16)), _mm_or_si128(load(p + 32), load(p + 48)));
        if (_mm_movemask_epi8(any)) break;
        p += 64;
    }
    // As signed bytes, continuation bytes are -128 to -65, two-byte leads -62 to -33.
    const __m128i belowLeads = _mm_set1_epi8(-64), aboveOverlong = _mm_set1_epi8(-63), belowLonger = _mm_set1_epi8(-32);
    while (end - p >= 16) {
        const __m128i bytes = load(p);
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (high) {
            const auto continuations = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, belowLeads)));
            const auto leads = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpgt_epi8(bytes, aboveOverlong), _mm_cmplt_epi8(bytes, belowLonger))));
            // Bit i of each mask stands for byte i. The bytes 61 C3 A9 give leads 010 and
            // continuations 100, and the leads shifted by one match. A lead in byte 15 shifts to
            // bit 16, which no continuation mask has, so a sequence cut by the block's end fails
            // too. A byte such as E2 is in neither mask and fails the first test.
            if ((leads | continuations) != high || leads << 1 != continuations)
                return p + __builtin_ctz(high);
        }
        // The block held only whole sequences, so the next one starts at a sequence as well.
        p += 16;
    }
    while (p < end && *p < 0x80) ++p;
    // In a tail shorter than a block only ASCII is skipped; two-byte letters there go to the
    // scalar check.
    return p;
}
#else
const unsigned char* NextToCheck(const unsigned char* p, const unsigned char* end)
{
    while (end - p >= 32) {
        std::uint64_t words[4];
        std::memcpy(words, p, 32);
        if ((words[0] | words[1] | words[2] | words[3]) & swar::kHighBits) break;
        p += 32;
    }
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        // The mask keeps true high bits only, so the lowest hit is exactly the first byte that is
        // not ASCII.
        if (const std::uint64_t high = word & swar::kHighBits) return p + swar::FirstHit(high);
        p += 8;
    }
    while (p < end && *p < 0x80) ++p;
    return p;
}
#endif

} // namespace

SingleByteTable Latin1Table()
{
    SingleByteTable table;
    for (size_t b = 0; b < table.size(); ++b) table[b] = static_cast<char32_t>(b);
    return table;
}

SingleByteTable Windows1252Table()
{
    static constexpr char16_t k80To9F[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    SingleByteTable table = Latin1Table();
    // Only 80 to 9F differ from ISO-8859-1; the rest comes from Latin1Table.
    for (std::size_t b = 0; b < 32; ++b) table[0x80 + b] = k80To9F[b];
    return table;
}

bool FindEncoding(const std::string& name, NamedEncoding& encoding)
{
    using Kind = NamedEncoding::Kind;
    // The order here and in `singleByte` must follow kBuiltInEncodings, where the five Unicode
    // names come first and the single-byte ones start at index 5. A name added there needs its
    // entry and the loop bounds changed here.
    const TextEncoding unicode[] = {TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE,
                                    TextEncoding::Utf32LE, TextEncoding::Utf32BE};
    const SingleByteTable singleByte[] = {Windows1252Table(), Latin1Table(), Latin9Table()};
    encoding = NamedEncoding();
    encoding.name = name;
    for (std::size_t i = 0; i < 5; ++i) {
        if (!SameName(name, kBuiltInEncodings[i])) continue;
        encoding.unicode = unicode[i];
        return true;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (!SameName(name, kBuiltInEncodings[5 + i])) continue;
        encoding.kind = Kind::SingleByte;
        encoding.table = singleByte[i];
        return true;
    }
    // A failed try may leave values in `encoding.table`, so the table has a meaning only when the
    // kind is SingleByte.
    if (SystemSingleByteTable(name, encoding.table)) {
        encoding.kind = Kind::SingleByte;
        return true;
    }
    encoding.kind = Kind::System;
    std::string none;
    std::size_t invalidAt = 0;
    // Converting an empty text asks only whether the converter knows the name; any result but
    // Unknown means that it does.
    return platform::ConvertToUtf8(name, {}, none, invalidAt) != platform::Conversion::Unknown;
}

bool DecodeNamed(std::string_view bytes, const NamedEncoding& encoding, std::string& out, std::string& problem)
{
    switch (encoding.kind) {
    case NamedEncoding::Kind::Unicode: {
        ByteOrderMark mark = DetectByteOrderMark(bytes);
        // The named encoding wins over the mark. A mark of another encoding is not skipped but
        // decoded as part of the text.
        if (mark.encoding != encoding.unicode) mark = {encoding.unicode, 0};
        return DecodeWideText(bytes, mark, out, problem);
    }
    case NamedEncoding::Kind::SingleByte:
        DecodeSingleByte(bytes, encoding.table, out);
        return true;
    case NamedEncoding::Kind::System:
        break;
    }
    // The check after the conversion covers only what was added from here on, not text that `out`
    // held before.
    const std::size_t start = out.size();
    std::size_t invalidAt = 0;
    if (platform::ConvertToUtf8(encoding.name, bytes, out, invalidAt) != platform::Conversion::Converted) {
        problem = ProblemAt(encoding.name.c_str(), invalidAt);
        return false;
    }
    // The system's converter writes some values no Unicode character has
    // (UCS-4 up to 7FFFFFFF) as UTF-8 of five and six bytes, or of four past
    // U+10FFFF.
    const std::size_t invalid = FindInvalidUtf8(out.data() + start, out.size() - start);
    if (invalid == out.size() - start) return true;
    // `invalid` counts bytes of the converted text, so it is mapped back to the source byte it
    // came from before it is reported.
    problem = ProblemAt(encoding.name.c_str(), platform::ConvertedFrom(encoding.name, bytes, invalid)) +
              ": not a Unicode character";
    return false;
}

void SetSingleByteFallback(const SingleByteTable& table)
{
    Fallback() = table;
}

std::string SingleByteFallbackName()
{
    // Compares contents, so a table set by the program that equals Windows-1252 is reported under
    // that name too.
    return Fallback() == Windows1252Table() ? "Windows-1252" : "system code page";
}

const char* EncodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16LE:
        return "UTF-16LE";
    case TextEncoding::Utf16BE:
        return "UTF-16BE";
    case TextEncoding::Utf32LE:
        return "UTF-32LE";
    case TextEncoding::Utf32BE:
        return "UTF-32BE";
    case TextEncoding::Utf8:
        break;
    }
    return "UTF-8";
}

// Does not test `c`: a surrogate would come out as malformed UTF-8. Each further byte takes six
// bits, so U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

size_t FindInvalidUtf8(const char* bytes, size_t size)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes);
    const auto* p = begin;
    const auto* end = p + size;
    // NextToCheck jumps over what it can prove well-formed, then one sequence is checked byte by
    // byte, and the scan resumes right after it. Every failure returns the offset of the
    // sequence's first byte, even when a later byte is the bad one.
    while ((p = NextToCheck(p, end)) < end) {
        const unsigned char c = *p;
        size_t need;
        char32_t min, cp;
        // C0 and C1 could only start overlong forms, F5 and above only values past U+10FFFF, and
        // 80 to BF cannot start a sequence, so all of them fall through to the return.
        if (c >= 0xC2 && c <= 0xDF) { need = 1; min = 0x80; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { need = 2; min = 0x800; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { need = 3; min = 0x10000; cp = c & 0x07; }
        else return static_cast<size_t>(p - begin);
        // The sequence needs its lead and `need` more bytes; one cut off by the end of the text
        // counts as invalid.
        if (static_cast<size_t>(end - p) <= need) return static_cast<size_t>(p - begin);
        for (size_t k = 1; k <= need; ++k) {
            if ((p[k] & 0xC0) != 0x80) return static_cast<size_t>(p - begin);
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        // These pass the byte tests but not the value tests: E0 80 80 gives 0, below 0x800; ED A0
        // 80 gives the surrogate D800; F4 90 80 80 gives 0x110000.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return static_cast<size_t>(p - begin);
        p += need + 1;
    }
    return size;
}

ByteOrderMark DetectByteOrderMark(std::string_view bytes)
{
    // substr stops at the end of the text, so a text shorter than a mark just does not match. The
    // marks are string_view literals because two of them contain zero bytes, which would end a C
    // string.
    auto starts = [bytes](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    using namespace std::string_view_literals;
    // UTF-32 LE must be tested before UTF-16 LE: its mark begins with the same two bytes.
    if (starts("\xFF\xFE\x00\x00"sv)) return {TextEncoding::Utf32LE, 4};
    if (starts("\x00\x00\xFE\xFF"sv)) return {TextEncoding::Utf32BE, 4};
    if (starts("\xEF\xBB\xBF"sv)) return {TextEncoding::Utf8, 3};
    if (starts("\xFF\xFE"sv)) return {TextEncoding::Utf16LE, 2};
    if (starts("\xFE\xFF"sv)) return {TextEncoding::Utf16BE, 2};
    return {TextEncoding::Utf8, 0};
}

bool DecodeWideText(std::string_view bytes, ByteOrderMark mark, std::string& out, std::string& problem)
{
    switch (mark.encoding) {
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        return DecodeUtf16(bytes, mark.size, mark.encoding == TextEncoding::Utf16BE, out, problem);
    case TextEncoding::Utf32LE:
    case TextEncoding::Utf32BE:
        return DecodeUtf32(bytes, mark.size, mark.encoding == TextEncoding::Utf32BE, out, problem);
    case TextEncoding::Utf8:
        break;
    }
    // Replaces what `out` held, while the UTF-16 and UTF-32 branches append to it.
    out.assign(bytes.substr(mark.size));
    return true;
}

const SingleByteTable& SingleByteFallback()
{
    return Fallback();
}

SingleByteDecoder::SingleByteDecoder(const SingleByteTable& table)
{
    for (std::size_t b = 0; b < table.size(); ++b) {
        std::string form;
        AppendUtf8(form, table[b]);
        // A form shorter than four bytes leaves the rest of its slot unset; m_sizes says how many
        // count.
        form.copy(m_forms[b].data(), form.size());
        m_sizes[b] = static_cast<unsigned char>(form.size());
    }
}

std::string_view SingleByteDecoder::Decode(std::string_view bytes, ByteBuffer& out) const
{
    out.Clear();
    // Four bytes for each input byte is the longest form, and it also gives each fixed four-byte
    // copy below room to write, even for the last byte.
    out.Reserve(bytes.size() * 4);
    char* to = out.Free();
    const char* from = bytes.data();
    const char* const end = from + bytes.size();
    while (from < end) {
        // Most text is ASCII, which stands for itself: eight bytes at a time.
        std::uint64_t word;
        // The length is tested first, so the word is never read past the end; the last seven bytes
        // or fewer go one at a time.
        if (end - from >= 8 && (std::memcpy(&word, from, 8), (word & 0x8080808080808080ULL) == 0)) {
            std::memcpy(to, from, 8);
            from += 8;
            to += 8;
            continue;
        }
        const auto byte = static_cast<unsigned char>(*from++);
        // Copies four bytes whatever the size, then advances by the real one, so the next copy
        // overwrites the surplus. With ISO-8859-1, E9 writes C3 A9 and moves on by 2.
        std::memcpy(to, m_forms[byte].data(), 4);
        to += m_sizes[byte];
    }
    // Nothing is committed during the loop, so Free() still gives the place where writing began
    // and the difference is the length written.
    out.Commit(static_cast<std::size_t>(to - out.Free()));
    return out.View();
}

std::string InvalidUtf8Problem(std::size_t offset)
{
    return ProblemAt("UTF-8", offset);
}
