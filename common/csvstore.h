#ifndef ROWSMITH_CSVSTORE_H
#define ROWSMITH_CSVSTORE_H

#include "columnnames.h"
#include "platform.h"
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

// One loaded CSV file, ready to be written as JSON: its text, the column
// names taken from its first line (when asked to), and where its rows can be
// cut into pieces.
//
// Loading reads the file once, front to back: it decides the encoding,
// takes the header line, and cuts the data rows into pieces of about a
// megabyte that end where a row ends. UTF-8 text in a regular file stays
// there and is read piece by piece into buffers that are used again; only
// UTF-16, UTF-32 and single-byte text is decoded into memory, whole. Saving
// reads, splits, types and lays out the pieces on worker threads and writes
// them in file order. The costs: each byte of the input is read twice (once
// to load, once to convert); memory holds one piece and its layout a thread
// (a few times the piece's size) and the member layout of the widest row,
// so a UTF-8 file of any size converts in bounded memory.
class CSVStore {
public:
    // Clears the store and loads the file; true when at least one data row
    // was found. Failures are logged; a failed load leaves the store empty.
    // False without a message when `progress` asked to stop.
    bool LoadCSVFile(wxString path, bool firstLineIsHeader, const ProgressCallback& progress = {});
    // The same for the bytes of a whole file held in memory.
    bool ParseCSV(std::string bytes, bool firstLineIsHeader, const ProgressCallback& progress = {});
    void Clear();

    // Writes the rows as a JSON file: arrays of values, or objects keyed by
    // column name when there are column names; wrapped in an object under
    // `arrayName` unless it is empty; indented by `indent` spaces a level, or
    // compact when it is -1. The file is named as `naming` says (an existing
    // one replaced only when all was written, by default) and `savedAs`, when
    // given, receives its path. False (logged) when the file was not written
    // completely; false without a message when nothing is loaded or
    // `progress` asked to stop.
    bool SaveAsJSONFile(wxString path, wxString arrayName, int indent, const ProgressCallback& progress = {},
                        OutputNaming naming = OutputNaming::Replace, wxString* savedAs = nullptr) const;
    // Streams the document of SaveAsJSONFile into `writer`; false (logged)
    // when memory ran out, without a message when `progress` asked to stop.
    bool WriteJSON(JsonWriter& writer, const wxString& arrayName, const ProgressCallback& progress = {}) const;

    bool IsLoaded() const { return m_loaded; }
    const ColumnNames& Header() const { return m_header; }
    // The UTF-8 text of the data rows, as RowSplitter reads it, when it is
    // held in memory: not for a regular file in UTF-8, which is read as it
    // is needed.
    std::string_view DataRows() const { return m_textInFile ? std::string_view() : m_text.substr(m_dataStart); }

    // How the work is cut up; for tests, which want small pieces and a
    // given number of threads. By default a few MB a piece, and the threads
    // of ConversionThreads().
    void SetPieceBytes(std::size_t bytes) { m_pieceBytes = bytes; }
    void SetThreads(unsigned threads) { m_threads = threads; }

private:
    enum class Step { Done, Failed, Stopped };
    Step LoadFile(bool firstLineIsHeader, const ProgressCallback& progress);
    Step Load(std::string_view bytes, bool firstLineIsHeader, const ProgressCallback& progress);
    // Once the bytes given to ParseCSV or read whole are decoded.
    void DropOwnedBytes();
    Step TakeText(std::string_view text, bool firstLineIsHeader, bool validate, const ProgressCallback& progress,
                  std::size_t& invalidAt);
    Step TakeText(bool firstLineIsHeader, bool validate, const ProgressCallback& progress, std::size_t& invalidAt);
    Step Finish(Step step, bool firstLineIsHeader);
    // The text from `begin` on, `size` bytes of it or up to its end: a view
    // of the text in memory (then to its end), or read from the file into
    // `buffer`. False when the file could not be read.
    bool ReadText(std::size_t begin, std::size_t size, std::string& buffer, std::string_view& text) const;
    // The text from its start on at least to the end of its first line,
    // `lineEnd`, and past a line end that follows it.
    bool ReadFirstLine(std::string& buffer, std::string_view& text, std::size_t& lineEnd) const;
    // The piece of rows that starts at `begin` (see PieceEnd).
    bool CutPiece(std::size_t begin, std::string& buffer, std::string_view& piece) const;
    // The text of piece `index`, once the pieces are cut.
    bool ReadPiece(std::size_t index, std::string& buffer, std::string_view& piece) const;
    bool WriteRows(JsonWriter& writer, std::size_t depth, const ProgressCallback& progress) const;

    platform::InputFile m_input;
    wxString m_path;
    std::string m_owned;   // the bytes given to ParseCSV, or a file's bytes to decode
    std::string m_decoded; // text that had to be decoded into UTF-8
    // The text is held in memory, or is the file's bytes from an offset on,
    // read as it is needed.
    std::string_view m_text;
    bool m_textInFile = false;
    std::uint64_t m_textOffset = 0;
    std::size_t m_textSize = 0;
    std::size_t m_dataStart = 0;
    std::vector<std::size_t> m_pieceEnds;
    bool m_hasRow = false;
    ColumnNames m_header;
    bool m_loaded = false;
    std::size_t m_pieceBytes = 1 << 20;
    unsigned m_threads = 0;
};

#endif
