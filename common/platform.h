#ifndef ROWSMITH_PLATFORM_H
#define ROWSMITH_PLATFORM_H

// The few services the core needs from the operating system. Everything that
// differs between systems is behind these declarations; platform_posix.cpp
// implements them for Linux and other POSIX systems.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// strtod in the "C" locale, whatever locale the process has set.
double StrToDoubleC(const char* text, char** end);

// Gives `to` the last-modification time of `from`, to the full precision
// the file system keeps; other times of `to` are left alone.
bool CopyModificationTime(const std::string& from, const std::string& to);

// The bytes of an input file, read-only. A regular file is mapped rather
// than read, so no copy of it is made and a file larger than memory still
// fits; anything else (a pipe, a device) is read to its end into memory.
class InputFile {
public:
    enum class Status { Opened, NotFound, CannotOpen, ReadError, OutOfMemory };

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens `path`; a folder counts as not found.
    Status Open(const std::string& path);
    void Close();
    std::string_view Bytes() const { return m_bytes; }
    // Gives back the memory that holds the mapped pages of `done`, a part of
    // Bytes() that has been used: the pages stay readable (read again from the
    // file when touched), so the caller may release a range that a
    // neighbouring range shares pages with. Does nothing for bytes read into
    // memory, nor for bytes that are not the file's.
    void Release(std::string_view done) const;

private:
    std::string_view m_bytes;
    std::string m_read;       // the bytes of an input that could not be mapped
    void* m_mapping = nullptr;
    std::size_t m_mappedSize = 0;
};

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
