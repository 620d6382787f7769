#ifndef ROWSMITH_JSONSAVE_H
#define ROWSMITH_JSONSAVE_H

#include "csvstore.h"
#include "jsonwriter.h"
#include "progress.h"
#include "rowcount.h"
#include "twxjson.h"

#include <wx/string.h>

#include <cstddef>
#include <string>

// Saving a loaded file (csvstore.h) as JSON: the document of its rows,
// published as a file (twxjson.h), kept as text in memory, or streamed into
// a writer. The document holds the rows as arrays of values, or as objects
// keyed by column name when there are column names; wrapped in an object
// under `arrayName` unless it is empty; indented by `indent` spaces a level,
// or compact when it is -1; or as JSON Lines when it is kJsonLines, where
// `arrayName` does not apply.
//
// Whether the text is UTF-8 is decided for the whole file: when a file
// taken as UTF-8 turns out part way not to be, what was written is dropped
// and the file is published again from the start, decoded as the store then
// decides (single-byte text, or an error where UTF-8 was promised).

// What became of a save.
enum class SaveResult {
    Written,
    // `progress` asked to stop; nothing is logged.
    Stopped,
    // Nothing is loaded (not logged), or the input could not be read as it
    // was loaded (logged): a read error (the file cut short meanwhile), or
    // text marked as UTF-8 that is not.
    InputFailed,
    // The file was not written completely (logged).
    OutputFailed,
};

// What a save wrote.
struct SavedFile {
    // The path the file took, once written.
    wxString path;
    // What the rows written were.
    RowCount rows;
};

// Saves the rows of `store` as a JSON file at `path`; `saved`, when given,
// receives what was written.
SaveResult SaveJSONFile(CSVStore& store, const wxString& path, const wxString& arrayName, int indent,
                        const ProgressCallback& progress = {}, const SaveOptions& options = {},
                        SavedFile* saved = nullptr);
// The document of SaveJSONFile for the first `rows` data rows only, as text
// in memory without a byte-order mark, into `json`. Only the text those rows
// take is read, for UTF-8 text in a regular file: whether the whole file is
// UTF-8 is for CSVStore::SettleEncoding to decide first. Written, or
// InputFailed or OutputFailed (out of memory) as for SaveJSONFile.
SaveResult WriteJSONText(CSVStore& store, std::string& json, const wxString& arrayName, int indent,
                         std::size_t rows);
// Streams the document of SaveJSONFile into `writer`, once: false (logged)
// when memory ran out or the file could not be read, without a message when
// `progress` asked to stop or when a file turned out not to be UTF-8.
// `rows`, when given, receives what the rows written were.
bool WriteJSON(const CSVStore& store, JsonWriter& writer, const wxString& arrayName,
               const ProgressCallback& progress = {}, RowCount* rows = nullptr);

#endif
