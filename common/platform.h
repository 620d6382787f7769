#ifndef ROWSMITH_PLATFORM_H
#define ROWSMITH_PLATFORM_H

// The few services the core needs from the operating system. Everything that
// differs between systems is behind these declarations; platform_posix.cpp
// implements them for Linux and other POSIX systems.

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

// strtod in the "C" locale, whatever locale the process has set.
double StrToDoubleC(const char* text, char** end);

// Gives `to` the last-modification time of `from`, to the full precision
// the file system keeps; other times of `to` are left alone.
bool CopyModificationTime(const std::string& from, const std::string& to);

// A file written so that an existing file is replaced only once the new
// content is complete. The content goes to a temporary file in the target's
// folder (unnamed until then, where the system allows), which takes the
// target's place on Commit. A symbolic link is
// followed and its target replaced; an existing target that is not a regular
// file (a device, a pipe) is written in place. A new file gets the
// permissions an ordinary create gives; a replaced file keeps its own.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Removes the temporary file when Commit was not reached.
    ~ReplacingFile();

    // False when the target cannot be written (a read-only file, a folder,
    // a folder that cannot be written).
    bool Open(const std::string& path);
    bool Write(const char* data, std::size_t size);
    // Flushes, closes and moves the content into place; false on any failure,
    // which leaves an existing target untouched.
    bool Commit();

private:
    int CreateTemporary();
    bool NameUnnamedFile();
    void Discard();

    std::FILE* m_file = nullptr;
    std::string m_target;
    std::string m_temporary; // the named temporary file, if there is one
    bool m_unnamed = false;  // the content is in a file without a name yet
};

} // namespace platform

#endif
