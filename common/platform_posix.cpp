/*
 * Does the POSIX side of reading input and replacing output. Input is handed out as one view of
 * bytes: a regular file is mapped, anything else is copied to its end into memory, and closing
 * ends the view. Output goes to a temporary file in the target's folder, and committing renames it
 * over the target, so a reader finds either the old content or the new. An output left uncommitted
 * is discarded when the object is destroyed or opened again. Two helpers parse numbers whatever
 * the program's locale and copy a modification time.
 */
#include "platform.h"

#include <cerrno>
#include <cstdint>
#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <locale.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

double StrToDoubleC(const char* text, char** end)
{
    // Made once and kept, so a decimal comma set by setlocale does not change how "1.5" is read.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, end, c);
}

bool CopyModificationTime(const std::string& from, const std::string& to)
{
    struct stat st;
    if (stat(from.c_str(), &st) != 0) return false;
    // The first entry is the access time, which is left as it is.
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    return utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

InputFile::~InputFile()
{
    Close();
}

void InputFile::Close()
{
    if (m_mapping) munmap(m_mapping, m_mappedSize);
    m_mapping = nullptr;
    m_mappedSize = 0;
    m_read.clear();
    // Clearing alone would keep the capacity of a large copied stream.
    m_read.shrink_to_fit();
    m_bytes = {};
}

namespace {

// Reads what a pipe or a device gives until its end.
InputFile::Status ReadToEnd(int fd, std::string& bytes)
{
    try {
        bytes.resize(1 << 16);
        std::size_t filled = 0;
        for (;;) {
            // There must be room left, since a read of zero bytes would return 0 and pass for the
            // end; 65536 full bytes grow to 131072.
            if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
            const ssize_t n = read(fd, bytes.data() + filled, bytes.size() - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return InputFile::Status::ReadError;
            if (n == 0) break;
            filled += static_cast<std::size_t>(n);
        }
        bytes.resize(filled);
    } catch (const std::bad_alloc&) {
        return InputFile::Status::OutOfMemory;
    }
    return InputFile::Status::Opened;
}

} // namespace

InputFile::Status InputFile::Open(const std::string& path)
{
    Close();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Status::NotFound : Status::CannotOpen;
    struct stat st;
    Status status = Status::Opened;
    if (fstat(fd, &st) != 0) {
        status = Status::ReadError;
    } else if (S_ISDIR(st.st_mode)) {
        // A directory opens for reading without an error, so it is told apart here.
        status = Status::NotFound;
    } else if (!S_ISREG(st.st_mode)) {
        status = ReadToEnd(fd, m_read);
        // The view points into m_read, which must stay unchanged until Close.
        m_bytes = m_read;
    } else if (st.st_size > 0) {
        m_mappedSize = static_cast<std::size_t>(st.st_size);
        m_mapping = mmap(nullptr, m_mappedSize, PROT_READ, MAP_PRIVATE, fd, 0);
        if (m_mapping == MAP_FAILED) {
            m_mapping = nullptr;
            status = errno == ENOMEM ? Status::OutOfMemory : Status::ReadError;
        } else {
            madvise(m_mapping, m_mappedSize, MADV_SEQUENTIAL);
            m_bytes = std::string_view(static_cast<const char*>(m_mapping), m_mappedSize);
        }
    }
    // The mapping outlives its descriptor.
    close(fd);
    if (status != Status::Opened) Close();
    return status;
}

void InputFile::Release(std::string_view done) const
{
    const bool inMapping = done.data() >= m_bytes.data() && done.data() + done.size() <= m_bytes.data() + m_bytes.size();
    if (!m_mapping || done.empty() || !inMapping) return;
    static const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // madvise wants a page-aligned start: with pages of 4096, 100 bytes at offset 5000 give 4096
    // to 5100. Neighbouring bytes on a dropped page are read from the file again when touched.
    const auto begin = reinterpret_cast<std::uintptr_t>(done.data()) & ~(pageSize - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(done.data() + done.size());
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a chain of symbolic links ends at (which need not exist yet).
bool FollowLinks(std::string& path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        // A path that cannot be examined counts as the end of the chain.
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        // Some links, such as those in /proc, report a size of 0.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return false;
        target.resize(static_cast<std::size_t>(n));
        // A relative target counts from the link's own folder: "/d/link" to "t/f" gives "/d/t/f".
        path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

mode_t CreationMode()
{
    // The mask can only be read by setting it, so it is put back at once; 022 gives mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

ReplacingFile::~ReplacingFile()
{
    Discard();
}

void ReplacingFile::Discard()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    // An unnamed file has already vanished with its last descriptor.
    if (!m_temporary.empty()) unlink(m_temporary.c_str());
    m_temporary.clear();
    m_unnamed = false;
}

bool ReplacingFile::Open(const std::string& path)
{
    Discard();
    m_target = path;
    if (!FollowLinks(m_target)) return false;

    struct stat st;
    const bool exists = stat(m_target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe cannot be replaced, so it is written directly, with no temporary file
        // to rename.
        m_file = std::fopen(m_target.c_str(), "wb");
        return m_file != nullptr;
    }
    // Renaming needs write permission on the folder only, so without this a read-only file would
    // be replaced.
    if (exists && access(m_target.c_str(), W_OK) != 0) return false;

    const int fd = CreateTemporary();
    if (fd < 0) return false;
    // The owner and group of a replaced file stay where the system allows it
    // (root, or a group of one's own); a refusal leaves them as created.
    if (exists && fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
    // Set after the owner, because changing the owner may clear the set-user-ID and set-group-ID
    // bits.
    if (fchmod(fd, exists ? (st.st_mode & 07777) : CreationMode()) != 0 || !(m_file = fdopen(fd, "wb"))) {
        // No stream owns the descriptor yet, so Discard would not close it.
        if (!m_file) close(fd);
        Discard();
        return false;
    }
    return true;
}

// Where the system has unnamed files, the content gets a name only once it
// is complete, so a run that is killed leaves nothing behind.
int ReplacingFile::CreateTemporary()
{
    const std::string folder = FolderOf(m_target);
#ifdef O_TMPFILE
    // NameUnnamedFile links the file through this folder, so without it a named file is made from
    // the start.
    if (access("/proc/self/fd", X_OK) == 0) {
        const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_unnamed = true;
            return fd;
        }
    }
#endif
    // In the target's folder, because rename does not cross file systems.
    std::string temporary = folder + "/.rowsmith-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd >= 0) m_temporary = temporary;
    return fd;
}

bool ReplacingFile::NameUnnamedFile()
{
    const std::string source = "/proc/self/fd/" + std::to_string(fileno(m_file));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            FolderOf(m_target) + "/.rowsmith-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        // The /proc entry is a symbolic link, so it must be followed to reach the file. linkat
        // never overwrites, so a taken name gives EEXIST and the next number is tried.
        if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_temporary = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool ReplacingFile::Write(const char* data, std::size_t size)
{
    // The stream buffers, so a full disk may show only in Commit.
    return m_file && std::fwrite(data, 1, size, m_file) == size;
}

bool ReplacingFile::Commit()
{
    if (!m_file) return false;
    bool flushed = std::fflush(m_file) == 0 && !std::ferror(m_file);
    // Named while still open, since closing an unnamed file deletes it.
    if (flushed && m_unnamed) flushed = NameUnnamedFile();
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!flushed || !closed) {
        Discard();
        return false;
    }
    if (!m_temporary.empty()) {
        if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
            Discard();
            return false;
        }
        // Forgotten, so that Discard does not try to remove a name that has moved.
        m_temporary.clear();
    }
    return true;
}

} // namespace platform
