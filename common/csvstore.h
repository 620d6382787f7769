#ifndef ROWSMITH_CSVSTORE_H
#define ROWSMITH_CSVSTORE_H

#include "columnnames.h"
#include "dialect.h"
#include "platform.h"
#include "progress.h"
#include "rowcount.h"
#include "rowwriter.h"
#include "textdecode.h"
#include "textpieces.h"
#include "twxjson.h"

#include <wx/string.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// One loaded CSV file: where its text is, in which encoding, its header,
// and the pieces it is cut into (textpieces.h) when it is saved as JSON
// (jsonsave.h; each row becomes JSON as rowwriter.h says).
//
// Loading decides the encoding, takes the header line and checks that a
// data row follows. UTF-8 and single-byte text stays in the file (for an
// input that is not a regular file, the copy that platform::InputFile
// makes): saving reads it in pieces of about 256 KB that end where a row
// ends, into buffers that are used again, and checks (UTF-8) or decodes
// (single-byte), splits, types and lays out the pieces on worker threads,
// writing them in file order. Pieces are cut on the file's own bytes: line
// ends, quotes and separators are ASCII, the same bytes in every
// single-byte encoding. Each byte is read once, and memory holds one piece
// and its layout a thread (a few times the piece's size), the member layout
// of the widest row, and a row longer than a piece once, whatever the
// threads; so such a file of any size converts in bounded memory. Whether
// the text is UTF-8 is decided for the whole file, so a piece that is not
// makes the save start again from the start with the file read as
// single-byte text; that costs the part written before. Other text (UTF-16,
// UTF-32, encodings of the system's converter that are not single-byte) is
// held in memory whole, decoded and checked when loaded.

// What became of a load.
enum class LoadResult {
    // At least one data row was found.
    Loaded,
    // Logged, and the store is empty.
    Failed,
    // `progress` asked to stop while the input was copied or waited for;
    // nothing is logged and the store is empty.
    Stopped,
};

// A row count that stands for all the rows.
constexpr std::size_t kAllRows = std::numeric_limits<std::size_t>::max();

// The data rows of a loaded file as a save reads them (jsonsave.h): cut into
// pieces as they are read, checked or decoded into UTF-8, split and shaped
// as `format` says, on `threads` threads.
struct StoredRows {
    RowPieces pieces;
    RowFormat format;
    // The line ends before the first data row (the header line's): the
    // rows' lines are counted on from them.
    std::uint64_t lineEnds;
    unsigned threads;
};

class CSVStore {
public:
    // Clears the store and loads the file, read as `dialect` says. Failures
    // are logged (an unknown encoding too). `progress`, when given, is asked
    // (with 0 done of 0) whether to go on while an input that is not a
    // regular file is waited for and copied (see platform::InputFile).
    LoadResult LoadCSVFile(wxString path, bool firstLineIsHeader, const CsvDialect& dialect = {},
                           const ProgressCallback& progress = {});
    // The same for the bytes of a whole file held in memory.
    bool ParseCSV(std::string bytes, bool firstLineIsHeader, const CsvDialect& dialect = {});
    void Clear();

    // Saves the rows as SaveJSONFile does (jsonsave.h, where this is
    // defined); true when written.
    bool SaveAsJSONFile(wxString path, wxString arrayName, int indent, const ProgressCallback& progress = {},
                        OutputNaming naming = OutputNaming::Replace, wxString* savedAs = nullptr);

    // How the rows are written from now on; kept across loads.
    void SetRowShape(const RowShape& shape) { m_shape = shape; }

    bool IsLoaded() const { return m_loaded; }
    // The separator of the loaded text, detected when asked to, and how it
    // was come to.
    const SeparatorChoice& Separator() const { return m_separator; }
    const ColumnNames& Header() const { return m_header; }
    // How the text was decoded, and the name of its encoding ("UTF-8",
    // "UTF-16LE", "Windows-1252", or the name the dialect gave); a save may
    // still find a UTF-8 file to be single-byte text.
    Decoding TextDecoding() const { return m_decoding; }
    const std::string& EncodingName() const { return m_encodingName; }
    // The size of the input, as loaded.
    std::uint64_t InputBytes() const { return m_inputBytes; }
    // The UTF-8 text of the data rows, as RowSplitter reads it, when it is
    // held in memory. Empty for text left in a regular file, which is read
    // piece by piece as it is converted.
    std::string DataRows() const;

    // How the work is cut up: by default 256 KB a piece (tests want smaller
    // ones).
    void SetPieceBytes(std::size_t bytes) { m_pieces.SetPieceBytes(bytes); }
    // The threads to convert on; 0 (the default): ConversionThreads(). Kept across loads.
    void SetThreads(unsigned threads) { m_threads = threads; }

    // What a save reads: the first `rowLimit` data rows (kAllRows: all of
    // them); none when the file could not be read to find where they end.
    std::optional<StoredRows> RowsToSave(std::size_t rowLimit) const;
    // Decides now, for the whole file, how its text is decoded, as a save of
    // all its rows would: text in the file taken as UTF-8 is checked to its
    // end and, when it is not, taken again as RetakeTextThatIsNotUtf8 says.
    // For a save of the first rows only, which would read no further than
    // them. `progress` hears how far the check is and may stop it (not
    // logged); Failed (logged) leaves the store not loaded.
    LoadResult SettleEncoding(const ProgressCallback& progress = {});
    // A save found the text in the file not to be UTF-8: the encoding is
    // decided again for the whole file, as single-byte text, or an error
    // where UTF-8 was promised. False (logged) when the rows cannot be
    // saved again; the store is then not loaded.
    bool RetakeTextThatIsNotUtf8();
    // Logs that the input could not be read as it was loaded.
    void ReadErrorMessage() const;

private:
    bool TakeDialect(const CsvDialect& dialect);
    bool Forced() const { return !m_dialect.encoding.empty(); }
    // The encoding of a text that starts with `bytes`: the one the user
    // named, else the one its byte-order mark names (UTF-8 without one).
    NamedEncoding EncodingOf(std::string_view bytes) const;
    // Whether UTF-8 text that is not valid is an error, not a sign of
    // another encoding: the user named UTF-8, or the text started with the
    // mark of UTF-8. Guessing another encoding would garble such a text.
    bool PromisesUtf8() const { return Forced() || m_utf8Mark; }
    bool LoadFile();
    bool LoadWholeFile();
    bool LoadBytes(std::string_view bytes);
    // The encoding decision for text taken as UTF-8 that is not, from
    // `invalidAt` on.
    bool TakeTextThatIsNotUtf8(std::size_t invalidAt);
    // The text, where it lies, is single-byte text that `table` decodes.
    bool TakeSingleByteText(const SingleByteTable& table);
    // `text` in UTF-8: itself, or decoded into `decoded` when it is single-byte.
    std::string_view Utf8Of(std::string_view text, ByteBuffer& decoded) const;
    // `offset`: where the text started in the input.
    bool TakeTextInMemory(std::string_view text, std::uint64_t offset = 0);
    // Notes how the text is decoded: in the encoding the user named, else in
    // `encoding`, which a byte-order mark named when `marked`.
    void NoteDecoding(TextEncoding encoding, bool marked);
    // Once the bytes given to ParseCSV or read whole are decoded.
    void DropOwnedBytes();
    // Finds where the data rows start; `invalidAt` receives where the
    // header line is not UTF-8, or npos.
    bool FindDataStart(std::size_t& invalidAt);
    bool Finish();
    // Whether the text's start has no NUL byte, which text never has and a
    // picture or a program has near its start; logged when it has one.
    bool StartsAsText(ByteBuffer& buffer) const;
    // Whether the start of a stream being copied, `start`, may be text: as
    // StartsAsText will find it once it is loaded. Logged when not.
    bool IsTextStart(std::string_view start) const;

    CsvDialect m_dialect;
    NamedEncoding m_encoding; // when Forced()
    SeparatorChoice m_separator;
    RowShape m_shape;
    platform::InputFile m_input;
    wxString m_path;
    bool m_firstLineIsHeader = false;
    std::string m_owned;   // the bytes given to ParseCSV, or a file's bytes to decode
    std::string m_decoded; // text that had to be decoded into UTF-8 whole
    // Decodes the text piece by piece when it is single-byte text.
    std::optional<SingleByteDecoder> m_singleByte;
    // Where the text is: in memory, or in the input file past a mark, read
    // as it is needed. Only UTF-8 text, unchecked past its header line until
    // it is converted, and single-byte text stay in the file.
    TextPieces m_pieces;
    // The text came after a UTF-8 byte-order mark, which promises UTF-8 to
    // its end.
    bool m_utf8Mark = false;
    std::size_t m_dataStart = 0;
    ColumnNames m_header;
    Decoding m_decoding = Decoding::Utf8;
    std::string m_encodingName;
    std::uint64_t m_inputBytes = 0;
    bool m_loaded = false;
    unsigned m_threads = 0;
};

#endif
