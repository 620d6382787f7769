#include "textpieces.h"

#include "orderedwork.h"
#include "rowsplitter.h"
#include "textdecode.h"

#include <algorithm>

void TextPieces::InMemory(std::string_view text, std::uint64_t offset)
{
    m_input = nullptr;
    m_text = text;
    m_offset = offset;
    m_size = text.size();
}

void TextPieces::InFile(const platform::InputFile& input, std::uint64_t offset, std::size_t size)
{
    m_input = &input;
    m_text = {};
    m_offset = offset;
    m_size = size;
}

bool TextPieces::Read(std::size_t begin, std::size_t size, ByteBuffer& buffer, std::string_view& text) const
{
    buffer.Clear();
    return ReadOn(begin, size, buffer, text);
}

bool TextPieces::ReadOn(std::size_t begin, std::size_t size, ByteBuffer& buffer, std::string_view& text) const
{
    if (!m_input) {
        text = m_text.substr(begin);
        return true;
    }
    const std::size_t held = buffer.View().size();
    const std::size_t wanted = std::min(size, m_size - begin);
    if (wanted > held) {
        buffer.Reserve(wanted - held);
        if (!m_input->ReadAt(m_offset + begin + held, buffer.Free(), wanted - held)) return false;
        buffer.Commit(wanted - held);
    }
    text = buffer.View().substr(0, wanted);
    return true;
}

bool TextPieces::ReadFirstLine(ByteBuffer& buffer, std::string_view& text, std::size_t& lineEnd) const
{
    buffer.Clear();
    // No line ends before `lineEnd`: each read on is searched from there.
    lineEnd = 0;
    for (std::size_t size = m_pieceBytes / 16 + 64;; size *= 2) {
        if (!ReadOn(0, size, buffer, text)) return false;
        lineEnd += LineEnd(text.substr(lineEnd));
        // A CR at the end of what was read may be the first half of a CR LF pair.
        if (lineEnd + 1 < text.size() || text.size() == m_size) return true;
    }
}

bool TextPieces::HasRowFrom(std::size_t begin, ByteBuffer& buffer) const
{
    const std::size_t block = 1 << 16;
    for (; begin < m_size; begin += block) {
        std::string_view text;
        if (!Read(begin, block, buffer, text)) return false;
        if (HasRow(text.substr(0, block), 0)) return true;
    }
    return false;
}

bool TextPieces::Cut(WorkPart& part, ByteBuffer& buffer, std::size_t end) const
{
    // Rows are rarely longer than a sixty-fourth of a piece, so a piece is
    // mostly read at once; a longer row is read on, as far again each time.
    buffer.Clear();
    PieceEndSearch search(m_pieceBytes);
    for (std::size_t size = m_pieceBytes + m_pieceBytes / 64 + 64;; size *= 2) {
        std::string_view text;
        if (!ReadOn(part.begin, std::min(size, end - part.begin), buffer, text)) return false;
        text = text.substr(0, end - part.begin);
        const std::size_t pieceEnd = search.In(text);
        // An end at the end of what was read may not be a row's end.
        if (pieceEnd < text.size() || part.begin + text.size() == end) {
            part.input = text.substr(0, pieceEnd);
            part.end = part.begin + pieceEnd;
            return true;
        }
    }
}

bool TextPieces::FindRowsEnd(std::size_t begin, std::size_t rows, char separator, std::size_t& end) const
{
    ByteBuffer buffer;
    for (std::size_t size = m_pieceBytes / 16 + 64;; size *= 2) {
        std::string_view text;
        if (!ReadOn(begin, size, buffer, text)) return false;
        const std::size_t rowsEnd = RowsEnd(text, separator, rows);
        // Rows that end where what was read ends may go on past it.
        if (rowsEnd < text.size() || begin + text.size() == m_size) {
            end = begin + rowsEnd;
            return true;
        }
    }
}

std::size_t TextPieces::FirstInvalidUtf8(std::size_t begin) const
{
    std::size_t invalidAt = m_size;
    return CheckUtf8(begin, invalidAt) == Utf8Check::Invalid ? invalidAt : m_size;
}

TextPieces::Utf8Check TextPieces::CheckUtf8(std::size_t begin, std::size_t& invalidAt,
                                            const std::function<bool(std::size_t done)>& keepGoing) const
{
    // Large blocks: the check runs at the speed of the reads.
    const std::size_t block = std::max<std::size_t>(m_pieceBytes * 16, 64);
    ByteBuffer buffer;
    while (begin < m_size) {
        std::string_view text;
        if (!Read(begin, block, buffer, text)) return Utf8Check::ReadFailed;
        text = text.substr(0, block);
        const std::size_t invalid = FindInvalidUtf8(text.data(), text.size());
        const bool last = begin + text.size() == m_size;
        // A character cut by the block's end is checked whole with the next block.
        if (invalid < text.size() && (last || invalid + 4 <= text.size())) {
            invalidAt = begin + invalid;
            return Utf8Check::Invalid;
        }
        begin += invalid;
        if (keepGoing && !keepGoing(begin)) return Utf8Check::Stopped;
    }
    return Utf8Check::Valid;
}
