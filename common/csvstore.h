#ifndef ROWSMITH_CSVSTORE_H
#define ROWSMITH_CSVSTORE_H

#include "columnnames.h"
#include "fieldwriter.h"
#include "platform.h"
#include "textdecode.h"
#include "twxjson.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class JsonWriter;

// Told during a conversion how many bytes of the input are done and how
// many there are in all; returns false to stop the conversion.
using ProgressCallback = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// How a CSV file is read, beyond the comma-separated text decoded by its
// byte-order mark.
struct CsvDialect {
    // A tab or ASCII punctuation other than the double quote (IsSeparator),
    // or kDetectSeparator: detected from the first 64 KB (DetectSeparator).
    char separator = ',';
    // An encoding name (FindEncoding) that applies whatever the first bytes
    // are; empty: by the byte-order mark, else UTF-8, else the single-byte
    // fallback.
    std::string encoding;
};

// One loaded CSV file, ready to be written as JSON: its text and the column
// names taken from its first line (when asked to).
//
// Loading decides the encoding, takes the header line and checks that a
// data row follows. UTF-8 text in a regular file stays there: saving reads
// it in pieces of about a megabyte that end where a row ends, into buffers
// that are used again, and checks, splits, types and lays out the pieces on
// worker threads, writing them in file order. Each byte is read once, and
// memory holds one piece and its layout a thread (a few times the piece's
// size) and the member layout of the widest row, so such a file of any size
// converts in bounded memory. Whether the text is UTF-8 is decided for the
// whole file, so a piece that is not makes the save start again with the
// whole file decoded as single-byte text; that costs the part written
// before. Other text (UTF-16, UTF-32, single-byte, and all that is not a
// regular file) is held in memory whole, decoded and checked when loaded.
class CSVStore {
public:
    // Clears the store and loads the file, read as `dialect` says; true when
    // at least one data row was found. Failures are logged (an unknown
    // encoding too); a failed load leaves the store empty.
    bool LoadCSVFile(wxString path, bool firstLineIsHeader, const CsvDialect& dialect = {});
    // The same for the bytes of a whole file held in memory.
    bool ParseCSV(std::string bytes, bool firstLineIsHeader, const CsvDialect& dialect = {});
    void Clear();

    // Writes the rows as a JSON file: arrays of values, or objects keyed by
    // column name when there are column names; wrapped in an object under
    // `arrayName` unless it is empty; indented by `indent` spaces a level, or
    // compact when it is -1; or as JSON Lines when it is kJsonLines, where
    // `arrayName` does not apply. The file is named as `naming` says (an existing
    // one replaced only when all was written, by default) and `savedAs`, when
    // given, receives its path. False (logged) when the file was not written
    // completely; false without a message when nothing is loaded or
    // `progress` asked to stop. A UTF-8 file found not to be UTF-8 part way
    // is written again from the start, decoded as such a file is.
    bool SaveAsJSONFile(wxString path, wxString arrayName, int indent, const ProgressCallback& progress = {},
                        OutputNaming naming = OutputNaming::Replace, wxString* savedAs = nullptr);
    // Whether the last SaveAsJSONFile failed because the input could not be
    // read as it was loaded: a read error (the file cut short meanwhile), or
    // text marked as UTF-8 that is not.
    bool InputFailed() const { return m_inputFailed; }
    // Streams the document of SaveAsJSONFile into `writer`; false (logged)
    // when memory ran out or the file could not be read, without a message
    // when `progress` asked to stop or when a file turned out not to be UTF-8.
    bool WriteJSON(JsonWriter& writer, const wxString& arrayName, const ProgressCallback& progress = {}) const;

    // How the rows are written from now on; kept across loads.
    void SetRowShape(const RowShape& shape) { m_shape = shape; }

    bool IsLoaded() const { return m_loaded; }
    // The separator of the loaded text, detected when asked to.
    char Separator() const { return m_separator; }
    const ColumnNames& Header() const { return m_header; }
    // The UTF-8 text of the data rows, as RowSplitter reads it, when it is
    // held in memory: not for a regular file in UTF-8, which is read as it
    // is needed.
    std::string_view DataRows() const { return m_textInFile ? std::string_view() : m_text.substr(m_dataStart); }

    // How the work is cut up; for tests, which want small pieces and a
    // given number of threads. By default a megabyte a piece, and the threads
    // of ConversionThreads().
    void SetPieceBytes(std::size_t bytes) { m_pieceBytes = bytes; }
    void SetThreads(unsigned threads) { m_threads = threads; }

private:
    enum class Outcome { Written, Failed, ReadFailed, NotUtf8 };

    bool TakeDialect(const CsvDialect& dialect);
    bool Forced() const { return !m_dialect.encoding.empty(); }
    // The encoding of a text that starts with `bytes`: the one the user
    // named, else the one its byte-order mark names (UTF-8 without one).
    NamedEncoding EncodingOf(std::string_view bytes) const;
    // Whether UTF-8 text that is not valid is an error, not a sign of
    // another encoding: the user named UTF-8, or the text starts with the
    // mark of UTF-8 (`markSize` bytes of it). Guessing another encoding would
    // garble such a text.
    bool PromisesUtf8(std::size_t markSize) const { return Forced() || markSize != 0; }
    bool LoadFile();
    bool LoadWholeFile();
    bool Load(std::string_view bytes);
    // Once the bytes given to ParseCSV or read whole are decoded.
    void DropOwnedBytes();
    // Takes `text` as the text in memory: finds where its data rows start
    // and checks that it is UTF-8 when `validate` (else `invalidAt` tells
    // where it is not).
    bool TakeText(std::string_view text, bool validate, std::size_t& invalidAt);
    // Finds where the data rows start, checking the header line.
    bool TakeText(bool validateHeader, std::size_t& invalidAt);
    bool Finish();
    bool HasDataRow(std::string& buffer) const;
    // The text from `begin` on, `size` bytes of it or up to its end: a view
    // of the text in memory (then to its end), or read from the file into
    // `buffer`. False when the file could not be read.
    bool ReadText(std::size_t begin, std::size_t size, std::string& buffer, std::string_view& text) const;
    // The text from its start on at least to the end of its first line,
    // `lineEnd`, and past a line end that follows it.
    bool ReadFirstLine(std::string& buffer, std::string_view& text, std::size_t& lineEnd) const;
    // The piece of rows that starts at `begin` (see PieceEnd).
    bool CutPiece(std::size_t begin, std::string& buffer, std::string_view& piece) const;
    std::size_t FirstInvalidUtf8() const;
    bool TakeTextThatIsNotUtf8();
    Outcome WriteDocument(JsonWriter& writer, const wxString& arrayName, const ProgressCallback& progress) const;
    Outcome WriteRows(JsonWriter& writer, std::size_t depth, const ProgressCallback& progress) const;

    CsvDialect m_dialect;
    NamedEncoding m_encoding; // when Forced()
    char m_separator = ',';
    RowShape m_shape;
    platform::InputFile m_input;
    wxString m_path;
    bool m_firstLineIsHeader = false;
    std::string m_owned;   // the bytes given to ParseCSV, or a file's bytes to decode
    std::string m_decoded; // text that had to be decoded into UTF-8
    // The text is held in memory, or is the file's bytes from an offset on
    // (past a byte-order mark), read as it is needed and checked to be UTF-8
    // as it is converted.
    std::string_view m_text;
    bool m_textInFile = false;
    std::uint64_t m_textOffset = 0;
    std::size_t m_textSize = 0;
    bool m_unchecked = false;
    std::size_t m_dataStart = 0;
    ColumnNames m_header;
    bool m_loaded = false;
    bool m_inputFailed = false;
    std::size_t m_pieceBytes = 1 << 20;
    unsigned m_threads = 0;
};

#endif
