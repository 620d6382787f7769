#include "rowsplitter.h"

#include "vectorscan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// Whether the line end at `p` ends a line: an LF, or a CR but the first of a CR LF pair.
bool EndsLine(const char* p, const char* end)
{
    return *p == '\n' || p + 1 == end || p[1] != '\n';
}

// The separators, quotes and line ends of a text, in order: the bytes of a
// 64-byte block are compared at once into a mask, and each is taken off it
// lowest first. Fields are short, so most blocks give several field ends.
class SpecialBytes {
public:
    SpecialBytes(const char* begin, const char* end, char separator)
        : m_block(begin), m_end(end), m_separator(separator)
    {
        Load();
    }

    // The next one into `p`; false, with `p` at the end of the text, when none is left.
    bool Next(const char*& p)
    {
        while (m_mask == 0) {
            if (static_cast<std::size_t>(m_end - m_block) <= vectorscan::kBlockBytes) {
                p = m_end;
                return false;
            }
            m_block += vectorscan::kBlockBytes;
            Load();
        }
        p = m_block + vectorscan::LowestBit(m_mask);
        m_mask &= m_mask - 1;
        return true;
    }

private:
    // The mask of the block at m_block; the last block is read from a copy,
    // never past the text, and its bytes past the text are no hits.
    void Load()
    {
        const std::size_t left = static_cast<std::size_t>(m_end - m_block);
        if (left >= vectorscan::kBlockBytes) {
            m_mask = vectorscan::BytesAmong(m_block, m_separator, '"', '\n', '\r');
            return;
        }
        char tail[vectorscan::kBlockBytes] = {};
        std::memcpy(tail, m_block, left);
        m_mask = vectorscan::BytesAmong(tail, m_separator, '"', '\n', '\r') & ((std::uint64_t{1} << left) - 1);
    }

    const char* m_block;
    const char* const m_end;
    const char m_separator;
    std::uint64_t m_mask = 0;
};

// How many quotes [p, end) holds, 16 bytes at a time in byte lanes.
std::size_t CountQuotes(const char* p, const char* end)
{
    std::size_t quotes = 0;
#if defined(__GNUC__)
    typedef unsigned char Bytes16 __attribute__((vector_size(16)));
    const Bytes16 quote = Bytes16{} + static_cast<unsigned char>('"');
    while (end - p >= 16) {
        Bytes16 lanes = {};
        for (int round = 0; round < 255 && end - p >= 16; ++round, p += 16) {
            Bytes16 chunk;
            std::memcpy(&chunk, p, 16);
            lanes -= reinterpret_cast<Bytes16>(chunk == quote);
        }
        for (int lane = 0; lane < 16; ++lane) quotes += lanes[lane];
    }
#endif
    for (; p < end; ++p) quotes += *p == '"';
    return quotes;
}

// The bytes of a block that lie inside quotes opened in the block, as a
// mask of its quotes gives them: each bit is the parity of the quotes up to
// its byte.
std::uint64_t InQuotes(std::uint64_t quotes)
{
    for (unsigned shift = 1; shift < 64; shift *= 2) quotes ^= quotes << shift;
    return quotes;
}

unsigned PopCount(std::uint64_t mask)
{
    return static_cast<unsigned>(__builtin_popcountll(mask));
}

// Where the complete rows of `text` from `begin` (the start of a row) end in
// its first `window` bytes: at the last line end outside quotes, or npos
// when none ends there. All of a text no longer than the window is complete.
std::size_t CompleteRowsEnd(std::string_view text, std::size_t begin, std::size_t window)
{
    if (text.size() <= window) return text.size();
    std::size_t complete = std::string_view::npos;
    bool inQuotes = false;
    for (std::size_t i = begin; i < window; ++i) {
        if (text[i] == '"') inQuotes = !inQuotes;
        if (!inQuotes && IsLineEnd(text[i])) complete = i;
    }
    return complete;
}

// How well a separator fits some rows.
struct SeparatorFit {
    // The most rows that have one number of fields, two or more.
    std::size_t consistentRows = 0;
    std::size_t firstRowFields = 0;
};

// How `separator` fits the row of `firstLine`, if any, and then `rows`.
SeparatorFit FitOf(std::string_view firstLine, std::string_view rows, char separator)
{
    SeparatorFit fit;
    // How many rows have each number of fields; a row of one field has no separator.
    std::vector<std::size_t> rowsWith;
    bool first = true;
    CsvRow row;
    for (const std::string_view part : {firstLine, rows}) {
        RowSplitter splitter(part, separator);
        while (splitter.Next(row)) {
            const std::size_t fields = row.FieldCount();
            if (first) fit.firstRowFields = fields;
            first = false;
            if (fields < 2) continue;
            if (rowsWith.size() <= fields) rowsWith.resize(fields + 1);
            fit.consistentRows = std::max(fit.consistentRows, ++rowsWith[fields]);
        }
    }
    return fit;
}

} // namespace

bool RowSplitter::Next(CsvRow& row)
{
    const char* const end = m_end;
    const char separator = m_separator;
    for (; m_pos < end && IsLineEnd(*m_pos); ++m_pos) m_lineEnds += EndsLine(m_pos, end);
    if (m_pos == end) return false;
    row.start = m_pos;
    row.fieldEnds.clear();
    row.openAtEnd = false;
    row.lineEndsBefore = m_lineEnds;
    SpecialBytes special(m_pos, end, separator);
    const char* fieldStart = m_pos;
    const char* p;
    while (special.Next(p)) {
        if (*p == separator) {
            row.fieldEnds.push_back(static_cast<std::size_t>(p - row.start));
            fieldStart = p + 1;
        } else if (*p == '"') {
            // Inside quotes only the closing quote matters, and the line ends
            // on the way are counted.
            while (special.Next(p) && *p != '"')
                if (IsLineEnd(*p)) m_lineEnds += EndsLine(p, end);
            if (p == end) {
                row.openAtEnd = true;
                break;
            }
        } else {
            break; // a line end
        }
    }
    // A line that ends right after a separator has no empty last field.
    if (p != fieldStart) row.fieldEnds.push_back(static_cast<std::size_t>(p - row.start));
    m_pos = p;
    return true;
}

std::size_t LineEnd(std::string_view text)
{
    // A header line may be megabytes long.
    const char* p = text.data();
    const char* const end = p + text.size();
    for (; static_cast<std::size_t>(end - p) >= vectorscan::kBlockBytes; p += vectorscan::kBlockBytes) {
        if (const std::uint64_t ends = vectorscan::BytesAmong(p, '\n', '\r', '\n', '\r'))
            return static_cast<std::size_t>(p - text.data()) + vectorscan::LowestBit(ends);
    }
    while (p < end && !IsLineEnd(*p)) ++p;
    return static_cast<std::size_t>(p - text.data());
}

std::size_t NextLineStart(std::string_view text, std::size_t lineEnd)
{
    if (lineEnd >= text.size()) return text.size();
    return lineEnd + (text.compare(lineEnd, 2, "\r\n") == 0 ? 2 : 1);
}

std::size_t RowsEnd(std::string_view text, char separator, std::size_t rows)
{
    RowSplitter splitter(text, separator);
    CsvRow row;
    for (std::size_t read = 0; read < rows && splitter.Next(row); ++read) {
    }
    return static_cast<std::size_t>(splitter.Position() - text.data());
}

bool HasRow(std::string_view text, std::size_t begin)
{
    for (std::size_t i = begin; i < text.size(); ++i)
        if (!IsLineEnd(text[i])) return true;
    return false;
}

std::size_t PieceEndSearch::In(std::string_view text)
{
    if (m_bytes >= text.size()) return text.size();
    if (!m_counted) {
        // A row starts outside quotes, so an even count of quotes since the start means outside.
        m_inQuotes = CountQuotes(text.data(), text.data() + m_bytes) % 2 != 0;
        m_from = m_bytes;
        m_counted = true;
    }
    // Rows may be far longer than a piece, so the rest of the row is taken
    // 64 bytes at a time, with no step for each quote in it.
    const char* const end = text.data() + text.size();
    for (const char* block = text.data() + m_from; block < end; block += vectorscan::kBlockBytes) {
        const auto left = static_cast<std::size_t>(end - block);
        std::uint64_t quotes, lineEnds;
        if (left >= vectorscan::kBlockBytes) {
            vectorscan::QuotesAndLineEnds(block, quotes, lineEnds);
        } else {
            // The last block is read from a copy, never past the text; its bytes past the text are no hits.
            char tail[vectorscan::kBlockBytes] = {};
            std::memcpy(tail, block, left);
            vectorscan::QuotesAndLineEnds(tail, quotes, lineEnds);
            lineEnds &= (std::uint64_t{1} << left) - 1;
        }
        const std::uint64_t inQuotes = InQuotes(quotes) ^ (m_inQuotes ? ~std::uint64_t{0} : 0);
        if (const std::uint64_t outside = lineEnds & ~inQuotes) {
            // A CR that ends the text may be the first half of a CR LF pair
            // that a longer text shows: a search on starts at it again.
            m_from = static_cast<std::size_t>(block - text.data()) + vectorscan::LowestBit(outside);
            m_inQuotes = false;
            return NextLineStart(text, m_from);
        }
        m_inQuotes ^= PopCount(quotes) % 2 != 0;
    }
    m_from = text.size();
    return text.size();
}

bool IsSeparator(char c)
{
    return c == '\t' || (c != '"' && c > ' ' && c < 0x7F && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') &&
                         !(c >= 'a' && c <= 'z'));
}

bool SeparatorNamed(std::string_view name, char& separator)
{
    if (name == "auto") {
        separator = kDetectSeparator;
        return true;
    }
    if (name == "tab") name = "\t";
    if (name.size() != 1 || !IsSeparator(name[0])) return false;
    separator = name[0];
    return true;
}

std::string SeparatorName(char separator)
{
    return separator == '\t' ? "tab" : std::string(1, separator);
}

SeparatorChoice DetectSeparator(std::string_view text, bool headerLine)
{
    using How = SeparatorChoice::How;
    const std::size_t window = std::size_t{1} << 16;
    std::string_view firstLine;
    std::size_t rowsStart = 0;
    if (headerLine) {
        const std::size_t lineEnd = LineEnd(text.substr(0, window));
        if (lineEnd == window && text.size() > window) return {',', How::FirstLineTooLong};
        firstLine = text.substr(0, lineEnd);
        rowsStart = NextLineStart(text, lineEnd);
    }
    const std::size_t rowsEnd = CompleteRowsEnd(text, rowsStart, window);
    if (rowsEnd == std::string_view::npos && !headerLine) return {',', How::FirstLineTooLong};
    const std::string_view rows =
        rowsEnd == std::string_view::npos ? std::string_view() : text.substr(rowsStart, rowsEnd - rowsStart);
    // More consistent rows first; of as many, more fields in the first row.
    const auto rank = [](const SeparatorFit& fit) { return std::make_pair(fit.consistentRows, fit.firstRowFields); };
    SeparatorChoice best{',', How::NoneConsistent};
    SeparatorFit bestFit;
    for (const char candidate : {',', ';', '\t', '|'}) {
        const SeparatorFit fit = FitOf(firstLine, rows, candidate);
        if (fit.consistentRows == 0) continue;
        if (rank(fit) > rank(bestFit)) {
            best = {candidate, How::Detected};
            bestFit = fit;
        } else if (rank(fit) == rank(bestFit)) {
            best = {',', How::Tied};
        }
    }
    return best;
}
