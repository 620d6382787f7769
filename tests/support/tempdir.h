#ifndef ROWSMITH_TESTS_TEMPDIR_H
#define ROWSMITH_TESTS_TEMPDIR_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path Path(const std::string& name) const { return m_dir / name; }
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;
    // How many entries the folder holds: a test's own files, and anything left behind.
    std::size_t FilesInFolder() const;

    std::filesystem::path m_dir;
};

// The whole content of a file, read as bytes; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);

#endif
