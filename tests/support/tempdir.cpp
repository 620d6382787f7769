/*
 * Gives each test a randomly named folder under the system's temporary directory: SetUp creates
 * it, the helpers read and write raw bytes by name inside it, and TearDown deletes it with its
 * contents.
 */
#include "tempdir.h"

#include <fstream>
#include <random>
#include <sstream>

void TempDirTest::SetUp()
{
    // Static, so the engine is seeded once per process and successive tests draw further numbers.
    static std::mt19937_64 random{std::random_device{}()};
    m_dir = std::filesystem::temp_directory_path() / ("rowsmith-test-" + std::to_string(random()));
    std::filesystem::create_directories(m_dir);
    // Tests that run a step as an unprivileged user need to reach the folder.
    std::filesystem::permissions(m_dir, std::filesystem::perms::all);
}

void TempDirTest::TearDown()
{
    // Passing an error_code keeps a failed removal from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void TempDirTest::WriteFile(const std::string& name, const std::string& bytes) const
{
    std::ofstream(Path(name), std::ios::binary) << bytes;
}

std::string TempDirTest::ReadFile(const std::string& name) const
{
    return ReadBytes(Path(name));
}

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}


std::size_t TempDirTest::FilesInFolder() const
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_dir), {}));
}
