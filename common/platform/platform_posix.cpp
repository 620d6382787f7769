#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

bool CopyModificationTime(const NativePath& from, const NativePath& to)
{
    struct stat source;
    if (stat(from.c_str(), &source) != 0) return false;
    // Checked and stamped through one handle, so that what is stamped is the
    // file that was checked; a handle of this kind opens nothing, not even a device.
    const int fd = open(to.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat target;
    bool ok = fstat(fd, &target) == 0;
    if (ok && S_ISREG(target.st_mode)) {
        char handle[32];
        std::snprintf(handle, sizeof handle, "/proc/self/fd/%d", fd);
        const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
        ok = utimensat(AT_FDCWD, handle, times, 0) == 0;
    }
    close(fd);
    return ok;
}

InputFile::~InputFile()
{
    Close();
}

void InputFile::Close()
{
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_regular = false;
    m_size = 0;
    m_held.clear();
    m_held.shrink_to_fit();
}

namespace {

// Reads what a pipe or a device gives until its end.
InputFile::Status ReadToEnd(int fd, std::string& bytes)
{
    try {
        bytes.resize(1 << 16);
        std::size_t filled = 0;
        for (;;) {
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

// Waits until a pipe opened without waiting for a writer has something to
// read or its writer has gone, then lets its reads wait as usual. As while
// reading, only a signal ends the wait, and with it the program.
bool AwaitData(int fd)
{
    struct pollfd ready = {fd, POLLIN, 0};
    while (poll(&ready, 1, -1) < 0)
        if (errno != EINTR) return false;
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

} // namespace

InputFile::Status InputFile::Open(const NativePath& path)
{
    Close();
    // Without O_NONBLOCK a pipe that nobody writes into yet would hold the
    // open itself, where no wait is expected.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Status::NotFound : Status::CannotOpen;
    struct stat st;
    Status status = Status::Opened;
    if (fstat(fd, &st) != 0) {
        status = Status::ReadError;
    } else if (S_ISDIR(st.st_mode)) {
        status = Status::NotFound;
    } else if (!S_ISREG(st.st_mode)) {
        status = AwaitData(fd) ? ReadToEnd(fd, m_held) : Status::ReadError;
    } else {
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        m_regular = true;
        m_size = static_cast<std::uint64_t>(st.st_size);
        m_fd = fd;
        return status;
    }
    close(fd);
    if (status != Status::Opened) Close();
    return status;
}

bool InputFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const
{
    while (size > 0) {
        const ssize_t n = pread(m_fd, buffer, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

void GiveLargeBlocksBackWhenFreed()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
}

Conversion ConvertToUtf8(const std::string& name, std::string_view bytes, std::string& out, std::size_t& invalidAt)
{
    // An empty name would be the locale's encoding.
    if (name.empty()) return Conversion::Unknown;
    const iconv_t converter = iconv_open("UTF-8", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return Conversion::Unknown;
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t used = out.size();
    Conversion result = Conversion::Converted;
    // Once all is read, one more call puts out what a stateful encoding still holds.
    for (bool flushing = false;;) {
        out.resize(used + std::max<std::size_t>(inLeft * 2, 64));
        char* to = out.data() + used;
        std::size_t toLeft = out.size() - used;
        const std::size_t done = flushing ? iconv(converter, nullptr, nullptr, &to, &toLeft)
                                          : iconv(converter, &in, &inLeft, &to, &toLeft);
        const int error = errno;
        used = static_cast<std::size_t>(to - out.data());
        if (done != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
        } else if (error != E2BIG) {
            invalidAt = static_cast<std::size_t>(in - bytes.data());
            result = Conversion::Invalid;
            break;
        }
    }
    out.resize(used);
    iconv_close(converter);
    return result;
}

bool IsSameFile(const NativePath& a, const NativePath& b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool CurrentFolder(NativePath& path)
{
    for (std::size_t size = 256; size <= (1u << 20); size *= 2) {
        path.assign(size, '\0');
        if (getcwd(path.data(), size)) {
            path.resize(std::strlen(path.c_str()));
            return true;
        }
        if (errno != ERANGE) break;
    }
    path.clear();
    return false;
}

bool IsPathTooLong(const NativePath& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) != 0 && errno == ENAMETOOLONG;
}

NativePath FoldDots(const NativePath& path)
{
    std::string folded; // no final slash, so empty for the root
    bool leads = true;  // the steps so far lead to something
    for (std::size_t begin = 0; begin < path.size();) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string_view step(path.data() + begin, end - begin);
        begin = end + 1;
        if (step.empty() || step == ".") continue;
        if (step == ".." && leads) {
            // With a final slash, as ".." asks for a folder: after a file the system refuses it.
            if (char* real = realpath((folded + '/').c_str(), nullptr)) {
                folded = real;
                std::free(real);
                folded.erase(folded.find_last_of('/'));
                continue;
            }
            leads = false;
        }
        folded += '/';
        folded += step;
    }
    if (folded.empty() || path.back() == '/') folded += '/';
    return folded;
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
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return false;
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

mode_t CreationMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool IsPermissionError(int error)
{
    return error == EACCES || error == EPERM;
}

// The named temporary files that exist, for a signal that ends the process
// to remove. Each is made, renamed and removed under the lock, so none is
// missing from the list while it exists. Neither is ever destroyed: a signal
// may come while the process ends.
std::mutex& TemporaryLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<std::string>& TemporaryFiles()
{
    static auto* files = new std::vector<std::string>;
    return *files;
}

void Forget(const std::string& temporary)
{
    auto& files = TemporaryFiles();
    files.erase(std::remove(files.begin(), files.end(), temporary), files.end());
}

// Runs `rename`, which moves `temporary` away (or removes it), under the lock,
// and forgets the name when it did.
template <typename Rename>
bool MoveTemporary(std::string& temporary, Rename rename)
{
    std::lock_guard<std::mutex> hold(TemporaryLock());
    if (!rename(temporary.c_str())) return false;
    Forget(temporary);
    temporary.clear();
    return true;
}

std::string UnnamedFileLink(std::FILE* file)
{
    return "/proc/self/fd/" + std::to_string(fileno(file));
}

// Makes room for `size` bytes in `fd`, which holds `had`, before any of it
// is overwritten; false, with the file as it was, where there is no room.
bool ReserveRoom(int fd, off_t had, off_t size)
{
    if (size <= had || posix_fallocate(fd, 0, size) == 0) return true;
    // A reservation that failed part way may have grown the file: cut back
    // to the old size, the old content is whole.
    while (ftruncate(fd, had) != 0 && errno == EINTR) {
    }
    return false;
}

// Writes the whole file `from` into the existing file `to`, in place. The
// room is reserved first, so that a volume without it leaves `to` as it was
// rather than cut short.
bool CopyInto(const std::string& from, const std::string& to)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = in < 0 ? -1 : open(to.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    struct stat source, target;
    bool ok = in >= 0 && out >= 0 && fstat(in, &source) == 0 && fstat(out, &target) == 0 &&
              ReserveRoom(out, target.st_size, source.st_size);
    char buffer[1 << 16];
    while (ok) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    // What is left of a longer old content goes only now.
    ok = ok && ftruncate(out, source.st_size) == 0;
    if (out >= 0 && close(out) != 0) ok = false;
    if (in >= 0) close(in);
    return ok;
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
    if (!m_temporary.empty())
        MoveTemporary(m_temporary, [](const char* name) { return unlink(name) == 0 || errno == ENOENT; });
    m_temporary.clear();
    m_unnamed = false;
    m_inPlace = false;
    m_finished = false;
}

bool ReplacingFile::OpenInPlace(const NativePath& path)
{
    // The target exists: opened without O_CREAT, which a sticky folder may
    // refuse for another user's file even where writing it is allowed.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    if (!(m_file = fdopen(fd, "wb"))) {
        close(fd);
        return false;
    }
    m_inPlace = true;
    return true;
}

bool ReplacingFile::Open(const NativePath& path)
{
    Discard();
    // Devices and pipes are looked up as the system resolves the path, so a
    // link such as /dev/stdout reaches whatever it stands for.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        m_target = path;
        return OpenInPlace(path);
    }
    m_target = path;
    if (!FollowLinks(m_target)) return false;

    const bool exists = stat(m_target.c_str(), &st) == 0;
    if (exists && access(m_target.c_str(), W_OK) != 0) return false;

    const int fd = CreateTemporary();
    if (fd < 0) return exists && IsPermissionError(errno) && OpenInPlace(m_target);
    // The owner and group of a replaced file stay where the system allows it
    // (root, or a group of one's own); a refusal leaves them as created.
    if (exists && fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
    if (fchmod(fd, exists ? (st.st_mode & 07777) : CreationMode()) != 0 || !(m_file = fdopen(fd, "wb"))) {
        if (!m_file) close(fd);
        Discard();
        return false;
    }
    return true;
}

bool ReplacingFile::OpenNew(const NativePath& path)
{
    Discard();
    m_target = path;
    const int fd = CreateTemporary();
    if (fd < 0) return false;
    if (fchmod(fd, CreationMode()) != 0 || !(m_file = fdopen(fd, "wb"))) {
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
    const char* named = std::getenv("ROWSMITH_NAMED_TEMPORARY");
    if (!(named && *named) && access("/proc/self/fd", X_OK) == 0) {
        const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_unnamed = true;
            return fd;
        }
    }
#endif
    std::string temporary = folder + "/.rowsmith-XXXXXX";
    std::lock_guard<std::mutex> hold(TemporaryLock());
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd >= 0) {
        m_temporary = temporary;
        TemporaryFiles().push_back(temporary);
    }
    return fd;
}

bool ReplacingFile::NameUnnamedFile()
{
    const std::string source = UnnamedFileLink(m_file);
    std::lock_guard<std::mutex> hold(TemporaryLock());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            FolderOf(m_target) + "/.rowsmith-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_temporary = name;
            TemporaryFiles().push_back(name);
            m_unnamed = false;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool ReplacingFile::Write(const char* data, std::size_t size)
{
    return m_file && !m_finished && std::fwrite(data, 1, size, m_file) == size;
}

// Flushes what was written; a file that has (or needs) no name is closed.
bool ReplacingFile::Finish()
{
    if (m_finished) return true;
    if (!m_file) return false;
    bool ok = std::fflush(m_file) == 0 && !std::ferror(m_file);
    if (!m_unnamed) {
        ok = std::fclose(m_file) == 0 && ok;
        m_file = nullptr;
    }
    m_finished = ok;
    return ok;
}

bool ReplacingFile::Commit()
{
    if (!Finish()) {
        Discard();
        return false;
    }
    if (m_inPlace) {
        Discard();
        return true;
    }
    if (m_unnamed && !NameUnnamedFile()) {
        Discard();
        return false;
    }
    const bool closed = !m_file || std::fclose(m_file) == 0;
    m_file = nullptr;
    int error = 0;
    const bool moved = closed && MoveTemporary(m_temporary, [&](const char* name) {
        if (std::rename(name, m_target.c_str()) == 0) return true;
        error = errno;
        return false;
    });
    // The folder lets nobody but the owner replace the target, yet the
    // target may be written: written in place, as a plain write would.
    const bool written = moved || (IsPermissionError(error) && CopyInto(m_temporary, m_target));
    Discard();
    return written;
}

ReplacingFile::Naming ReplacingFile::CommitNew(const NativePath& path)
{
    if (m_inPlace || !Finish()) {
        Discard();
        return Naming::Failed;
    }
    int error = 0;
    if (m_unnamed) {
        if (linkat(AT_FDCWD, UnnamedFileLink(m_file).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            const bool closed = std::fclose(m_file) == 0;
            m_file = nullptr;
            if (!closed) unlink(path.c_str());
            Discard();
            return closed ? Naming::Named : Naming::Failed;
        }
        error = errno;
    } else {
        const bool named = MoveTemporary(m_temporary, [&](const char* name) {
            if (renameat2(AT_FDCWD, name, AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
            // A file system without that rename: a hard link refuses to replace just as well.
            const bool unsupported = errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
            if (unsupported && link(name, path.c_str()) == 0) {
                unlink(name);
                return true;
            }
            error = errno;
            return false;
        });
        if (named) {
            Discard();
            return Naming::Named;
        }
    }
    if (error == EEXIST) return Naming::Taken;
    Discard();
    return Naming::Failed;
}

void RemoveTemporaryFilesOnSignals()
{
    // Beyond a file-size limit a write fails (EFBIG) and is reported like a
    // full disk; the signal would end the process with its file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    sigset_t taken;
    sigemptyset(&taken);
    const auto take = [&taken](int signal) {
        struct sigaction current;
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&taken, signal);
    };
    // Every signal whose default action ends the process, but those the
    // hardware raises for a fault of this process (SIGSEGV, SIGBUS, SIGILL,
    // SIGFPE, SIGTRAP, SIGSYS), which go to the thread at fault and never to
    // the one that waits, and SIGPIPE, with which a reader that stops
    // reading an output pipe ends the run quietly as usual.
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGVTALRM, SIGPROF,
                             SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT})
        take(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) take(signal);
    // Blocked here, so in every thread started later, and waited for by one thread.
    if (pthread_sigmask(SIG_BLOCK, &taken, nullptr) != 0) return;
    try {
        std::thread([taken] {
            int signal = 0;
            while (sigwait(&taken, &signal) != 0) {
            }
            // Held to the end: no temporary file is made or renamed any more.
            TemporaryLock().lock();
            for (const std::string& name : TemporaryFiles()) unlink(name.c_str());
            std::signal(signal, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            raise(signal);
        }).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
    } catch (const std::bad_alloc&) {
        pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
    }
}

} // namespace platform
