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
    // was. Failures are logged here; the result is true only on success.
    static bool SaveJSONToFile(const std::function<void(JsonWriter&)>& writeDocument, wxFileName fileName,
                               int indent);
};

#endif
