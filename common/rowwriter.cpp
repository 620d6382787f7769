#include "rowwriter.h"

#include "fieldwriter.h"
#include "textdecode.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Eight bytes of a name from `offset` on as one number, zeros past its end:
// numbers that differ compare as the names do.
std::uint64_t KeyAt(std::string_view name, std::size_t offset)
{
    if (name.size() >= offset + 8) {
        std::uint64_t word;
        std::memcpy(&word, name.data() + offset, 8);
        return __builtin_bswap64(word);
    }
    std::uint64_t key = 0;
    for (std::size_t i = offset; i < offset + 8; ++i)
        key = key << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    return key;
}

// A name to sort by its first sixteen bytes, which decide most comparisons
// of a wide header without comparing the whole names.
struct SortKey {
    std::uint64_t first;
    std::uint64_t second;
    std::uint32_t index;
};

// From how many names a sort on two threads pays for starting one.
constexpr std::size_t kSortedOnTwoThreads = std::size_t{1} << 14;

// Sorts `keys` by `less`: when there are many and `threads` is above 1, its
// halves side by side on this thread and another, then merged: every
// thread of the conversion waits for a wide header's sort.
template <typename Less>
void SortKeys(LargeVector<SortKey>& keys, unsigned threads, const Less& less)
{
    // A merge sort: on names numbered in a row (c0 to c99999, positions
    // past the header) the quicksort's pivots went wrong until it fell back
    // to a heap sort. It needs no memory it cannot do without, so it never
    // throws, and nothing can between the other thread's start and its end.
    if (threads < 2 || keys.size() < kSortedOnTwoThreads) {
        std::stable_sort(keys.begin(), keys.end(), less);
        return;
    }
    LargeVector<SortKey> merged(keys.size());
    const auto half = keys.begin() + static_cast<std::ptrdiff_t>(keys.size() / 2);
    std::thread other;
    try {
        other = std::thread([&] { std::stable_sort(half, keys.end(), less); });
    } catch (const std::system_error&) {
        std::stable_sort(keys.begin(), keys.end(), less);
        return;
    }
    std::stable_sort(keys.begin(), half, less);
    other.join();
    std::merge(keys.begin(), half, half, keys.end(), merged.begin(), less);
    keys.swap(merged);
}

// The positions of `names` in the byte order of the names.
void SortByName(const ColumnNames& names, LargeVector<std::uint32_t>& order, unsigned threads)
{
    LargeVector<SortKey> keys(names.Size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = {KeyAt(names[i], 0), KeyAt(names[i], 8), static_cast<std::uint32_t>(i)};
    // The names are distinct, so any sort gives the one order.
    SortKeys(keys, threads, [&](const SortKey& a, const SortKey& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second != b.second) return a.second < b.second;
        return names[a.index] < names[b.index];
    });
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
}

} // namespace

MemberLayout::MemberLayout(const ColumnNames& names, int indent, std::size_t depth, bool keepOrder,
                           unsigned threads)
    : m_names(names), m_keys(indent, depth)
{
    const std::size_t width = names.Size();
    LargeVector<std::uint32_t> fields(width);
    if (keepOrder) {
        for (std::size_t i = 0; i < width; ++i) fields[i] = static_cast<std::uint32_t>(i);
    } else {
        SortByName(names, fields, threads);
    }
    m_order.resize(width);
    m_rank.resize(width);
    for (std::size_t i = 0; i < width; ++i) {
        m_order[i] = {fields[i], static_cast<std::uint32_t>(i)};
        m_rank[fields[i]] = static_cast<std::uint32_t>(i);
    }
    m_keys.Add(width, [&](std::size_t i) { return names[fields[i]]; });
}

const LargeVector<Member>& MemberLayout::Order(std::size_t count, LargeVector<Member>& scratch) const
{
    if (count == Width()) return m_order;
    scratch.clear();
    if (count < Width() / 16) {
        // A row much shorter than the widest one sorts its own few positions.
        for (std::uint32_t f = 0; f < count; ++f) scratch.push_back({f, m_rank[f]});
        std::sort(scratch.begin(), scratch.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    } else {
        for (const Member& member : m_order)
            if (member.field < count) scratch.push_back(member);
    }
    return scratch;
}

MemberLayouts::MemberLayouts(const ColumnNames& header, int indent, std::size_t depth, bool keepOrder,
                             unsigned threads)
    : m_indent(indent), m_depth(depth), m_keepOrder(keepOrder), m_threads(threads)
{
    m_layouts.push_back(std::make_unique<MemberLayout>(header, indent, depth, keepOrder, threads));
    m_header = m_layouts.front().get();
}

const MemberLayout& MemberLayouts::AtLeast(std::size_t width)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const MemberLayout& widest = *m_layouts.back();
    if (widest.Width() >= width) return widest;
    m_names.push_back(std::make_unique<ColumnNames>(widest.Names().WidenedTo(std::max(width, 2 * widest.Width()))));
    m_layouts.push_back(std::make_unique<MemberLayout>(*m_names.back(), m_indent, m_depth, m_keepOrder, m_threads));
    return *m_layouts.back();
}

PieceWriter::PieceWriter(MemberLayouts* layouts, char separator, const RowShape& shape)
    : m_layouts(layouts), m_layout(layouts ? &layouts->Header() : nullptr),
      m_headerWidth(layouts ? layouts->Header().Width() : 0), m_separator(separator),
      m_write(Chosen(shape))
{
}

template <Typing typing>
PieceWriter::WriteFunction PieceWriter::ChosenFor(bool emptyAsNull)
{
    return emptyAsNull ? &PieceWriter::WriteAs<typing, true> : &PieceWriter::WriteAs<typing, false>;
}

PieceWriter::WriteFunction PieceWriter::Chosen(const RowShape& shape)
{
    switch (shape.typing) {
    case Typing::Exact:
        return ChosenFor<Typing::Exact>(shape.emptyAsNull);
    case Typing::Text:
        return ChosenFor<Typing::Text>(shape.emptyAsNull);
    case Typing::Standard:
        break;
    }
    return ChosenFor<Typing::Standard>(shape.emptyAsNull);
}

template <Typing typing, bool emptyAsNull>
void PieceWriter::WriteAs(JsonWriter& writer, std::string_view piece, RowCount& rowCount)
{
    RowSplitter rows(piece, m_separator);
    while (rows.Next(m_row)) {
        const std::size_t count = m_row.FieldCount();
        rowCount.Row(count, m_row.lineEndsBefore + 1, m_headerWidth);
        if (!m_layout) {
            writer.BeginArray();
            for (std::size_t f = 0; f < count; ++f)
                WriteField<typing, emptyAsNull>(writer, m_row.Field(f), IsOpenAtEnd(f));
            writer.EndArray();
            continue;
        }
        if (count > m_layout->Width()) m_layout = &m_layouts->AtLeast(count);
        if (count != m_orderedCount) {
            m_rowOrder = &m_layout->Order(count, m_order);
            m_orderedCount = count;
        }
        const MemberKeys& keys = m_layout->Keys();
        writer.BeginObject(keys);
        for (const Member member : *m_rowOrder) {
            writer.MemberKey(keys, member.key);
            WriteField<typing, emptyAsNull>(writer, m_row.Field(member.field), IsOpenAtEnd(member.field));
        }
        writer.EndObject(keys);
    }
    rowCount.lineEnds = rows.LineEnds();
}

RowsOutcome WriteRows(JsonWriter& writer, std::size_t depth, const RowFormat& format, const RowPieces& pieces,
                      unsigned threads, const std::function<bool(std::size_t)>& progress, RowCount& count)
{
    const int indent = writer.Indent();
    std::unique_ptr<MemberLayouts> layouts;
    try {
        if (!format.header.Empty())
            layouts =
                std::make_unique<MemberLayouts>(format.header, indent, depth + 1, format.shape.keepOrder, threads);
    } catch (const std::bad_alloc&) {
        return RowsOutcome::OutOfMemory;
    }
    std::atomic<bool> cutFailed{false};
    bool stopAsked = false;
    const auto cut = [&](WorkPart& part, ByteBuffer& buffer) {
        if (pieces.cut(part, buffer)) return true;
        cutFailed = true;
        return false;
    };
    // The piece's text in UTF-8, decoded into `scratch` when it is single-byte
    // text; false when it should be UTF-8 and is not.
    const auto utf8Text = [&](const WorkPart& part, ByteBuffer& scratch, std::string_view& text) {
        if (pieces.singleByte) {
            text = pieces.singleByte->Decode(part.input, scratch);
            return true;
        }
        text = part.input;
        return !pieces.checkUtf8 || FindInvalidUtf8(text.data(), text.size()) == text.size();
    };
    const auto goOn = [&](std::size_t done) {
        if (writer.Failed()) return false;
        stopAsked = !progress(done);
        return !stopAsked;
    };
    // What each piece in flight keeps, by its slot: its writer, which keeps
    // its row's storage from piece to piece, and its count until it is
    // handed on. Each on cache lines of its own: the workers write them at
    // every row, and slots that shared a line would pass it to and fro.
    struct alignas(64) PieceSlot {
        PieceSlot(MemberLayouts* layouts, char separator, const RowShape& shape) : writer(layouts, separator, shape) {}
        PieceWriter writer;
        RowCount count;
    };
    std::vector<PieceSlot> slots;
    try {
        slots.reserve(PartsInFlight(threads));
        for (unsigned slot = 0; slot < PartsInFlight(threads); ++slot)
            slots.emplace_back(layouts.get(), format.separator, format.shape);
        // Joining the counts in order then needs no memory.
        count.shortRows.firstLines.reserve(RaggedRows::kLinesKept);
        count.longRows.firstLines.reserve(RaggedRows::kLinesKept);
    } catch (const std::bad_alloc&) {
        return RowsOutcome::OutOfMemory;
    }
    const OrderedWorkResult result = RunInOrder(
        pieces.begin, pieces.end, threads, cut,
        [&](const WorkPart& part, ByteBuffer& scratch, ByteBuffer& laidOut) {
            std::string_view text;
            if (!utf8Text(part, scratch, text)) return false;
            JsonWriter pieceWriter(laidOut, indent);
            pieceWriter.ContinueInside(depth);
            PieceSlot& slot = slots[part.slot];
            slot.writer.Write(pieceWriter, text, slot.count);
            pieceWriter.Finish();
            return true;
        },
        [&](const WorkPart& part, const ByteBuffer& laidOut) {
            writer.AppendElements(laidOut.View());
            count.Append(slots[part.slot].count);
        },
        goOn,
        [&](const WorkPart& part, ByteBuffer& scratch) {
            std::string_view text;
            if (!utf8Text(part, scratch, text)) return false;
            PieceSlot& slot = slots[part.slot];
            slot.writer.Write(writer, text, slot.count);
            count.Append(slot.count);
            return true;
        },
        pieces.longPiece);
    switch (result) {
    case OrderedWorkResult::Done:
        return RowsOutcome::Written;
    case OrderedWorkResult::Stopped:
        return stopAsked ? RowsOutcome::Stopped : RowsOutcome::Written;
    case OrderedWorkResult::Failed:
        return cutFailed ? RowsOutcome::CutFailed : RowsOutcome::NotUtf8;
    case OrderedWorkResult::OutOfMemory:
        break;
    }
    return RowsOutcome::OutOfMemory;
}
