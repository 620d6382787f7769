#ifndef ROWSMITH_ROWWRITER_H
#define ROWSMITH_ROWWRITER_H

#include "columnnames.h"
#include "dialect.h"
#include "jsonwriter.h"
#include "orderedwork.h"
#include "rowcount.h"
#include "rowsplitter.h"
#include "textdecode.h"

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
// columns (or, when asked, in the order of the columns). A row wider than the header names its extra fields by their
// 1-based position ("4", made distinct from the names before it); a shorter
// row has only the members of its fields. Each field is typed on its own:
// an integer, a float, or else a string with its quoting removed (or as
// RowShape's typing and empty fields say). A field
// still inside quotes where the file ended gets the line feed the file
// lacked.

// A member of a row object: the position of its field, and its key's index
// in the layout's keys.
struct Member {
    std::uint32_t field;
    std::uint32_t key;
};

// The members of row objects of up to Width() fields: the byte order of
// their names, and their keys laid out once in that order, so that a row of
// thousands of fields reads its keys front to back, not all over memory.
// `names` must outlive it.
class MemberLayout {
public:
    // `keepOrder`: the order of the names is theirs, not the byte order.
    // With `threads` above 1, many names are sorted on two threads.
    MemberLayout(const ColumnNames& names, int indent, std::size_t depth, bool keepOrder, unsigned threads = 1);

    std::size_t Width() const { return m_names.Size(); }
    const ColumnNames& Names() const { return m_names; }
    const MemberKeys& Keys() const { return m_keys; }

    // The members of a row of `count` fields in the order of their names.
    const LargeVector<Member>& Order(std::size_t count, LargeVector<Member>& scratch) const;

private:
    const ColumnNames& m_names;
    LargeVector<Member> m_order;
    // Each field's place in the order, which is its key's index too.
    LargeVector<std::uint32_t> m_rank;
    MemberKeys m_keys;
};

// The layouts of one conversion, shared by its threads: the header's, and
// for rows wider than the header, wider ones that name the extra fields by
// position. Each is at least twice as wide as the one before, so ever wider
// rows stay cheap, and none is made twice. `header` must outlive it; the
// objects sit `depth` levels deep, indented by `indent` (-1: compact); the
// conversion runs on `threads` threads.
class MemberLayouts {
public:
    MemberLayouts(const ColumnNames& header, int indent, std::size_t depth, bool keepOrder, unsigned threads = 1);

    // Without the lock: AtLeast may be moving the list of layouts meanwhile,
    // but never a layout itself.
    const MemberLayout& Header() const { return *m_header; }
    // A layout at least `width` wide; any thread may ask.
    const MemberLayout& AtLeast(std::size_t width);

private:
    const int m_indent;
    const std::size_t m_depth;
    const bool m_keepOrder;
    const unsigned m_threads;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<ColumnNames>> m_names;
    std::vector<std::unique_ptr<MemberLayout>> m_layouts;
    const MemberLayout* m_header;
};

// Writes the rows of pieces of CSV text as elements of the open array of a
// writer. One thread at a time: it keeps the widest layout it has met and its
// scratch space from piece to piece.
class PieceWriter {
public:
    // `layouts` null: rows as arrays. Fields are split at `separator` and
    // written as `shape` says.
    PieceWriter(MemberLayouts* layouts, char separator, const RowShape& shape);

    // `piece` holds whole rows (see PieceEndSearch), in UTF-8; `count` receives
    // what they were, their lines counted from the piece's start.
    void Write(JsonWriter& writer, std::string_view piece, RowCount& count)
    {
        count = RowCount();
        (this->*m_write)(writer, piece, count);
    }

private:
    // The shape's choices for a field are template arguments, chosen once
    // here: the loop over the fields tests none of them.
    using WriteFunction = void (PieceWriter::*)(JsonWriter&, std::string_view, RowCount&);
    template <Typing typing>
    static WriteFunction ChosenFor(bool emptyAsNull);
    static WriteFunction Chosen(const RowShape& shape);
    template <Typing typing, bool emptyAsNull>
    void WriteAs(JsonWriter& writer, std::string_view piece, RowCount& count);

    bool IsOpenAtEnd(std::size_t field) const { return m_row.openAtEnd && field + 1 == m_row.FieldCount(); }

    MemberLayouts* m_layouts;
    const MemberLayout* m_layout;
    // The header's width, which rows of another are counted against.
    std::size_t m_headerWidth;
    char m_separator;
    WriteFunction m_write;
    CsvRow m_row;
    LargeVector<Member> m_order;
    // The order of the members of rows of m_orderedCount fields, kept while
    // the rows keep that count (a wider row, the one thing that changes the
    // layout, changes the count too).
    const LargeVector<Member>* m_rowOrder = nullptr;
    std::size_t m_orderedCount = static_cast<std::size_t>(-1);
};

// The rows of a stretch of CSV text, from `begin` to `end`, cut into pieces
// that end where a row ends as `cut` says (see RunInOrder); each piece is
// checked to be UTF-8 first when `checkUtf8`, or decoded into UTF-8 by
// `singleByte` when given. A piece longer than `longPiece` is written in its
// turn straight into the document, alone in memory (see RunInOrder).
struct RowPieces {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::function<bool(WorkPart&, ByteBuffer&)> cut;
    bool checkUtf8 = false;
    const SingleByteDecoder* singleByte = nullptr;
    std::size_t longPiece = static_cast<std::size_t>(-1);
};

enum class RowsOutcome { Written, Stopped, CutFailed, NotUtf8, OutOfMemory };

// How the rows are read and written: keyed by `header` (arrays when it is
// empty), split at `separator`, shaped as `shape` says. `header` must
// outlive the writing.
struct RowFormat {
    const ColumnNames& header;
    char separator;
    RowShape shape;
};

// Writes the rows of `pieces` as elements of the open array of `writer`,
// which is `depth` levels deep, as `format` says, and adds what they were
// to `count` (the rows before them). Pieces are laid out on up to `threads`
// threads, and written in order. `progress(done)` hears on the calling thread how far the rows are
// written and returns false to stop (Stopped). A failed write to `writer`
// ends the work early but counts as Written: the writer keeps the failure
// for its owner to report. Memory that runs out ends the work, never throws.
RowsOutcome WriteRows(JsonWriter& writer, std::size_t depth, const RowFormat& format, const RowPieces& pieces,
                      unsigned threads, const std::function<bool(std::size_t)>& progress, RowCount& count);

#endif
