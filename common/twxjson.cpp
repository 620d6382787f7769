#include "twxjson.h"

#include "platform.h"
#include "twxfilecommon.h"

#include <wx/log.h>

#include <new>

namespace {

class FileSink : public JsonSink {
public:
    explicit FileSink(platform::ReplacingFile& file) : m_file(file) {}
    bool Write(const char* data, std::size_t size) override { return m_file.Write(data, size); }

private:
    platform::ReplacingFile& m_file;
};

// Gives the complete content of `file` the first free one of the numbered
// names of `fileName` from `first` on; false (logged) when none could be taken.
bool NameNewFile(platform::ReplacingFile& file, const wxFileName& fileName, int first, wxString& savedAs)
{
    for (int n = first; n <= tsFileCommon::kHighestNumber; ++n) {
        const wxString candidate = tsFileCommon::NumberedFileName(fileName, n).GetFullPath();
        switch (file.CommitNew(platform::NativePath(candidate.fn_str()))) {
        case platform::ReplacingFile::Naming::Named:
            savedAs = candidate;
            return true;
        case platform::ReplacingFile::Naming::Taken:
            continue;
        case platform::ReplacingFile::Naming::Failed:
            tsFileCommon::FileWriteErrorMessage(candidate, file.Error());
            return false;
        }
    }
    wxLogError("Error - Every numbered file name is taken:\n%s", tsFileCommon::Shown(fileName.GetFullPath()));
    return false;
}

// Puts the complete content of `file` where `options.naming` says, a
// numbered name from `options.firstNumber` on; `taken` receives the path.
// False (logged) on failure.
bool PutInPlace(platform::ReplacingFile& file, const wxFileName& fileName, const SaveOptions& options,
                wxString& taken)
{
    taken = fileName.GetFullPath();
    if (options.naming == OutputNaming::Number) return NameNewFile(file, fileName, options.firstNumber, taken);
    if (file.Commit()) return true;
    tsFileCommon::FileWriteErrorMessage(taken, file.Error());
    return false;
}

} // namespace

bool tsJSON::SaveJSONToFile(const std::function<bool(JsonWriter&)>& writeDocument, wxFileName fileName, int indent,
                            const SaveOptions& options, wxString* savedAs)
{
    const wxString fullPath = fileName.GetFullPath();
    if (!fileName.IsOk()) {
        wxLogError("Error saving to JSON file:\n%s", tsFileCommon::Shown(fullPath));
        return false;
    }
    // The output block and the names are made here, outside the document's
    // own guard: running out of memory for them fails the save like any other allocation.
    try {
        platform::ReplacingFile file(options.sync ? platform::ReplacingFile::Durability::Synced
                                          : platform::ReplacingFile::Durability::Written);
        const platform::NativePath path(fullPath.fn_str());
        if (!(options.naming == OutputNaming::Replace ? file.Open(path) : file.OpenNew(path))) {
            tsFileCommon::OpenFailedMessage(fullPath, file.Error());
            wxLogError("Error saving to JSON file:\n%s", tsFileCommon::Shown(fullPath));
            return false;
        }
        FileSink sink(file);
        JsonWriter writer(sink, indent);
        if (options.byteOrderMark && indent != kJsonLines) writer.Raw("\xEF\xBB\xBF");
        if (!writeDocument(writer)) return false;
        wxString taken;
        if (!writer.Finish()) {
            tsFileCommon::FileWriteErrorMessage(fullPath, file.Error());
        } else if (PutInPlace(file, fileName, options, taken)) {
            if (savedAs) *savedAs = taken;
            return true;
        }
    } catch (const std::bad_alloc&) {
        tsFileCommon::OutOfMemoryMessage();
        return false;
    }
    wxLogError("Error saving to JSON file:\n%s", tsFileCommon::Shown(fullPath));
    return false;
}
