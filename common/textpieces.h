#ifndef ROWSMITH_TEXTPIECES_H
#define ROWSMITH_TEXTPIECES_H

#include "bytebuffer.h"
#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

struct WorkPart;

// Where a loaded text is, and its reading in pieces: a view of text in
// memory, or a stretch of the input file (past a byte-order mark) that is
// read as it is needed. Text in memory is only ever viewed; text in the file
// is read into buffers the callers own and use again, so these pieces keep
// no memory of their own beyond the view. Pieces end where a row ends
// outside quotes (see PieceEndSearch), on the text's own bytes. Reads grow as far
// again each time a row goes on past what was read, and read on after what a
// buffer already holds, so each byte is read once however long its row.
//
// Thread rules: the const functions may be called from any threads at once,
// each with a buffer of its own (the file is read where it lies, with no
// position of its own); InMemory, InFile and SetPieceBytes not while any
// of them runs.
class TextPieces {
public:
    // The text is `text`, which must outlive its use here; `offset`: where it
    // started in the input, for messages.
    void InMemory(std::string_view text, std::uint64_t offset = 0);
    // The text is the `size` bytes of `input` from `offset` on; `input` must
    // outlive its use here.
    void InFile(const platform::InputFile& input, std::uint64_t offset, std::size_t size);
    // About how long a piece is, in bytes; kept across texts.
    void SetPieceBytes(std::size_t bytes) { m_pieceBytes = bytes; }
    std::size_t PieceBytes() const { return m_pieceBytes; }

    bool IsInFile() const { return m_input != nullptr; }
    // Where the text starts in the input.
    std::uint64_t Offset() const { return m_offset; }
    std::size_t Size() const { return m_size; }

    // The text from `begin` on, `size` bytes of it or up to its end: a view
    // of the text in memory (then to its end), or read from the file into
    // `buffer`. False when the file could not be read.
    bool Read(std::size_t begin, std::size_t size, ByteBuffer& buffer, std::string_view& text) const;
    // The text from its start on at least to the end of its first line,
    // `lineEnd`, and past a line end that follows it.
    bool ReadFirstLine(ByteBuffer& buffer, std::string_view& text, std::size_t& lineEnd) const;
    // Whether a row starts at `begin` or after it; false too when the file
    // could not be read.
    bool HasRowFrom(std::size_t begin, ByteBuffer& buffer) const;
    // The piece of rows that starts at `part.begin` and ends at `end` at the
    // latest, read into `buffer`: its end and its input.
    bool Cut(WorkPart& part, ByteBuffer& buffer, std::size_t end) const;
    // Where the `rows` rows from `begin` on end, into `end`; false when the
    // file could not be read.
    bool FindRowsEnd(std::size_t begin, std::size_t rows, char separator, std::size_t& end) const;
    // Where the text from `begin` on is first not UTF-8; its size when it is
    // UTF-8 to its end, or when the file could not be read.
    std::size_t FirstInvalidUtf8(std::size_t begin) const;
    // How the text from `begin` on checks as UTF-8, read in large blocks
    // without regard to rows; `keepGoing`, when given, hears after each
    // block how far the check is and may stop it.
    enum class Utf8Check { Valid, Invalid, ReadFailed, Stopped };
    Utf8Check CheckUtf8(std::size_t begin, std::size_t& invalidAt,
                        const std::function<bool(std::size_t done)>& keepGoing = {}) const;

private:
    // Read, where `buffer` already holds what was read of that text: only the rest is read.
    bool ReadOn(std::size_t begin, std::size_t size, ByteBuffer& buffer, std::string_view& text) const;

    const platform::InputFile* m_input = nullptr; // null: the text is m_text
    std::string_view m_text;
    std::uint64_t m_offset = 0;
    std::size_t m_size = 0;
    // Small enough that the buffers the pieces are laid out in are used again
    // and again even in a file of a few megabytes, instead of each page of
    // the output being faulted in afresh.
    std::size_t m_pieceBytes = std::size_t{1} << 18;
};

#endif
