#ifndef ROWSMITH_ROWWRITER_H
#define ROWSMITH_ROWWRITER_H

#include "columnnames.h"
#include "jsonwriter.h"
#include "orderedwork.h"
#include "rowsplitter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// How a row becomes JSON. Without column names a row is an array of its
// fields; with them it is an object whose members appear in the byte order
// of their names, as in a sorted JSON object, whatever the order of the
// columns. A row wider than the header names its extra fields by their
// 1-based position ("4", made distinct from the names before it); a shorter
// row has only the members of its fields. Each field is typed on its own:
// an integer, a float, or else a string with its quoting removed. A field
// still inside quotes where the file ended gets the line feed the file
// lacked.

// The members of row objects of up to Width() fields: the byte order of
// their names, and their keys laid out once. `names` must outlive it.
class MemberLayout {
public:
    MemberLayout(const ColumnNames& names, int indent, std::size_t depth);

    std::size_t Width() const { return m_names.Size(); }
    const ColumnNames& Names() const { return m_names; }
    const MemberKeys& Keys() const { return m_keys; }

    // The positions of a row's `count` fields in the order of their names.
    const std::vector<std::uint32_t>& Order(std::size_t count, std::vector<std::uint32_t>& scratch) const;

private:
    const ColumnNames& m_names;
    std::vector<std::uint32_t> m_order;
    std::vector<std::uint32_t> m_rank;
    MemberKeys m_keys;
};

// The layouts of one conversion, shared by its threads: the header's, and
// for rows wider than the header, wider ones that name the extra fields by
// position. Each is at least twice as wide as the one before, so ever wider
// rows stay cheap, and none is made twice. `header` must outlive it; the
// objects sit `depth` levels deep, indented by `indent` (-1: compact).
class MemberLayouts {
public:
    MemberLayouts(const ColumnNames& header, int indent, std::size_t depth);

    // Without the lock: AtLeast may be moving the list of layouts meanwhile,
    // but never a layout itself.
    const MemberLayout& Header() const { return *m_header; }
    // A layout at least `width` wide; any thread may ask.
    const MemberLayout& AtLeast(std::size_t width);

private:
    const int m_indent;
    const std::size_t m_depth;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<ColumnNames>> m_names;
    std::vector<std::unique_ptr<MemberLayout>> m_layouts;
    const MemberLayout* m_header;
};

// Writes the rows of pieces of CSV text as elements of the open array of a
// writer. One a thread: it keeps the widest layout it has met and its
// scratch space from piece to piece.
class PieceWriter {
public:
    // `layouts` null: rows as arrays.
    explicit PieceWriter(MemberLayouts* layouts);

    // `piece` holds whole rows (see PieceEnd), in UTF-8.
    void Write(JsonWriter& writer, std::string_view piece);

private:
    bool IsOpenAtEnd(std::size_t field) const { return m_row.openAtEnd && field + 1 == m_row.FieldCount(); }

    MemberLayouts* m_layouts;
    const MemberLayout* m_layout;
    CsvRow m_row;
    std::vector<std::uint32_t> m_order;
};

// The rows of a stretch of CSV text, from `begin` to `end`, cut into pieces
// that end where a row ends as `cut` says (see RunInOrder); each piece is
// checked to be UTF-8 first when `checkUtf8`.
struct RowPieces {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::function<bool(WorkPart&, std::string&)> cut;
    bool checkUtf8 = false;
};

enum class RowsOutcome { Written, Stopped, CutFailed, NotUtf8, OutOfMemory };

// Writes the rows of `pieces` as elements of the open array of `writer`,
// which is `depth` levels deep: objects keyed by `header`, or arrays when it
// is empty. Pieces are laid out on up to `threads` threads, and written in
// order. `progress(done)` hears on the calling thread how far the rows are
// written and returns false to stop (Stopped). A failed write to `writer`
// ends the work early but counts as Written: the writer keeps the failure
// for its owner to report. Memory that runs out ends the work, never throws.
RowsOutcome WriteRows(JsonWriter& writer, std::size_t depth, const ColumnNames& header, const RowPieces& pieces,
                      unsigned threads, const std::function<bool(std::size_t)>& progress);

#endif
