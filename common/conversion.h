#ifndef ROWSMITH_CONVERSION_H
#define ROWSMITH_CONVERSION_H

#include "dialect.h"
#include "progress.h"
#include "rowcount.h"
#include "textdecode.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The options both programs hand to the conversion of a file.
struct ConversionOptions {
    bool firstLineIsHeader = true;
    // True: the output is a plain array of rows; false: an object whose one
    // member, `arrayName`, holds that array.
    bool simpleArray = true;
    wxString arrayName;
    // No indents and no line breaks; else three spaces a level.
    bool compactJSON = false;
    // After a successful save, give the output the input's last-modified time.
    bool keepDateTime = false;
    // Replace an existing output once the new one is complete. Else nothing
    // is replaced: the output takes its name, or when anything is there the
    // first free numbered name, at the moment it is complete.
    bool overwrite = false;
    // What separates the fields: a tab or one ASCII punctuation character
    // other than the double quote (see SeparatorNamed), or kDetectSeparator
    // for the one the file's first 64 KB use most consistently.
    char separator = ',';
    // The encoding the input is read in whatever its first bytes are (see
    // FindEncoding); empty: by its byte-order mark, else UTF-8, else
    // Windows-1252 (or the system's code page where the program sets it).
    wxString encoding;
    // JSON Lines: each row one compact value on a line of its own, no
    // enclosing array and no byte-order mark; `compactJSON` and the named
    // array do not apply.
    bool jsonLines = false;
    // Members of a row object in the header's order; else in byte order.
    bool keepOrder = false;
    Typing typing = Typing::Standard;
    // An empty field is null; else the empty text.
    bool emptyAsNull = false;
    // The output starts with the UTF-8 byte-order mark (never for JSON Lines).
    bool byteOrderMark = true;
    // The output is on the disk before it takes its name, and its name
    // after, so that it outlives a power cut from the moment the conversion
    // ends; else the system writes both back in its own time.
    bool sync = false;
    // The worker threads to convert with; 0: as many as ConversionThreads()
    // says (orderedwork.h).
    unsigned threads = 0;
    // Without `overwrite`, the first number a numbered name is tried from
    // (0: the name itself): a batch that took the names below it already
    // need not try them again.
    int firstNumber = 0;
};

enum class ConversionResult { Converted, Failed, Stopped };

// What the conversion of one file did, for a report to the user or a script.
struct ConversionReport {
    ConversionResult result = ConversionResult::Failed;
    // The file written: the numbered name when one was taken. Empty unless
    // converted.
    wxString outputPath;
    // Data rows written, and the members (or values) of the widest.
    std::uint64_t rows = 0;
    std::size_t columns = 0;
    RaggedRows shortRows;
    RaggedRows longRows;
    // Header names as in the file and as written, for each one renamed to be
    // unique ("a" to "a(1)").
    std::vector<std::pair<wxString, wxString>> renamedColumns;
    Decoding decoding = Decoding::Utf8;
    // The name of the encoding read: "UTF-8", "UTF-16LE", "Windows-1252", ...
    wxString encoding;
    // The separator the rows were split at, and whether it was asked for,
    // detected, or the comma detection fell back to.
    SeparatorChoice separator;
    std::uint64_t inputBytes = 0;
    double seconds = 0;
};

// What the start of a file becomes.
struct ConversionPreview {
    // Converted: `text` holds the JSON text of the rows, as it would be
    // written but for the byte-order mark; Failed: the messages a conversion
    // would log; Stopped: nothing.
    ConversionResult result = ConversionResult::Failed;
    wxString text;
};

// The conversion of one file, from its input path to its output, the same
// in both programs. What comes before it is each program's own: the check
// that input and output are not one file, and the probe for a free
// numbered name.
// Static functions only.
class tsConversion {
public:
    tsConversion() = delete;

    // Converts the CSV file `inputPath` into the JSON file `outputPath`, or
    // a numbered name beside it, as `options.overwrite` says. Each failure is
    // logged where it is found, then once with the path ("Failed to load CSV file:",
    // "Error saving JSON file:"). A date that cannot be copied is logged but
    // the file counts as converted. `progress`, when given, hears how far the
    // conversion is and may stop it: then nothing is written and nothing is
    // logged. The report says which file was written and what the
    // conversion found.
    static ConversionReport ConvertFile(const wxString& inputPath, const wxString& outputPath,
                                        const ConversionOptions& options, const ProgressCallback& progress = {});
    // The document that ConvertFile would write for the first `rows` data
    // rows of `inputPath`, made in memory: nothing is written and nothing
    // logged. The text is decoded as for a conversion, decided for the whole
    // file: a UTF-8 file is checked to its end (`progress`, when given, hears
    // how far and may stop it), then only the text of those rows is read;
    // other text is decoded whole first.
    static ConversionPreview Preview(const wxString& inputPath, const ConversionOptions& options, std::size_t rows,
                                     const ProgressCallback& progress = {});
};

#endif
