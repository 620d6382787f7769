#ifndef ROWSMITH_CSVSTORE_H
#define ROWSMITH_CSVSTORE_H

#include "rowtable.h"

#include <wx/hashmap.h>
#include <wx/string.h>

#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

class JsonWriter;

// One loaded CSV file: the column names taken from its first line (when
// asked to) and its data rows of text fields, ready to be written as JSON.
//
// The whole file is decoded once into UTF-8 with LF line ends (m_text), and
// the rows hold positions in that text instead of a string per field (see
// RowTable): a field costs 4 bytes besides its own text, so a file loads in
// little more memory than its size. A data field is its text exactly as it
// stands in the file, quote characters included; a field over several lines
// holds one line feed for each line break. Column names have their quoting
// removed and are made distinct with a "(n)" suffix.
class CSVStore {
public:
    // Clears the store and loads the file; true when at least one data row
    // was stored. Failures are logged; a failed load leaves the store empty.
    bool LoadCSVFile(wxString path, bool firstLineIsHeader);
    void Clear();

    // Splits the bytes of a whole file (any supported encoding) into column
    // names and rows; true when at least one data row was stored.
    bool ParseCSV(std::string bytes, bool firstLineIsHeader);
    void SetHeaderLine(wxString line);
    void AddColumnName(wxString name, bool makeUnique);

    // Writes the rows as a JSON file: arrays of values, or objects keyed by
    // column name when there are column names; wrapped in an object under
    // `arrayName` unless it is empty; indented by `indent` spaces a level, or
    // compact when it is -1. False (logged) when the file was not written
    // completely; false without a message when nothing is loaded.
    bool SaveAsJSONFile(wxString path, wxString arrayName, int indent) const;
    // Streams the document of SaveAsJSONFile into `writer`.
    void WriteJSON(JsonWriter& writer, const wxString& arrayName) const;

    bool IsLoaded() const { return m_loaded; }
    const std::vector<wxString>& Header() const { return m_header; }
    std::size_t RowCount() const { return m_rows.Size(); }
    std::size_t FieldCount(std::size_t row) const { return m_rows.FieldCount(row); }
    // UTF-8 text of a field, valid until the store changes.
    std::string_view Field(std::size_t row, std::size_t field) const { return m_rows.Field(m_text, row, field); }
    // The name a field at `position` is written under in an object: its
    // column name, or for a field beyond the last column its 1-based position
    // ("4"), with a "(n)" suffix when a column already has that name.
    std::vector<std::string> MemberNames(std::size_t fields) const;

private:
    void WriteRows(JsonWriter& writer) const;

    using NameMap = std::unordered_map<wxString, int, wxStringHash, wxStringEqual>;

    std::vector<wxString> m_header;
    // Lookup only: the order of the members is made when writing.
    NameMap m_columnIndex;
    // For a name that had to be made distinct, the last "(n)" tried: the
    // next search resumes there, so many equal names stay linear.
    NameMap m_lastSuffix;
    std::string m_text;
    RowTable m_rows;
    bool m_loaded = false;
};

#endif
