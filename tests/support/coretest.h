#ifndef ROWSMITH_TESTS_CORETEST_H
#define ROWSMITH_TESTS_CORETEST_H

#include "csvstore.h"
#include "rowsplitter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/log.h>
#include <wx/string.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

// Collects what is logged while it lives, instead of printing it.
class LogCapture : public wxLog {
public:
    LogCapture() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(m_previous); }

    std::vector<std::string> errors;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        if (level == wxLOG_Error) errors.push_back(msg.utf8_string());
    }

private:
    wxLog* m_previous;
};

// A text as the system stores it in a text file: each line feed as CR LF
// on Windows.
inline std::string AsStoredText(std::string text)
{
#ifdef _WIN32
    for (std::size_t p = 0; (p = text.find('\n', p)) != std::string::npos; p += 2) text.insert(p, 1, '\r');
#endif
    return text;
}

// Sets an environment variable of this process; an empty value removes it.
inline void SetEnvironment(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value);
#else
    if (*value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

using Rows = std::vector<std::vector<std::string>>;

// The rows of a loaded store, each field as its JSON text is made from it:
// quotes kept, a line end inside quotes as one line feed, and a field still
// open at the end of the file with the line feed the file lacked.
inline Rows RowsOf(const CSVStore& store)
{
    Rows rows;
    const std::string text = store.DataRows();
    RowSplitter splitter(text, store.Separator().separator);
    CsvRow row;
    while (splitter.Next(row)) {
        auto& fields = rows.emplace_back();
        for (std::size_t f = 0; f < row.FieldCount(); ++f) {
            std::string field(row.Field(f));
            for (std::size_t p = 0; (p = field.find('\r', p)) != std::string::npos;)
                field.replace(p, field.compare(p, 2, "\r\n") == 0 ? 2 : 1, "\n");
            if (row.openAtEnd && f + 1 == row.FieldCount()) field += '\n';
            fields.push_back(field);
        }
    }
    return rows;
}

// The column names of the loaded file.
inline std::vector<std::string> HeaderOf(const CSVStore& store)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < store.Header().Size(); ++i) names.emplace_back(store.Header()[i]);
    return names;
}

// A text of the bytes `values`, NULs and all.
inline std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

#endif
