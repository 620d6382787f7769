#ifndef ROWSMITH_COLUMNNAMES_H
#define ROWSMITH_COLUMNNAMES_H

#include "largearrays.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The column names of a CSV file, each distinct, in UTF-8. They are held in
// one buffer with their ends and one open hash index, so a header of a
// hundred thousand names costs a few times the bytes of its line, with no
// allocation per name.
class ColumnNames {
public:
    void Clear();
    std::size_t Size() const { return m_ends.size(); }
    bool Empty() const { return m_ends.empty(); }
    std::string_view operator[](std::size_t index) const
    {
        const std::size_t begin = index == 0 ? 0 : m_ends[index - 1];
        return std::string_view(m_bytes.data() + begin, m_ends[index] - begin);
    }
    bool Contains(std::string_view name) const;

    // Takes the names of a header line: fields separated by `separator`
    // outside quotes, the quotes dropped, a doubled quote inside quotes kept
    // once; a separator at the end of the line gives no empty last name. A
    // name that is taken becomes the first free "name(n)".
    void SetHeaderLine(std::string_view line, char separator);
    // The names of the header line that were taken, as they stand there and
    // as they were made distinct, in the line's order.
    const std::vector<std::pair<std::string, std::string>>& Renamed() const { return m_renamed; }

    // The names of the members of a row `fields` wide: the column names, then
    // for each field beyond the last column its 1-based position ("4"), made
    // distinct from the names before it with "(n)".
    ColumnNames WidenedTo(std::size_t fields) const;

private:
    // The name of the field of `line` that starts at `i` and holds a quote,
    // into `name`; returns where the next field starts.
    static std::size_t QuotedName(std::string_view line, std::size_t i, char separator, std::string& name);
    void Add(std::string_view name);
    void AddDistinct(std::string_view name);
    void Place(std::string_view name, std::size_t slot);
    std::size_t SlotOf(std::string_view name) const;
    // Room in the index for `names` names in all.
    void ReserveIndex(std::size_t names);

    LargeString m_bytes;
    LargeVector<std::size_t> m_ends;
    // Open addressing: each slot holds a name's index + 1, or 0 when free.
    LargeVector<std::uint32_t> m_slots;
    // For a name that had to be made distinct, the last "(n)" tried: the
    // next search resumes there, so many equal names stay linear.
    std::unordered_map<std::string, unsigned> m_lastSuffix;
    std::vector<std::pair<std::string, std::string>> m_renamed;
};

#endif
