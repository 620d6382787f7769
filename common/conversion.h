#ifndef ROWSMITH_CONVERSION_H
#define ROWSMITH_CONVERSION_H

#include "dialect.h"
#include "progress.h"

#include <wx/string.h>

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
    // The output starts with the UTF-8 byte-order mark (never in JSON Lines).
    bool byteOrderMark = true;
};

enum class ConversionResult { Converted, Failed, Stopped };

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
    // logged.
    static ConversionResult ConvertFile(const wxString& inputPath, const wxString& outputPath,
                                        const ConversionOptions& options, const ProgressCallback& progress = {});
};

#endif
