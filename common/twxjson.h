#ifndef ROWSMITH_TWXJSON_H
#define ROWSMITH_TWXJSON_H

#include "jsonwriter.h"

#include <wx/filename.h>

#include <functional>

// Writing JSON files. Static functions only.
class tsJSON {
public:
    tsJSON() = delete;

    // Writes the file: the UTF-8 byte-order mark, then the document that
    // `writeDocument` streams into the writer, indented by `indent` spaces a
    // level (-1: compact), with no final line break. An existing file is
    // replaced only when everything was written; on failure it is left as it
    // was. `writeDocument` returns false when it could not give the whole
    // document (it has said why, or was asked to stop); the other failures
    // are logged here. The result is true only on success.
    static bool SaveJSONToFile(const std::function<bool(JsonWriter&)>& writeDocument, wxFileName fileName,
                               int indent);
};

#endif
