#include "rowtable.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

constexpr std::array<bool, 256> MakeSpecialTable()
{
    std::array<bool, 256> t{};
    t[','] = t['"'] = t['\n'] = true;
    return t;
}
constexpr auto kSpecial = MakeSpecialTable();

std::size_t CountSeparators(const std::string& text, std::size_t begin)
{
    std::size_t n = 0;
    for (std::size_t i = begin; i < text.size(); ++i) n += (text[i] == ',') | (text[i] == '\n');
    return n;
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
    const std::size_t separators = CountSeparators(text, begin);
    Reserve(std::count(text.begin() + static_cast<std::ptrdiff_t>(begin), text.end(), '\n'), separators);

    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t p = begin;
    while (p < size) {
        if (data[p] == '\n') {
            ++p;
            continue;
        }
        const std::size_t rowStart = p;
        bool rowDone = false;
        while (!rowDone) {
            bool inQuotes = false;
            for (;;) {
                while (p < size && !kSpecial[static_cast<unsigned char>(data[p])]) ++p;
                if (p == size) {
                    rowDone = true;
                    break;
                }
                const char c = data[p];
                if (c == '"') {
                    inQuotes = !inQuotes;
                    ++p;
                } else if (inQuotes) {
                    ++p;
                } else {
                    rowDone = c == '\n' || data[p + 1] == '\n';
                    break;
                }
            }
            if (p - rowStart > std::numeric_limits<std::uint32_t>::max()) return false;
            m_fieldEnds.push_back(static_cast<std::uint32_t>(p - rowStart));
            if (p < size && data[p] == ',' && rowDone) ++p; // the comma before the line end
            ++p;
        }
        m_rowStarts.push_back(rowStart);
        m_firstField.push_back(m_fieldEnds.size());
    }
    return true;
}
