#include "twxjson.h"

#include "platform.h"
#include "twxfilecommon.h"

#include <wx/log.h>

namespace {

class FileSink : public JsonSink {
public:
    explicit FileSink(platform::ReplacingFile& file) : m_file(file) {}
    bool Write(const char* data, std::size_t size) override { return m_file.Write(data, size); }

private:
    platform::ReplacingFile& m_file;
};

} // namespace

bool tsJSON::SaveJSONToFile(const std::function<bool(JsonWriter&)>& writeDocument, wxFileName fileName, int indent)
{
    const wxString fullPath = fileName.GetFullPath();
    if (!fileName.IsOk()) {
        wxLogError("Error saving to JSON file:\n%s", fullPath);
        return false;
    }
    platform::ReplacingFile file;
    if (!file.Open(std::string(fullPath.fn_str()))) {
        tsFileCommon::OpenFailedMessage(fullPath);
        wxLogError("Error saving to JSON file:\n%s", fullPath);
        return false;
    }
    FileSink sink(file);
    JsonWriter writer(sink, indent);
    writer.Raw("\xEF\xBB\xBF");
    if (!writeDocument(writer)) return false;
    if (!writer.Finish() || !file.Commit()) {
        tsFileCommon::FileWriteErrorMessage(fullPath);
        wxLogError("Error saving to JSON file:\n%s", fullPath);
        return false;
    }
    return true;
}
