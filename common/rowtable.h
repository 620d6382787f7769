#ifndef ROWSMITH_ROWTABLE_H
#define ROWSMITH_ROWTABLE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The data rows of a CSV text, held as positions in that text rather than as
// copies: a field is the span of the text between two separators, because
// the text has LF line ends only (so a field over several lines is one span)
// and every separator is one byte. Each row keeps its start and the index of
// its first field; each field keeps where it ends, counted from its row's
// start in 32 bits. That is 4 bytes a field and 16 a row, a fraction of the
// text itself, which is what keeps large files within memory.
class RowTable {
public:
    void Clear();
    void Reserve(std::size_t rows, std::size_t fields);

    std::size_t Size() const { return m_rowStarts.size(); }
    bool Empty() const { return m_rowStarts.empty(); }
    std::size_t FieldCount(std::size_t row) const { return m_firstField[row + 1] - m_firstField[row]; }
    std::size_t LongestRow() const;
    std::string_view Field(const std::string& text, std::size_t row, std::size_t field) const;

    // Splits `text` from `begin` into rows (see SplitCsvRows). False when a
    // row is longer than the 4 GiB that a field end can count.
    bool Split(const std::string& text, std::size_t begin);

private:
    std::vector<std::uint64_t> m_rowStarts;
    std::vector<std::uint64_t> m_firstField{0}; // one more than rows: the end of the last
    std::vector<std::uint32_t> m_fieldEnds;
};

#endif
