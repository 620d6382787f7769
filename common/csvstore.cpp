#include "csvstore.h"

#include "fieldtyping.h"
#include "jsonwriter.h"
#include "textdecode.h"
#include "twxfilecommon.h"
#include "twxjson.h"

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>
#include <cstdint>
#include <set>

namespace {

// Reads straight into the buffer, sized from the file's length with one byte
// to spare (the parser appends a line feed); a file that grows meanwhile is
// read to its end all the same.
bool ReadWholeFile(wxFFile& file, std::string& bytes)
{
    const wxFileOffset length = file.Length();
    bytes.resize(length > 0 ? static_cast<std::size_t>(length) + 1 : 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
        const std::size_t n = std::fread(bytes.data() + filled, 1, bytes.size() - filled, file.fp());
        filled += n;
        if (n == 0) break;
    }
    bytes.resize(filled);
    return !std::ferror(file.fp());
}

// The toolkit's own conversion goes through a general converter and a
// temporary buffer; column names are converted by the hundred thousand.
std::string ToUtf8(const wxString& s)
{
    std::string utf8;
    utf8.reserve(s.length());
    for (const wxUniChar c : s) AppendUtf8(utf8, static_cast<char32_t>(c.GetValue()));
    return utf8;
}

// A member name for sorting: its first eight bytes as one number decide most
// comparisons of a wide header without a call to compare the whole texts.
struct NameKey {
    std::uint64_t prefix;
    std::string_view name;
    std::size_t index;
    bool operator<(const NameKey& other) const
    {
        return prefix != other.prefix ? prefix < other.prefix : name < other.name;
    }
};

std::uint64_t PrefixKey(std::string_view name)
{
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = key << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    return key;
}

void WriteField(JsonWriter& writer, std::string_view text)
{
    const FieldValue value = TypeField(text);
    switch (value.kind) {
    case FieldValue::Kind::Integer:
        writer.Integer(value.integer);
        return;
    case FieldValue::Kind::Float:
        writer.Float(value.number);
        return;
    case FieldValue::Kind::Text:
        writer.UnquotedString(text);
        return;
    }
}

} // namespace

void CSVStore::Clear()
{
    m_header.clear();
    m_columnIndex.clear();
    m_lastSuffix.clear();
    m_text.clear();
    m_text.shrink_to_fit();
    m_rows.Clear();
    m_loaded = false;
}

bool CSVStore::LoadCSVFile(wxString path, bool firstLineIsHeader)
{
    Clear();
    if (!wxFileName::FileExists(path)) {
        tsFileCommon::FileNotFoundMessage(path);
        return false;
    }
    std::string bytes;
    {
        wxFFile file;
        bool opened;
        {
            wxLogNull quiet; // the failure is reported once, below
            opened = file.Open(path, "rb");
        }
        if (!opened) {
            tsFileCommon::OpenFailedMessage(path);
            return false;
        }
        // Rows before a read error are not converted: a partial file would pass for the whole.
        if (!ReadWholeFile(file, bytes)) {
            wxLogError("Error Reading CSV File:\n%s", path);
            return false;
        }
    }
    if (!ParseCSV(std::move(bytes), firstLineIsHeader)) {
        wxLogError("Error Reading CSV File:\n%s", path);
        return false;
    }
    return true;
}

bool CSVStore::ParseCSV(std::string bytes, bool firstLineIsHeader)
{
    Clear();
    std::string problem;
    if (!DecodeText(bytes, problem)) {
        wxLogError("%s", problem);
        return false;
    }
    m_text.swap(bytes);
    m_text += '\n'; // every line, the last one too, ends with a line feed
    const std::size_t headerEnd = firstLineIsHeader ? m_text.find('\n') : std::string::npos;
    const std::size_t dataStart = firstLineIsHeader ? headerEnd + 1 : 0;
    if (!m_rows.Split(m_text, dataStart)) {
        wxLogError("A row longer than 4 GiB cannot be stored.");
        Clear();
        return false;
    }
    if (m_rows.Empty()) {
        Clear();
        return false;
    }
    // Only now: a file that is one huge header line fails without building its names.
    if (firstLineIsHeader) SetHeaderLine(wxString::FromUTF8(m_text.data(), headerEnd));
    m_loaded = true;
    return true;
}

void CSVStore::SetHeaderLine(wxString line)
{
    m_header.clear();
    m_columnIndex.clear();
    m_lastSuffix.clear();
    m_header.reserve(static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1);
    for (size_t position = 0; position < line.length();)
        AddColumnName(tsFileCommon::GetNextCSVField(line, position, false, false, false), true);
}

void CSVStore::AddColumnName(wxString name, bool makeUnique)
{
    const int position = static_cast<int>(m_header.size());
    if (!m_columnIndex.emplace(name, position).second) {
        if (!makeUnique) return;
        // Names are never taken back, so every suffix before the last one tried is still taken.
        int& n = m_lastSuffix[name];
        wxString unique;
        do {
            unique = name + wxString::Format("(%i)", ++n);
        } while (!m_columnIndex.emplace(unique, position).second);
        name = unique;
    }
    m_header.push_back(std::move(name));
}

std::vector<std::string> CSVStore::MemberNames(std::size_t fields) const
{
    std::vector<std::string> names;
    for (const wxString& name : m_header) names.push_back(ToUtf8(name));
    if (fields <= names.size()) return names;
    std::set<std::string> taken(names.begin(), names.end());
    for (std::size_t position = names.size() + 1; position <= fields; ++position) {
        std::string name = std::to_string(position);
        for (int n = 1; taken.count(name); ++n) name = std::to_string(position) + "(" + std::to_string(n) + ")";
        taken.insert(name);
        names.push_back(std::move(name));
    }
    return names;
}

void CSVStore::WriteRows(JsonWriter& writer) const
{
    const bool useHeader = !m_header.empty() && !m_columnIndex.empty();
    if (!useHeader) {
        for (std::size_t r = 0; r < m_rows.Size(); ++r) {
            writer.BeginArray();
            for (std::size_t f = 0; f < m_rows.FieldCount(r); ++f) WriteField(writer, Field(r, f));
            writer.EndArray();
        }
        return;
    }

    // Members appear in byte order of their names, as in a sorted JSON object.
    const std::vector<std::string> names = MemberNames(m_rows.LongestRow());
    std::vector<NameKey> byName;
    byName.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) byName.push_back({PrefixKey(names[i]), names[i], i});
    // Stable sort: its merging keeps n log n on the patterned names of wide headers.
    std::stable_sort(byName.begin(), byName.end());
    std::vector<std::size_t> order;
    order.reserve(names.size());
    for (const NameKey& entry : byName) order.push_back(entry.index);
    std::vector<std::size_t> rank(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
    writer.SetMemberNames(names);

    std::vector<std::size_t> rowOrder;
    for (std::size_t r = 0; r < m_rows.Size(); ++r) {
        const std::size_t count = m_rows.FieldCount(r);
        const std::vector<std::size_t>* members = &order;
        if (count < names.size()) {
            // A row much shorter than the widest one sorts its own few positions.
            rowOrder.clear();
            if (count < names.size() / 16) {
                for (std::size_t f = 0; f < count; ++f) rowOrder.push_back(f);
                std::sort(rowOrder.begin(), rowOrder.end(), [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
            } else {
                for (std::size_t f : order)
                    if (f < count) rowOrder.push_back(f);
            }
            members = &rowOrder;
        }
        writer.BeginObject();
        for (std::size_t f : *members) {
            writer.MemberKey(f);
            WriteField(writer, Field(r, f));
        }
        writer.EndObject();
    }
}

void CSVStore::WriteJSON(JsonWriter& writer, const wxString& arrayName) const
{
    if (arrayName.empty()) {
        writer.BeginArray();
        WriteRows(writer);
        writer.EndArray();
        return;
    }
    writer.BeginObject();
    writer.Key(ToUtf8(arrayName));
    writer.BeginArray();
    WriteRows(writer);
    writer.EndArray();
    writer.EndObject();
}

bool CSVStore::SaveAsJSONFile(wxString path, wxString arrayName, int indent) const
{
    if (!m_loaded) return false;
    return tsJSON::SaveJSONToFile([&](JsonWriter& writer) { WriteJSON(writer, arrayName); },
                                  wxFileName(path), indent);
}
