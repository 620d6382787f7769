#ifndef ROWSMITH_ROWSPLITTER_H
#define ROWSMITH_ROWSPLITTER_H

#include "dialect.h"
#include "largearrays.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The CSV dialect: a line is a row; fields are separated by the separator,
// a comma unless another is chosen; a double quote anywhere switches quoting
// on or off, and inside quotes a separator or a line end belongs to the
// field. A line ends at LF, CR LF or a lone CR. An
// empty line gives no row, and a line that ends right after a separator gives
// no empty last field. A field still inside quotes at the end of the text runs
// to its end.
//
// Rows are read in place: a field is the span of the text between two
// separators, its quote characters and any line ends inside quotes kept as
// they stand in the file. A row costs one position per field, held only
// while the row is read.

// One row: where it starts and where each field ends, counted from its start.
struct CsvRow {
    const char* start = nullptr;
    LargeVector<std::size_t> fieldEnds;
    // The last field is still inside quotes where the text ends.
    bool openAtEnd = false;
    // The line ends in the text before the row (see RowSplitter::LineEnds).
    std::uint64_t lineEndsBefore = 0;

    std::size_t FieldCount() const { return fieldEnds.size(); }
    std::string_view Field(std::size_t field) const
    {
        const std::size_t begin = field == 0 ? 0 : fieldEnds[field - 1] + 1;
        return std::string_view(start + begin, fieldEnds[field] - begin);
    }
};

// Reads the rows of a text that starts at the start of a row.
class RowSplitter {
public:
    RowSplitter(std::string_view text, char separator)
        : m_pos(text.data()), m_end(text.data() + text.size()), m_separator(separator)
    {
    }

    // The next row into `row` (its storage is reused); false at the end.
    bool Next(CsvRow& row);
    // Where the row read last ends (at its line end, or the end of the
    // text); the end of the text once Next found no more.
    const char* Position() const { return m_pos; }
    // The line ends passed so far, inside quotes too (a CR LF pair is one);
    // once Next gave false, all of the text's.
    std::uint64_t LineEnds() const { return m_lineEnds; }

private:
    const char* m_pos;
    const char* m_end;
    char m_separator;
    std::uint64_t m_lineEnds = 0;
};

// Whether `c` can separate fields: a tab, or an ASCII punctuation character
// other than the double quote.
bool IsSeparator(char c);
// The separator a user names: one such character, "tab", or "auto" for
// kDetectSeparator. False for any other text.
bool SeparatorNamed(std::string_view name, char& separator);
// The name SeparatorNamed takes for `separator`: "tab", or the character.
std::string SeparatorName(char separator);
// The separator that `text`, from the start of a file, most likely uses:
// of comma, semicolon, tab and pipe, the one that gives the most complete
// rows in its first 64 KB the same number of fields (two or more). A header
// line (`headerLine`) is read on its own, as it is taken, so a quote in it
// ends with it. Of separators that give as many rows, the one that splits
// the first row into more fields: a decimal comma in every row then does not
// outweigh the header's separator. The comma when none gives such rows, when
// two still fit alike, or when the first row does not end in the 64 KB.
SeparatorChoice DetectSeparator(std::string_view text, bool headerLine);

// The end of the first line of `text` (at a CR or LF), or its size.
std::size_t LineEnd(std::string_view text);
// Where the line that ends at `lineEnd` is followed by the next one: past a
// CR LF pair, a CR or an LF.
std::size_t NextLineStart(std::string_view text, std::size_t lineEnd);

// Whether the rows from `begin` on hold at least one row (any byte that is
// not a line end).
bool HasRow(std::string_view text, std::size_t begin);

// Where the first `rows` rows of `text`, from the start of a row, end: at
// the line end of the last of them, or at the end of a text that holds
// fewer. Empty lines count as no row, as RowSplitter reads them.
std::size_t RowsEnd(std::string_view text, char separator, std::size_t rows);

// Rows are cut into pieces that can be read on their own: the piece that
// starts at the start of a text (the start of a row) ends where the first
// row that ends at or after `bytes` ends, or at the end of the text, so a
// field over several lines never straddles two pieces; a text that is one
// long row is one piece. The text may be given again longer, as a row
// longer than what was read is read on: the search goes on where it
// stopped, so each byte is looked at once however long the row, and the
// cost of cutting is a quote count over the piece.
class PieceEndSearch {
public:
    explicit PieceEndSearch(std::size_t bytes) : m_bytes(bytes) {}

    // The piece's end in `text`, which holds the text of the last call (if
    // any) and perhaps more after it.
    std::size_t In(std::string_view text);

private:
    const std::size_t m_bytes;
    // The quotes before m_bytes are counted, and the search goes on from
    // m_from, inside quotes or not.
    bool m_counted = false;
    std::size_t m_from = 0;
    bool m_inQuotes = false;
};

#endif
