#ifndef ROWSMITH_TESTS_CORETEST_H
#define ROWSMITH_TESTS_CORETEST_H

#include <gtest/gtest.h>
#include <wx/log.h>
#include <wx/string.h>

#include <filesystem>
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

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path Path(const std::string& name) const { return m_dir / name; }
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;

    std::filesystem::path m_dir;
};

std::string ReadBytes(const std::filesystem::path& path);

#endif
