#include "jsonwriter.h"

#include "swar.h"

#include <dragonbox/dragonbox.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

const char* FindNeedsEscape(const char* p, const char* end)
{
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

constexpr std::array<std::uint64_t, 20> MakePowersOfTen()
{
    std::array<std::uint64_t, 20> p{1};
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}
constexpr auto kPowersOfTen = MakePowersOfTen();

// Digits of `value` without leading zeros; 1 for 0.
int DigitCount(std::uint64_t value)
{
    value |= 1; // the same count, and a bit for the count of leading zeros to find
    const int bits = 64 - __builtin_clzll(value);
    const int estimate = bits * 1233 >> 12; // bits * log10(2): the count or one less
    return estimate + 1 - (value < kPowersOfTen[static_cast<std::size_t>(estimate)]);
}

// The eight decimal digits of `value` (below 10^8) as ASCII, the first in
// the lowest byte: the halves, quarters and eighths split by multiplying
// with reciprocals, all lanes at once.
std::uint64_t EightDigits(std::uint32_t value)
{
    const std::uint64_t high = value / 10000;
    std::uint64_t x = high | ((value - high * 10000) << 32);
    const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007FULL;
    x = hundreds | ((x - hundreds * 100) << 16);
    const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000FULL;
    x = tens | ((x - tens * 10) << 8);
    return x + 0x3030303030303030ULL;
}

// Writes `value` (below 10^count) as exactly `count` digits, leading zeros
// included. Stores eight bytes at a time, the leading block first, so up to
// seven bytes past the digits are overwritten: the number room has them.
void WriteDigits(char* out, std::uint64_t value, int count)
{
    const auto Store = [](char* at, std::uint64_t digits) { std::memcpy(at, &digits, 8); };
    if (count <= 8) {
        Store(out, EightDigits(static_cast<std::uint32_t>(value)) >> (8 * (8 - count)));
        return;
    }
    const std::uint64_t low = value % 100000000, high = value / 100000000;
    if (count <= 16) {
        Store(out, EightDigits(static_cast<std::uint32_t>(high)) >> (8 * (16 - count)));
    } else {
        WriteDigits(out, high / 100000000, count - 16);
        Store(out + count - 16, EightDigits(static_cast<std::uint32_t>(high % 100000000)));
    }
    Store(out + count - 8, EightDigits(static_cast<std::uint32_t>(low)));
}

char* WriteNumber(char* out, std::uint64_t value)
{
    const int count = DigitCount(value);
    WriteDigits(out, value, count);
    return out + count;
}

void WriteExponent(char*& out, int exponent)
{
    *out++ = exponent < 0 ? '-' : '+';
    const auto e = static_cast<unsigned>(std::abs(exponent));
    if (e >= 100) *out++ = static_cast<char>('0' + e / 100);
    *out++ = static_cast<char>('0' + e / 10 % 10);
    *out++ = static_cast<char>('0' + e % 10);
}

// The `count` digits of `significand` with the decimal point `point` places
// after the first (negative: before it), laid out as the JSON library lays
// out its own: plainly while the point is within 15 places, a whole number
// with ".0", otherwise one digit before the point and an exponent of at
// least two digits. Returns the end of the text.
char* LayOut(char* out, std::uint64_t significand, int count, int point)
{
    if (count <= point && point <= 15) {
        WriteDigits(out, significand, count);
        std::memcpy(out + count, "000000000000000", 15);
        std::memcpy(out + point, ".0", 2);
        return out + point + 2;
    }
    if (0 < point && point <= 15) {
        const std::uint64_t scale = kPowersOfTen[static_cast<std::size_t>(count - point)];
        WriteDigits(out, significand / scale, point);
        out[point] = '.';
        WriteDigits(out + point + 1, significand % scale, count - point);
        return out + count + 1;
    }
    if (-4 < point && point <= 0) {
        std::memcpy(out, "0.000000", 8);
        WriteDigits(out + 2 - point, significand, count);
        return out + 2 - point + count;
    }
    WriteDigits(out + 1, significand, count);
    out[0] = out[1];
    if (count > 1) {
        out[1] = '.';
        out += 1 + count;
    } else {
        out += 1;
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
}

void JsonWriter::EndArray()
{
    Close(']');
}

void JsonWriter::EndObject()
{
    Close('}');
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

void MemberKeys::Add(std::string_view utf8Name)
{
    struct StringSink : JsonSink {
        explicit StringSink(std::string& target) : text(target) {}
        bool Write(const char* data, std::size_t size) override
        {
            text.append(data, size);
            return true;
        }
        std::string& text;
    } sink(m_bytes);
    JsonWriter layout(sink, m_indent, 256);
    layout.ContinueInside(m_depth);
    layout.Key(utf8Name);
    layout.Finish();
    m_starts.push_back(m_bytes.size());
}

void JsonWriter::ContinueInside(std::size_t depth)
{
    m_hasElement.assign(depth, true);
}

void JsonWriter::AppendElements(std::string_view laidOut)
{
    if (laidOut.empty()) return;
    if (!m_hasElement.back()) laidOut.remove_prefix(1);
    m_hasElement.back() = true;
    if (!m_sink || laidOut.size() < static_cast<std::size_t>(m_end - m_start)) {
        Append(laidOut.data(), laidOut.size());
        return;
    }
    // Large parts go to the sink as they are, without a copy through the block.
    Flush();
    if (!m_failed) m_failed = !m_sink->Write(laidOut.data(), laidOut.size());
}

void JsonWriter::Escape(unsigned char c)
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
    Append(escaped, size);
}

void JsonWriter::StringBody(std::string_view text, bool unquote)
{
    // Outside quotes a field holds no line end: a CR can only stand inside quotes.
    const char* p = text.data();
    const char* const end = p + text.size();
    bool inQuotes = false;
    char previous = ' ';
    while (p < end) {
        const char* run = p;
        p = FindNeedsEscape(p, end);
        if (p > run) {
            Append(run, static_cast<std::size_t>(p - run));
            previous = p[-1];
        }
        if (p == end) break;
        const char c = *p++;
        if (c == '"' && unquote) {
            const bool wasOutside = !inQuotes;
            inQuotes = !inQuotes;
            if (wasOutside && previous == '"') Append("\\\"", 2);
        } else if (c == '\r' && unquote) {
            if (p < end && *p == '\n') ++p;
            Append("\\n", 2);
        } else {
            Escape(static_cast<unsigned char>(c));
        }
        previous = c;
    }
}

void JsonWriter::String(std::string_view utf8)
{
    BeforeValue();
    Put('"');
    StringBody(utf8, false);
    Put('"');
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
    char* digits = NumberRoom();
    auto magnitude = static_cast<unsigned long>(value);
    if (value < 0) {
        *digits++ = '-';
        magnitude = 0 - magnitude;
    }
    m_pos = WriteNumber(digits, magnitude);
}

void JsonWriter::Float(double value)
{
    BeforeValue();
    if (!std::isfinite(value)) {
        Append("null", 4);
        return;
    }
    char* digits = NumberRoom();
    if (std::signbit(value)) {
        *digits++ = '-';
        value = -value;
    }
    if (value == 0) {
        std::memcpy(digits, "0.0", 3);
        m_pos = digits + 3;
        return;
    }
    // A whole number below 10^15 is exact, and no shorter digits come near
    // it: its own digits are the shortest, found at a fraction of the cost
    // of the search below.
    const auto whole = static_cast<std::uint64_t>(value < 1e15 ? value : 0);
    if (static_cast<double>(whole) == value) {
        const int count = DigitCount(whole);
        m_pos = LayOut(digits, whole, count, count);
        return;
    }
    // The shortest digits that read back to the value, and of those the
    // nearest to it.
    const auto shortest = jkj::dragonbox::to_decimal(value, jkj::dragonbox::policy::sign::ignore);
    const int count = DigitCount(shortest.significand);
    m_pos = LayOut(digits, shortest.significand, count, count + shortest.exponent);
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
