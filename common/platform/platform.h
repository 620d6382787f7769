#ifndef ROWSMITH_PLATFORM_H
#define ROWSMITH_PLATFORM_H

// The few services the core needs from the operating system. Everything that
// differs between systems is behind these declarations; platform_posix.cpp
// implements them for Linux and other POSIX systems, platform_win.cpp for
// Windows.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// A file name as the system's file functions take it: bytes on POSIX
// systems, UTF-16 on Windows. wxString::fn_str() gives it.
#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

// Gives `to` the last-modification time of `from`, to the full precision
// the file system keeps; other times of `to` are left alone. Only a regular
// file is stamped: a device or a pipe that `to` names (the null device
// written as an output) keeps its time, and that counts as success.
bool CopyModificationTime(const NativePath& from, const NativePath& to);

// An input file, read-only. A regular file is read where and when asked,
// so memory holds only the parts in hand however large the file is: reading
// into a buffer that is used again costs less than mapping the file, whose
// pages fault in one by one. Anything else (a pipe, a device) is read to
// its end into memory when it is opened; a pipe that nobody writes into yet
// is waited for until a writer comes (or a signal ends the program).
class InputFile {
public:
    enum class Status { Opened, NotFound, CannotOpen, ReadError, OutOfMemory };

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens `path`; a folder counts as not found.
    Status Open(const NativePath& path);
    void Close();
    // Whether the file is read with ReadAt; else its bytes are Held().
    bool IsRegular() const { return m_regular; }
    // The bytes of an input that is not a regular file.
    std::string_view Held() const { return m_held; }
    // The size of a regular file when it was opened.
    std::uint64_t Size() const { return m_size; }
    // Reads the `size` bytes at `offset` of a regular file into `buffer`.
    // False when not all of them can be read: a read error, or the file has
    // become shorter. Threads may read at once.
    bool ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const;

private:
    std::string m_held;
    std::uint64_t m_size = 0;
    bool m_regular = false;
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

// Whether `a` and `b` name one and the same existing file, however they are
// spelt: through symbolic links, hard links, "." and "..".
bool IsSameFile(const NativePath& a, const NativePath& b);

// The current folder as the system names it; false when it cannot be had.
bool CurrentFolder(NativePath& path);

// Whether the system refuses `path` for its length alone, whatever it names
// (a file may still be read by a shorter, relative name).
bool IsPathTooLong(const NativePath& path);

#ifndef _WIN32
// The absolute `path` with its "." and ".." steps taken out as the system
// takes them: ".." leads to the parent of where the steps before it lead,
// through any symbolic link among them, which folding the text would not
// (link/../x is not ./x). A ".." after steps that lead nowhere is kept, for
// the system to refuse the path as it would. A final slash stays. (Windows
// folds ".." as text itself.)
NativePath FoldDots(const NativePath& path);
#endif

enum class Conversion { Converted, Unknown, Invalid };
// Converts `bytes` from the encoding that the system's converter calls
// `name` into UTF-8, appended to `out`. Unknown when it knows no such name
// (always on Windows, which has no such converter); Invalid when the bytes
// are not text in that encoding, from `invalidAt` on.
Conversion ConvertToUtf8(const std::string& name, std::string_view bytes, std::string& out, std::size_t& invalidAt);

// Makes the allocator give each block of 4 MB or more back to the system
// as soon as it is freed. glibc otherwise raises that bound, as large blocks
// are freed, up to 32 MB, and keeps what is freed below it in the freeing
// thread's arena: rows of some megabytes met by many threads in turn would
// stay in memory once a thread.
void GiveLargeBlocksBackWhenFreed();

// A file written so that it appears complete or not at all. The content goes
// to a temporary file in the target's folder, unnamed until it is complete
// where the system allows; else (or when the environment variable
// ROWSMITH_NAMED_TEMPORARY is set and not empty, so that this way can be tested) it is named
// ".rowsmith-XXXXXX". Two ways to finish:
// - Open and Commit replace the target. A symbolic link is followed and its
//   target replaced; an existing target that is not a regular file (a device,
//   a pipe) is written in place. A new file gets the permissions an ordinary
//   create gives; a replaced file keeps its own. Where the folder does not let
//   the temporary file be made or take the target's name (a folder without
//   write permission, a sticky folder and another user's file) but the target
//   itself may be written, the target is written in place as a plain write
//   would: then a failure part way leaves it damaged.
// - OpenNew and CommitNew make a new file that replaces nothing: CommitNew
//   gives the complete content a name only where nothing is, so runs at once
//   never take one name twice.
// On Windows the file is written in text mode, so each line feed is stored
// as CR LF, as text files are there.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Removes the temporary file when no commit was reached.
    ~ReplacingFile();

    // For replacing `path`. False when the target cannot be written (a
    // read-only file, a folder, a folder that cannot be written).
    bool Open(const NativePath& path);
    // For a new file in the folder of `path`. False when the folder cannot be written.
    bool OpenNew(const NativePath& path);
    bool Write(const char* data, std::size_t size);
    // After Open: flushes, closes and moves the content into place; false on
    // any failure, which leaves an existing target untouched unless it was
    // being written in place.
    bool Commit();

    enum class Naming { Named, Taken, Failed };
    // After OpenNew: gives the complete content the name `path`, in the same
    // folder, unless anything at all is there (a file of any kind, a folder,
    // a symbolic link, even one that leads nowhere). Taken then, and it may
    // be called again with another name; Failed discards the content.
    Naming CommitNew(const NativePath& path);

private:
    bool OpenInPlace(const NativePath& path);
    int CreateTemporary();
    bool NameUnnamedFile();
    bool Finish();
    void Discard();

    std::FILE* m_file = nullptr;
    NativePath m_target;
    NativePath m_temporary; // the named temporary file, if there is one
    bool m_unnamed = false;  // the content is in a file without a name yet
    bool m_inPlace = false;  // the content goes straight into the target
    bool m_finished = false; // all is flushed (and a named temporary file closed)
};

// From now on every signal that ends the process by default and is sent to
// it (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGALRM, SIGUSR1 and the
// like) first removes the named temporary files of every ReplacingFile, then
// ends the process as it does by default; a signal the process was started
// to ignore stays ignored. SIGXFSZ is ignored, so that a write beyond a
// file-size limit fails as any other write error does. Not covered: a fault
// of the process itself (SIGSEGV and the like) and its own abort(). Call it
// before any thread is started: the signals are taken by a thread of their own.
void RemoveTemporaryFilesOnSignals();

} // namespace platform

#endif
