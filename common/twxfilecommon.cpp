#include "twxfilecommon.h"

#include "platform.h"

#include <wx/log.h>

void tsFileCommon::OpenFailedMessage(wxString path)
{
    wxLogError("Error - Failed to open file:\n%s", path);
}

void tsFileCommon::FileNotFoundMessage(wxString path)
{
    wxLogError("Error - File not found:\n%s", path);
}

void tsFileCommon::FileWriteErrorMessage(wxString path)
{
    wxLogError("Error Writing to File:\n%s", path);
}

bool tsFileCommon::MakeNumberedFileName(wxFileName& fileName)
{
    if (!fileName.FileExists()) return true;
    const wxString base = fileName.GetName();
    wxFileName candidate(fileName);
    for (int n = 1; n <= 9999; ++n) {
        candidate.SetName(wxString::Format("%s(%i)", base, n));
        if (!candidate.FileExists()) {
            fileName = candidate;
            return true;
        }
    }
    return false;
}

bool tsFileCommon::CopyModificationTime(wxString from, wxString to)
{
    if (platform::CopyModificationTime(std::string(from.fn_str()), std::string(to.fn_str()))) return true;
    wxLogError("Error - Failed to copy the last modified date and time to file:\n%s", to);
    return false;
}

wxString tsFileCommon::GetNextCSVField(wxString& line, bool keepQuotes, bool joinLines, bool inQuotes)
{
    wxString field;
    wxUniChar previous = ' ';
    size_t consumed = 0;
    bool done = false;
    for (auto it = line.begin(); it != line.end() && !done; ++it) {
        const wxUniChar c = *it;
        ++consumed;
        if (c == '"') {
            const bool wasOutside = !inQuotes;
            inQuotes = !inQuotes;
            if (keepQuotes || (wasOutside && previous == '"')) field += c;
            previous = c;
        } else if (c == ',' && !inQuotes) {
            done = true;
        } else {
            field += c;
            previous = c;
        }
    }
    // Consuming from the front one character at a time would be quadratic.
    line.erase(0, consumed);
    if (joinLines && line.empty() && inQuotes) field += '\n';
    return field;
}
