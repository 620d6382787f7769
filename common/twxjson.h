#ifndef ROWSMITH_TWXJSON_H
#define ROWSMITH_TWXJSON_H

#include "jsonwriter.h"

#include <wx/filename.h>

#include <functional>

// How a written file takes its name.
enum class OutputNaming {
    // An existing file is replaced, only once the new content is complete.
    Replace,
    // Nothing is ever replaced: once complete, the file takes the name, or
    // when anything is there the first free numbered name
    // (tsFileCommon::NumberedFileName), at the moment it is complete, so
    // runs at once never take one name twice.
    Number,
};

// How a file is saved: named as `naming` says (by default an existing one
// is replaced, only once all was written); `byteOrderMark` false: the file
// starts with the document itself; a numbered name is tried from
// `firstNumber` on; `sync`: on the disk before it is named (see
// tsJSON::SaveJSONToFile).
struct SaveOptions {
    OutputNaming naming = OutputNaming::Replace;
    bool byteOrderMark = true;
    int firstNumber = 0;
    bool sync = false;
};

// Writing JSON files. Static functions only.
class tsJSON {
public:
    tsJSON() = delete;

    // Writes the file: the UTF-8 byte-order mark, then the document that
    // `writeDocument` streams into the writer, indented by `indent` spaces a
    // level (-1: compact), with no final line break; or for JSON Lines
    // (kJsonLines) or when `options.byteOrderMark` is false without the mark,
    // as the convention has it; named as `options.naming` says (numbered
    // names tried from `options.firstNumber` on); with `options.sync`, put on
    // the disk before it is named, and its name after (else the system writes
    // both back in its own time; see platform::ReplacingFile::Durability);
    // `savedAs`, when given, receives the path it took. On failure no file
    // is left and an existing one is as it was. `writeDocument` returns false
    // when it could not give the whole document (it has said why, or was
    // asked to stop); the other failures are logged here. The result is true
    // only on success.
    static bool SaveJSONToFile(const std::function<bool(JsonWriter&)>& writeDocument, wxFileName fileName,
                               int indent, const SaveOptions& options = {}, wxString* savedAs = nullptr);
};

#endif
