#include "jsonsave.h"

#include "bytebuffer.h"
#include "rowwriter.h"
#include "twxfilecommon.h"

#include <wx/filename.h>

#include <functional>
#include <new>
#include <optional>

namespace {

// How writing the document ended: as its rows did (a failed cut is a read error).
using Outcome = RowsOutcome;

Outcome WriteDocument(const CSVStore& store, JsonWriter& writer, const wxString& arrayName,
                      const ProgressCallback& progress, std::size_t rowLimit, RowCount& rows)
{
    const std::optional<StoredRows> stored = store.RowsToSave(rowLimit);
    if (!stored) return Outcome::CutFailed;
    // JSON Lines have no enclosing array: each row is a document of its own.
    const bool lines = writer.Indent() == kJsonLines;
    const bool named = !lines && !arrayName.empty();
    if (named) {
        writer.BeginObject();
        writer.Key(arrayName.utf8_string());
    }
    if (!lines) writer.BeginArray();
    rows = RowCount();
    rows.lineEnds = stored->lineEnds;
    const std::size_t total = stored->pieces.end;
    const Outcome outcome =
        WriteRows(writer, lines ? 0 : named ? 2 : 1, stored->format, stored->pieces, stored->threads,
                  [&](std::size_t done) { return !progress || progress(done, total); }, rows);
    if (outcome != Outcome::Written) return outcome;
    if (!lines) writer.EndArray();
    if (named) writer.EndObject();
    return Outcome::Written;
}

// WriteDocument, with running out of memory as an outcome.
Outcome TryWriteDocument(const CSVStore& store, JsonWriter& writer, const wxString& arrayName,
                         const ProgressCallback& progress, std::size_t rowLimit, RowCount& rows)
{
    try {
        return WriteDocument(store, writer, arrayName, progress, rowLimit, rows);
    } catch (const std::bad_alloc&) {
        return Outcome::OutOfMemory;
    }
}

// Logs what an outcome leaves to the public entries to say.
void LogOutcome(const CSVStore& store, Outcome outcome)
{
    if (outcome == Outcome::OutOfMemory) tsFileCommon::OutOfMemoryMessage();
    if (outcome == Outcome::CutFailed) store.ReadErrorMessage();
}

// Puts what a function that writes the document into a writer wrote in
// place; false when that failed (logged) or the function did.
using Publisher = std::function<bool(const std::function<bool(JsonWriter&)>& writeDocument)>;

// Hands the writing of the document to `publish`. Text found not to be UTF-8
// part way is published again from the start, decoded as such a file is.
SaveResult Publish(CSVStore& store, const Publisher& publish, const wxString& arrayName,
                   const ProgressCallback& progress, std::size_t rowLimit, RowCount& rows)
{
    if (!store.IsLoaded()) return SaveResult::InputFailed;
    for (;;) {
        Outcome outcome = Outcome::Written;
        const auto writeDocument = [&](JsonWriter& writer) {
            outcome = TryWriteDocument(store, writer, arrayName, progress, rowLimit, rows);
            return outcome == Outcome::Written;
        };
        const bool saved = publish(writeDocument);
        LogOutcome(store, outcome);
        switch (outcome) {
        case Outcome::Written:
            return saved ? SaveResult::Written : SaveResult::OutputFailed;
        case Outcome::Stopped:
            return SaveResult::Stopped;
        case Outcome::CutFailed:
            return SaveResult::InputFailed;
        case Outcome::OutOfMemory:
            return SaveResult::OutputFailed;
        case Outcome::NotUtf8:
            break;
        }
        // The text is not UTF-8 after all: it is converted again from the
        // start, the whole file decoded as that calls for.
        if (!store.RetakeTextThatIsNotUtf8()) return SaveResult::InputFailed;
    }
}

} // namespace

SaveResult SaveJSONFile(CSVStore& store, const wxString& path, const wxString& arrayName, int indent,
                        const ProgressCallback& progress, const SaveOptions& options, SavedFile* saved)
{
    const auto saveFile = [&](const std::function<bool(JsonWriter&)>& writeDocument) {
        return tsJSON::SaveJSONToFile(writeDocument, wxFileName(path), indent, options,
                                      saved ? &saved->path : nullptr);
    };
    RowCount written;
    return Publish(store, saveFile, arrayName, progress, kAllRows, saved ? saved->rows : written);
}

SaveResult WriteJSONText(CSVStore& store, std::string& json, const wxString& arrayName, int indent,
                         std::size_t rowLimit)
{
    const auto keepText = [&](const std::function<bool(JsonWriter&)>& writeDocument) {
        try {
            ByteBuffer text;
            JsonWriter writer(text, indent);
            if (!writeDocument(writer)) return false;
            writer.Finish();
            json.assign(text.View());
            return true;
        } catch (const std::bad_alloc&) {
            tsFileCommon::OutOfMemoryMessage();
            return false;
        }
    };
    RowCount written;
    return Publish(store, keepText, arrayName, {}, rowLimit, written);
}

bool WriteJSON(const CSVStore& store, JsonWriter& writer, const wxString& arrayName,
               const ProgressCallback& progress, RowCount* rows)
{
    if (!store.IsLoaded()) return false;
    RowCount written;
    const Outcome outcome = TryWriteDocument(store, writer, arrayName, progress, kAllRows, rows ? *rows : written);
    LogOutcome(store, outcome);
    return outcome == Outcome::Written;
}

bool CSVStore::SaveAsJSONFile(wxString path, wxString arrayName, int indent, const ProgressCallback& progress,
                              OutputNaming naming, wxString* savedAs)
{
    SavedFile saved;
    if (SaveJSONFile(*this, path, arrayName, indent, progress, SaveOptions{naming}, &saved) != SaveResult::Written)
        return false;
    if (savedAs) *savedAs = saved.path;
    return true;
}
