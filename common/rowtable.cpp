#include "rowtable.h"

#include "swar.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The first comma, quote or line feed at or after `p`; the text ends with a
// line feed, so there always is one before `end`. Sixteen bytes at a time
// where the compiler offers vectors, eight otherwise: fields are short, but
// a byte loop still costs several times more.
const char* FindSpecial(const char* p, const char* end)
{
#if defined(__GNUC__)
    typedef unsigned char Bytes16 __attribute__((vector_size(16)));
    typedef std::uint64_t Words2 __attribute__((vector_size(16)));
    const Bytes16 comma = Bytes16{} + static_cast<unsigned char>(',');
    const Bytes16 quote = Bytes16{} + static_cast<unsigned char>('"');
    const Bytes16 lf = Bytes16{} + static_cast<unsigned char>('\n');
    while (end - p >= 16) {
        Bytes16 chunk;
        std::memcpy(&chunk, p, 16);
        const Words2 hits = reinterpret_cast<Words2>((chunk == comma) | (chunk == quote) | (chunk == lf));
        if (hits[0]) return p + swar::FirstHit(hits[0]);
        if (hits[1]) return p + 8 + swar::FirstHit(hits[1]);
        p += 16;
    }
#endif
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t hits = swar::BytesEqual(word, ',') | swar::BytesEqual(word, '"') | swar::BytesEqual(word, '\n');
        if (hits) return p + swar::FirstHit(hits);
        p += 8;
    }
    while (*p != ',' && *p != '"' && *p != '\n') ++p;
    return p;
}

struct Counts {
    std::size_t lines;
    std::size_t separators;
};

// Upper bounds for the rows and fields to come, so the tables are allocated once.
Counts CountLinesAndSeparators(const std::string& text, std::size_t begin)
{
    const char* p = text.data() + begin;
    const char* const end = text.data() + text.size();
    std::size_t lines = 0, commas = 0;
#if defined(__GNUC__)
    // 16 bytes at a time, counting in byte lanes for up to 255 rounds before
    // adding them up: several times faster than a byte loop.
    typedef unsigned char Bytes16 __attribute__((vector_size(16)));
    const Bytes16 lf = Bytes16{} + static_cast<unsigned char>('\n');
    const Bytes16 comma = Bytes16{} + static_cast<unsigned char>(',');
    while (end - p >= 16) {
        Bytes16 lineLanes = {}, commaLanes = {};
        for (int round = 0; round < 255 && end - p >= 16; ++round, p += 16) {
            Bytes16 chunk;
            std::memcpy(&chunk, p, 16);
            lineLanes -= reinterpret_cast<Bytes16>(chunk == lf);
            commaLanes -= reinterpret_cast<Bytes16>(chunk == comma);
        }
        for (int lane = 0; lane < 16; ++lane) {
            lines += lineLanes[lane];
            commas += commaLanes[lane];
        }
    }
#endif
    for (; p < end; ++p) {
        lines += *p == '\n';
        commas += *p == ',';
    }
    return {lines, lines + commas};
}

} // namespace

void RowTable::Clear()
{
    m_rowStarts.clear();
    m_firstField.assign(1, 0);
    m_fieldEnds.clear();
}

void RowTable::Reserve(std::size_t rows, std::size_t fields)
{
    m_rowStarts.reserve(rows);
    m_firstField.reserve(rows + 1);
    m_fieldEnds.reserve(fields);
}

std::size_t RowTable::LongestRow() const
{
    std::size_t longest = 0;
    for (std::size_t r = 0; r < Size(); ++r) longest = std::max(longest, FieldCount(r));
    return longest;
}

std::string_view RowTable::Field(const std::string& text, std::size_t row, std::size_t field) const
{
    const std::size_t first = m_firstField[row];
    const std::uint64_t start = m_rowStarts[row];
    const std::uint64_t begin = field == 0 ? start : start + m_fieldEnds[first + field - 1] + 1;
    const std::uint64_t end = start + m_fieldEnds[first + field];
    return std::string_view(text.data() + begin, end - begin);
}

// The dialect: a line is a row; fields are separated by commas; a double
// quote anywhere switches quoting on or off, and inside quotes a comma or a
// line end belongs to the field. An empty line gives no row, and a line that
// ends right after a comma gives no empty last field. The text must end with
// a line feed; a field still open at the end of the text runs to its end.
bool RowTable::Split(const std::string& text, std::size_t begin)
{
    Clear();
    const auto [lines, separators] = CountLinesAndSeparators(text, begin);
    Reserve(lines, separators);

    const char* const data = text.data();
    const char* const end = data + text.size();
    const char* p = data + begin;
    while (p < end) {
        if (*p == '\n') {
            ++p;
            continue;
        }
        const char* const rowStart = p;
        bool rowDone = false;
        while (!rowDone) {
            p = FindSpecial(p, end);
            while (*p == '"') {
                // Inside quotes only the next quote matters.
                const void* close = std::memchr(p + 1, '"', static_cast<std::size_t>(end - p - 1));
                if (!close) {
                    p = end;
                    break;
                }
                p = FindSpecial(static_cast<const char*>(close) + 1, end);
            }
            if (p == end) {
                rowDone = true;
            } else {
                rowDone = *p == '\n' || p[1] == '\n';
            }
            if (static_cast<std::uint64_t>(p - rowStart) > std::numeric_limits<std::uint32_t>::max()) return false;
            m_fieldEnds.push_back(static_cast<std::uint32_t>(p - rowStart));
            if (p == end) break;
            p += (*p == ',' && rowDone) ? 2 : 1; // a comma right before the line end goes with it
        }
        m_rowStarts.push_back(static_cast<std::uint64_t>(rowStart - data));
        m_firstField.push_back(m_fieldEnds.size());
    }
    return true;
}
