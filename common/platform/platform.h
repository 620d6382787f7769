#ifndef ROWSMITH_PLATFORM_H
#define ROWSMITH_PLATFORM_H

// The few services the core needs from the operating system. Everything that
// differs between systems is behind these declarations; platform_posix.cpp
// implements them for Linux and other POSIX systems, platform_win.cpp for
// Windows. ReplacingFile is the same on both (replacingfile.cpp), on the few
// file calls each of them defines (fileprimitives.h).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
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

// The reason the system gives for a failure: errno on POSIX systems,
// GetLastError() on Windows; 0 when it gave none.
#ifdef _WIN32
using SystemError = unsigned long;
#else
using SystemError = int;
#endif

// The system's own words for `error` ("Permission denied"), in UTF-8 and in
// the language the system speaks; empty for 0.
std::string ErrorText(SystemError error);

// Gives `to` the last-modification time of `from`, to the full precision
// the file system keeps; other times of `to` are left alone. Only a regular
// file is stamped: a device or a pipe that `to` names (the null device
// written as an output), and whatever a descriptor of the program leads to
// (see OutputDescriptor), keep their time, and that counts as success.
// `reason` receives why it failed.
bool CopyModificationTime(const NativePath& from, const NativePath& to, SystemError& reason);

// An input file, read-only, read where and when asked, so memory holds only
// the parts in hand however large the file is: reading into a buffer that is
// used again costs less than mapping the file, whose pages fault in one by
// one. Anything that is not a regular file (a pipe, a device, a descriptor
// the program was started with) is copied to its end into an unnamed
// temporary file when it is opened, in the folder $TMPDIR names (else the
// system's; TEMP on Windows), and read from there as a regular file is, so
// that a conversion may start again from its first byte. The temporary file
// has no name, so nothing is left behind however the process ends. A pipe
// that nobody writes into yet is waited for until a writer comes, and one
// whose writer is slow until its next bytes come; that wait and the copy
// can be stopped (see Open).
class InputFile {
public:
    // CannotOpen: also a descriptor of the program that is open for writing
    // only (the write end of a pipe), which would never give a byte.
    // HoldFailed: the temporary copy could not be made or written (no room
    // left, a file-size limit); `HoldingFolder()` says where it was to be.
    // Stopped: the caller asked to stop while a stream was waited for or copied.
    // Refused: the screen (see Open) refused the start of a stream.
    enum class Status { Opened, NotFound, CannotOpen, ReadError, HoldFailed, Stopped, Refused };
    // Asked, on the thread that opens, whether to go on; false stops.
    using KeepGoing = std::function<bool()>;
    // Asked once, on the thread that opens, with the first kScreenedBytes of
    // a stream (all of it when it is shorter), before the rest is copied;
    // false refuses the stream. So a stream that is plainly not text (the
    // endless zeros of /dev/zero) is refused before it fills the holding folder.
    using Screen = std::function<bool(std::string_view start)>;
    static constexpr std::size_t kScreenedBytes = std::size_t{1} << 16;

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens `path`; a folder counts as not found. A path that names one of
    // the program's own descriptors (see NamedDescriptor) is read through it.
    // For a stream, `keepGoing`, when given, is asked about ten times a
    // second while its bytes are waited for, and after each block of the
    // copy; when it says no, the copy is let go and Open returns Stopped.
    // Without it only a signal ends the wait, and with it the program. A
    // regular file never asks it, nor a wait that the system cannot limit
    // (a console on Windows: only its pipes are watched there). A stream's
    // start is shown to `screen`, when given.
    Status Open(const NativePath& path, const KeepGoing& keepGoing = {}, const Screen& screen = {});
    // Why the last Open or ReadAt failed, as the system said; 0 when it said
    // nothing (a folder, a file that has become shorter, a refused stream).
    SystemError Error() const { return m_error; }
    void Close();
    // The size of the file when it was opened (of the copy, for a stream).
    std::uint64_t Size() const { return m_size; }
    // Reads the `size` bytes at `offset` into `buffer`. False when not all of
    // them can be read: a read error, or the file has become shorter.
    // Threads may read at once.
    bool ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const;

private:
    std::uint64_t m_start = 0; // where the input starts in the file read
    mutable std::atomic<SystemError> m_error{0};
    std::uint64_t m_size = 0;
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

// The folder the temporary copy of an input that is not a regular file is
// made in (see InputFile).
NativePath HoldingFolder();

// The paths that stand for the program's standard input and output when the
// user gives "-": "/dev/stdin" and "/dev/stdout"; on Windows "CONIN$" and
// "CONOUT$", taken there for the standard streams however they are
// redirected.
extern const char* const kStandardInput;
extern const char* const kStandardOutput;
// And standard error: "/dev/stderr"; "CONERR$" on Windows.
extern const char* const kStandardError;

// Makes sure that none of the standard streams (input, output, error) is a
// closed descriptor, which the next file opened would take: that file would
// then be read or written as if it were the stream. Each closed one is
// opened on the null device and counts as closed from then on (see
// NamedDescriptor, IsClosedDescriptor). Call it first, before any file is
// opened. Nothing to do on Windows.
void GuardStandardStreams();

// The descriptor of this process that `path` names by itself, -1 when it
// names none: 0, 1 and 2 for kStandardInput, kStandardOutput and
// /dev/stderr, and N for /dev/fd/N and /proc/self/fd/N, each only while that
// descriptor is open (and, for a standard stream, was open when the program
// started). Reading or writing such a path goes through the
// descriptor the program was given: opening it again would start a regular
// file anew, and a socket cannot be opened at all.
int NamedDescriptor(const NativePath& path);

// The descriptor writing to `path` goes through, or -1 for a file to be
// written as such: NamedDescriptor, else 1 when `path` leads to the very
// pipe, device or file that standard output is.
int OutputDescriptor(const NativePath& path);

// Whether `path` names a descriptor of this process, as NamedDescriptor
// reads paths, that is not open: "-" given for a stream that was closed.
bool IsClosedDescriptor(const NativePath& path);

// Whether `a` and `b` name one and the same existing file, however they are
// spelt: through symbolic links, hard links, "." and "..".
bool IsSameFile(const NativePath& a, const NativePath& b);

// Whether what is written to `a` and to `b` would land in one and the same
// file: an existing one however it is reached (links, another spelling, a
// descriptor of the program that leads to it), or, where nothing is yet, the
// same name in the same folder. A terminal or another character device, where
// writes mix rather than replace each other, does not count.
bool IsSameDestination(const NativePath& a, const NativePath& b);

// Whether `path`, or a symbolic link it leads through by its last step, is
// a link that the system's guard for shared folders would not follow for
// this process: one in a sticky folder that anyone may write, owned by
// neither this process's user nor the folder's owner. Such a link was put
// there by someone else to have the program write where they choose;
// ReplacingFile refuses it whether the guard is on or not. Never on Windows.
bool IsLinkOfAnotherUser(const NativePath& path);

// The current folder as the system names it; false when it cannot be had.
bool CurrentFolder(NativePath& path);

// Whether `stream` is a terminal, where a line can be rewritten in place.
bool IsTerminal(std::FILE* stream);
// Whether a new file may be made in the existing folder `folder`, as far as
// its permissions tell; when not, `reason` says why.
bool CanMakeFileIn(const NativePath& folder, SystemError& reason);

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
// `name` into UTF-8, appended to `out`: iconv's names on Linux; on Windows
// the code page that an iconv name stands for (koi8-r, cp437, shift_jis,
// windows-1251, cpNNNN and iso-8859-N for any code page the system has).
// Unknown when it knows no such name; Invalid when the bytes are not text
// in that encoding, from `invalidAt` on: the first byte that does not decode.
Conversion ConvertToUtf8(const std::string& name, std::string_view bytes, std::string& out, std::size_t& invalidAt);
// The offset in `bytes` of the character whose UTF-8 begins at `utf8Offset`
// of what ConvertToUtf8 puts out for them: the input where a character it
// converted went wrong. Windows' code pages decode into Unicode characters
// only, so there it is not needed and gives 0.
std::size_t ConvertedFrom(const std::string& name, std::string_view bytes, std::size_t utf8Offset);

// A block of memory of its own from the system, for a large array: mapped
// when asked for, given back to the system when unmapped. Where the system
// has large pages (2 MB on Linux), the block is laid out for them and asks
// for them: touching its memory the first time then costs one page fault
// for each 2 MB, not one for each 4 KB, and on a virtual machine a fault
// costs some microseconds. Such a block is rounded up to whole large pages,
// which memory holds once they are touched. Null when the system has no
// memory to give.
void* MapLargeBlock(std::size_t bytes);
// `block`, of `bytes` bytes, now `newBytes` long, its first bytes kept (as
// many as both sizes have); it may move. Null when that failed, and then
// `block` is as it was.
void* RemapLargeBlock(void* block, std::size_t bytes, std::size_t newBytes);
// Gives back `block`, of `bytes` bytes, from MapLargeBlock or RemapLargeBlock.
void UnmapLargeBlock(void* block, std::size_t bytes);

// A file written so that it appears complete or not at all. The content goes
// to a temporary file in the target's folder, unnamed until it is complete
// where the system allows; else (or when the environment variable
// ROWSMITH_NAMED_TEMPORARY is set and not empty, so that this way can be tested) it is named
// ".rowsmith-" and a part nobody can guess. The target's folder is held from
// Open or OpenNew on, and every file is made and named in the folder held:
// a folder replaced meanwhile by a link cannot redirect the write. Two ways
// to finish:
// - Open and Commit replace the target. A symbolic link is followed and its
//   target replaced, unless it is a link of another user (see
//   IsLinkOfAnotherUser): then Open fails, the reason "Permission denied"; an existing target that is not a regular file (a device,
//   a pipe) is written in place, and a path that leads to a descriptor of
//   the program (see OutputDescriptor) is written through it, where it
//   stands, neither truncated nor replaced. A new file gets the permissions an ordinary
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
    // When the file reaches the disk. Written: when the system writes it
    // back, in its own time, as every ordinary save; ext4 and btrfs put the
    // content of a file that replaces another on the disk before its new
    // name, others may not, and a power cut soon after the replacing may then
    // leave the name leading to an empty file. Synced: the content is on the
    // disk before it takes its name, and the name (its folder) after, so the
    // file outlives a power cut from the moment the commit returns; the
    // folder must then also be readable (on POSIX systems).
    enum class Durability { Written, Synced };

    explicit ReplacingFile(Durability durability = Durability::Written);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Removes the temporary file when no commit was reached.
    ~ReplacingFile();
    // Why the first failure since Open or OpenNew happened, as the system
    // said; 0 when it said nothing.
    SystemError Error() const { return m_error; }

    // For replacing `path`. False when the target cannot be written (a
    // read-only file, a folder, a folder that cannot be written).
    bool Open(const NativePath& path);
    // For a new file in the folder of `path`. False when the folder cannot be written.
    bool OpenNew(const NativePath& path);
    bool Write(const char* data, std::size_t size);
    // After Open: flushes, closes and moves the content into place; false on
    // any failure, which leaves an existing target untouched unless it was
    // being written in place, or unless the folder could not be put on the
    // disk after the move (Synced).
    bool Commit();

    enum class Naming { Named, Taken, Failed };
    // After OpenNew: gives the complete content the name `path`, in the same
    // folder, unless anything at all is there (a file of any kind, a folder,
    // a symbolic link, even one that leads nowhere). Taken then, and it may
    // be called again with another name; Failed discards the content (or,
    // Synced, the folder could not be put on the disk after the naming).
    Naming CommitNew(const NativePath& path);

private:
    bool OpenInPlace();
    bool OpenDescriptor(int descriptor);
    bool OpenFolderOf(const NativePath& path);
    bool CreateTemporary();
    bool NameUnnamedFile();
    bool Finish();
    bool FlushFolder();
    bool CloseFile();
    bool Fail();
    void Discard();

    const Durability m_durability;
    std::FILE* m_file = nullptr;
    // The target's folder, held from Open or OpenNew to the end, and its name there.
    struct Place;
    std::unique_ptr<Place> m_place;
    bool m_unnamed = false;  // the content is in a file without a name yet
    bool m_inPlace = false;  // the content goes straight into the target
    bool m_finished = false; // all is flushed (and a named temporary file closed)
    SystemError m_error = 0; // why the first failure since Open or OpenNew failed
};

// How many threads of this process can run at once: the CPUs it may run on
// (its affinity), or its share of them under a CPU limit of its control
// group, whichever is fewer; at least 1. The share is the quota over the
// period of the cgroup v2 limit (cpu.max) of its group or of any group above
// it, whichever is lowest, rounded up. On Windows: the CPUs of the process's
// affinity mask.
unsigned UsableProcessors();

// From now on every signal that ends the process by default and is sent to
// it (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGALRM, SIGUSR1 and the
// like) first removes the named temporary files of every ReplacingFile, then
// ends the process as it does by default; a signal the process was started
// to ignore stays ignored. SIGXFSZ is ignored, so that a write beyond a
// file-size limit fails as any other write error does. Not covered: a fault
// of the process itself (SIGSEGV and the like) and its own abort(). Call it
// once, before any thread that could make such a file is started. On POSIX
// systems the signals are waited for by a thread of their own, started only
// when the first named temporary file is made (most systems make unnamed
// ones, which leave nothing behind); until then a signal ends the process
// at once.
void RemoveTemporaryFilesOnSignals();

// From now on the first Ctrl+C (SIGINT), SIGTERM or SIGHUP (on Windows Ctrl+C
// or Ctrl+Break) sets `stop` instead of ending the process, so that a run
// of many files ends in good order; the next one ends the process as
// RemoveTemporaryFilesOnSignals says. Call it after that.
void StopOnInterrupt(std::atomic<bool>& stop);

} // namespace platform

#endif
