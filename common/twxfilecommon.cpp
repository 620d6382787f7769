/*
 * Reports file errors through the wx log, picks free output names, splits CSV lines and trims file
 * names. The message functions pass a path through Shown and the system error through ReasonLine,
 * and hand both over as arguments of a fixed format, so a percent sign in a file name is printed
 * and not read as a format. MakeNumberedFileName tests the candidates that NumberedFileName
 * builds. Nothing is remembered between calls: a caller that reads a CSV line field by field
 * carries the position, and the quoting state from line to line, itself.
 */
#include "twxfilecommon.h"

#include "platform.h"

#include <wx/log.h>

#include <cstdio>
#include <exception>

namespace {

// C0 controls, DEL and the C1 controls, which terminals act on as well.
bool IsControl(wxUniChar c)
{
    const auto code = c.GetValue();
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

} // namespace

wxString tsFileCommon::Shown(const wxString& text)
{
    wxString shown;
    for (const wxUniChar c : text) {
        if (!IsControl(c)) {
            shown += c;
            continue;
        }
        // A C1 control takes two bytes in UTF-8, so U+0085 is shown as \xC2\x85. The bytes are
        // read as unsigned, since a negative char would be widened and printed with leading FFs.
        for (const unsigned char byte : wxString(c).utf8_string()) shown += wxString::Format("\\x%02X", byte);
    }
    return shown;
}

wxString tsFileCommon::ReasonLine(platform::SystemError error)
{
    return error == 0 ? wxString() : "\n" + wxString::FromUTF8(platform::ErrorText(error));
}

void tsFileCommon::OpenFailedMessage(wxString path, platform::SystemError error)
{
    wxLogError("Error - Failed to open file:\n%s%s", Shown(path), ReasonLine(error));
}

void tsFileCommon::FileNotFoundMessage(wxString path)
{
    wxLogError("Error - File not found:\n%s", Shown(path));
}

void tsFileCommon::FileWriteErrorMessage(wxString path, platform::SystemError error)
{
    wxLogError("Error Writing to File:\n%s%s", Shown(path), ReasonLine(error));
}

void tsFileCommon::ReadErrorMessage(wxString path, platform::SystemError error)
{
    wxLogError("Error Reading CSV File:\n%s%s", Shown(path), ReasonLine(error));
}

void tsFileCommon::OutOfMemoryMessage()
{
    // Not through wxLogError: its formatting, short of memory, ends the
    // process (it throws through code that cannot pass an exception on, or
    // copies to where nothing was allocated).
    try {
        wxLog::OnLog(wxLOG_Error, kOutOfMemoryText);
    } catch (const std::exception&) {
        std::fputs(kOutOfMemoryText, stderr);
        std::fputs("\n", stderr);
    }
}

bool tsFileCommon::MakeNumberedFileName(wxFileName& fileName, int first)
{
    // With `first` 0 the first candidate is the name as it stands; with 3 the search begins at
    // "name(3)".
    for (int n = first; n <= kHighestNumber; ++n) {
        const wxFileName candidate = NumberedFileName(fileName, n);
        // Without the no-follow flag a link whose target is gone would pass for a free name.
        if (!candidate.Exists(wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW)) {
            fileName = candidate;
            return true;
        }
    }
    return false;
}

wxFileName tsFileCommon::NumberedFileName(const wxFileName& fileName, int n)
{
    wxFileName numbered(fileName);
    // Only the name part changes: "data.csv" with n = 2 becomes "data(2).csv".
    if (n > 0) numbered.SetName(wxString::Format("%s(%i)", fileName.GetName(), n));
    return numbered;
}

bool tsFileCommon::IsSameFile(const wxString& a, const wxString& b)
{
    return platform::IsSameFile(platform::NativePath(a.fn_str()), platform::NativePath(b.fn_str()));
}

bool tsFileCommon::CopyModificationTime(wxString from, wxString to)
{
    platform::SystemError reason = 0;
    if (platform::CopyModificationTime(platform::NativePath(from.fn_str()), platform::NativePath(to.fn_str()), reason))
        return true;
    wxLogError("Error - Failed to copy the last modified date and time to file:\n%s%s", Shown(to), ReasonLine(reason));
    return false;
}

wxString tsFileCommon::GetNextCSVField(const wxString& line, size_t& position, bool keepQuotes, bool joinLines,
                                       bool inQuotes)
{
    wxString field;
    // Starts as a space so that an opening quote is not taken for the second half of a doubled
    // one. In "a""b",c without `keepQuotes`, the quote after a closes, the next one reopens right
    // behind it and is kept, and the field is a"b.
    wxUniChar previous = ' ';
    auto it = line.begin() + static_cast<std::ptrdiff_t>(position);
    for (bool done = false; it != line.end() && !done; ++it) {
        const wxUniChar c = *it;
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
    // The loop steps once more after the comma that ends a field, so the position is already past
    // it.
    position = static_cast<size_t>(it - line.begin());
    // An empty line met inside quotes gives just the line feed, which keeps blank lines within a
    // quoted value.
    if (joinLines && it == line.end() && inQuotes) field += '\n';
    return field;
}

wxString tsFileCommon::GetNormalizedName(const wxString& path)
{
    wxFileName name(path, wxPATH_NATIVE);
    return name.Normalize(kNormalizeAll, wxEmptyString, wxPATH_NATIVE) ? name.GetFullName() : wxString();
}

wxString tsFileCommon::RemoveExtension(const wxString& name, const wxString& marker)
{
    const int separator = name.Find('\\', true);
    const int dot = name.Find('.', true);
    // A name with no dot, with its only dot in front, or with its last dot in a folder part has no
    // extension to cut.
    if (dot <= 0 || dot <= separator) return name;
    wxString result = name;
    if (marker.empty()) {
        result = name.Left(dot);
    } else {
        // "sales.part1.csv" gives "sales" for the marker ".part", but "sales.part1" for an empty
        // marker.
        const int markerAt = name.Find(marker);
        if (markerAt > 0 && markerAt > separator) result = name.Left(markerAt);
    }
    // The cut can expose another dot: "a..csv" is first cut to "a.", then to "a".
    StripTrailingChars(result, ".");
    return result;
}

// `characters` is a set, not a suffix: its order is irrelevant, and stripping stops at the first
// character outside it.
void tsFileCommon::StripTrailingChars(wxString& text, const wxString& characters)
{
    while (!text.empty() && characters.Find(text.Last()) != wxNOT_FOUND) text.RemoveLast();
}
