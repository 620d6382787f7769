#include "fileprimitives.h"
#include "streamstart.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {

bool CopyModificationTime(const NativePath& from, const NativePath& to, SystemError& reason)
{
    if (OutputDescriptor(to) >= 0) return true;
    struct stat source;
    if (stat(from.c_str(), &source) != 0) {
        reason = errno;
        return false;
    }
    // Checked and stamped through one handle, so that what is stamped is the
    // file that was checked; a handle of this kind opens nothing, not even a device.
    const int fd = open(to.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        reason = errno;
        return false;
    }
    struct stat target;
    bool ok = fstat(fd, &target) == 0;
    if (ok && S_ISREG(target.st_mode)) {
        char handle[32];
        std::snprintf(handle, sizeof handle, "/proc/self/fd/%d", fd);
        const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
        ok = utimensat(AT_FDCWD, handle, times, 0) == 0;
    }
    if (!ok) reason = errno;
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
    m_start = 0;
    m_error = 0;
    m_size = 0;
}

const char* const kStandardInput = "/dev/stdin";
const char* const kStandardOutput = "/dev/stdout";
const char* const kStandardError = "/dev/stderr";

NativePath HoldingFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

namespace {

// The standard streams that were closed when the program started (see GuardStandardStreams).
bool g_closedStream[3] = {};

bool IsOpen(int fd)
{
    if (fd >= 0 && fd < 3 && g_closedStream[fd]) return false;
    return fd >= 0 && fcntl(fd, F_GETFD) != -1;
}

// The number that `text` is, if it is one and nothing else; else -1.
int DescriptorNumber(std::string_view text)
{
    if (text.empty() || text.size() > 9) return -1;
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A file without a name in HoldingFolder(), for reading and writing; -1
// when none can be made.
int CreateHoldingFile()
{
    const std::string folder = HoldingFolder();
#ifdef O_TMPFILE
    const int unnamed = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return unnamed;
#endif
    // Named only for a moment, under the lock that a signal's removal of
    // the temporary files waits for.
    std::string name = folder + "/.rowsmith-XXXXXX";
    std::lock_guard<std::mutex> hold(native::TemporaryFilesLock());
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

// How long a wait for a stream's next bytes lasts before the caller is
// asked again whether to go on.
constexpr int kWaitMilliseconds = 100;

// Waits until `fd` has something to read or its writer has gone (a pipe
// opened without waiting for a writer has neither until one comes), asking
// `keepGoing` between waits. Opened, or how the wait ended.
InputFile::Status AwaitData(int fd, const InputFile::KeepGoing& keepGoing)
{
    struct pollfd ready = {fd, POLLIN, 0};
    for (;;) {
        const int n = poll(&ready, 1, keepGoing ? kWaitMilliseconds : -1);
        if (n > 0) return InputFile::Status::Opened;
        if (n < 0 && errno != EINTR) return InputFile::Status::ReadError;
        if (keepGoing && !keepGoing()) return InputFile::Status::Stopped;
    }
}

// Copies what `from` gives, until its end, into a new file without a name:
// `held`, of `size` bytes. Memory holds one block however much comes, and
// the stream's start until `screen` has seen it. Each read waits for its
// bytes first, so that it never blocks and `keepGoing` is heard however
// slow the stream; a stream opened without waiting (a pipe) stays so, and
// where it has nothing after all it is waited for again.
InputFile::Status Hold(int from, int& held, std::uint64_t& size, const InputFile::KeepGoing& keepGoing,
                       const InputFile::Screen& screen)
{
    held = CreateHoldingFile();
    if (held < 0) return InputFile::Status::HoldFailed;
    StreamStart start(screen);
    char block[1 << 16];
    for (size = 0;;) {
        const InputFile::Status waited = AwaitData(from, keepGoing);
        if (waited != InputFile::Status::Opened) return waited;
        const ssize_t n = read(from, block, sizeof block);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return InputFile::Status::ReadError;
        if (n == 0) return start.End() ? InputFile::Status::Opened : InputFile::Status::Refused;
        if (!start.Take(std::string_view(block, static_cast<std::size_t>(n)))) return InputFile::Status::Refused;
        if (!WriteAll(held, block, static_cast<std::size_t>(n))) return InputFile::Status::HoldFailed;
        size += static_cast<std::uint64_t>(n);
        if (keepGoing && !keepGoing()) return InputFile::Status::Stopped;
    }
}

// The descriptor number that `path` names by itself, open or not; else -1.
int DescriptorIn(const NativePath& path)
{
    const char* const streams[] = {kStandardInput, kStandardOutput, kStandardError};
    for (int n = 0; n < 3; ++n)
        if (path == streams[n]) return n;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"})
        if (path.compare(0, folder.size(), folder) == 0)
            return DescriptorNumber(std::string_view(path).substr(folder.size()));
    return -1;
}


} // namespace

void GuardStandardStreams()
{
    for (int fd = 0; fd < 3; ++fd) {
        if (IsOpen(fd)) continue;
        // Opened in order, so the null device takes the lowest free number: this one.
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
        g_closedStream[fd] = true;
    }
}

int NamedDescriptor(const NativePath& path)
{
    const int fd = DescriptorIn(path);
    return IsOpen(fd) ? fd : -1;
}

bool IsClosedDescriptor(const NativePath& path)
{
    const int fd = DescriptorIn(path);
    return fd >= 0 && !IsOpen(fd);
}

int OutputDescriptor(const NativePath& path)
{
    const int named = NamedDescriptor(path);
    if (named >= 0) return named;
    struct stat target, output;
    const bool same = IsOpen(1) && stat(path.c_str(), &target) == 0 && fstat(1, &output) == 0 &&
                      target.st_dev == output.st_dev && target.st_ino == output.st_ino;
    return same ? 1 : -1;
}

InputFile::Status InputFile::Open(const NativePath& path, const KeepGoing& keepGoing, const Screen& screen)
{
    Close();
    // Without O_NONBLOCK a pipe that nobody writes into yet would hold the
    // open itself, where no wait is expected.
    const int named = NamedDescriptor(path);
    const int fd = named >= 0 ? fcntl(named, F_DUPFD_CLOEXEC, 0) : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        m_error = errno;
        return errno == ENOENT || errno == ENOTDIR ? Status::NotFound : Status::CannotOpen;
    }
    struct stat st;
    Status status = Status::Opened;
    if (fstat(fd, &st) != 0) {
        status = Status::ReadError;
    } else if (S_ISDIR(st.st_mode)) {
        status = Status::NotFound;
    } else if (named >= 0 && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) {
        // The write end of a pipe would be waited on for good.
        errno = EBADF;
        status = Status::CannotOpen;
    } else if (!S_ISREG(st.st_mode)) {
        status = Hold(fd, m_fd, m_size, keepGoing, screen);
    } else {
        // A file given as a descriptor is read from where the descriptor
        // stands, as a program reading its standard input would.
        const off_t at = named >= 0 ? lseek(fd, 0, SEEK_CUR) : 0;
        m_start = static_cast<std::uint64_t>(std::clamp<off_t>(at, 0, st.st_size));
        m_size = static_cast<std::uint64_t>(st.st_size) - m_start;
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        m_fd = fd;
        return status;
    }
    const bool said = status == Status::ReadError || status == Status::CannotOpen || status == Status::HoldFailed;
    const SystemError error = said ? errno : 0;
    close(fd);
    if (status != Status::Opened) Close();
    m_error = error;
    return status;
}

bool InputFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const
{
    offset += m_start;
    while (size > 0) {
        const ssize_t n = pread(m_fd, buffer, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_error = n < 0 ? errno : 0;
            return false;
        }
        buffer += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t InLargePages(std::size_t bytes)
{
    return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

void* MapBlock(void* where, std::size_t size)
{
    void* mapped = mmap(where, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

bool IsAligned(const void* block)
{
    return reinterpret_cast<std::uintptr_t>(block) % kLargePage == 0;
}

// A block of `size` bytes, a whole number of large pages, that starts on a
// large page: only a whole aligned large page can be one. The system places
// a new mapping below the last: a block that does not start on one is
// mapped again at the large page below it, which is free as a rule, so that
// the address space it takes is its own size. Only where that place is
// taken is a large page more mapped, and trimmed.
char* MapAligned(std::size_t size)
{
    void* mapped = MapBlock(nullptr, size);
    if (!mapped || IsAligned(mapped)) return static_cast<char*>(mapped);
    const std::uintptr_t below = reinterpret_cast<std::uintptr_t>(mapped) / kLargePage * kLargePage;
    munmap(mapped, size);
    mapped = MapBlock(reinterpret_cast<void*>(below), size);
    if (!mapped || IsAligned(mapped)) return static_cast<char*>(mapped);
    munmap(mapped, size);
    mapped = MapBlock(nullptr, size + kLargePage);
    if (!mapped) return nullptr;
    char* const start = static_cast<char*>(mapped);
    const std::size_t skipped = (kLargePage - reinterpret_cast<std::uintptr_t>(start) % kLargePage) % kLargePage;
    if (skipped > 0) munmap(start, skipped);
    munmap(start + skipped + size, kLargePage - skipped);
    return start + skipped;
}

} // namespace

void* MapLargeBlock(std::size_t bytes)
{
    char* const block = MapAligned(InLargePages(bytes));
    if (!block) return nullptr;
#ifdef MADV_HUGEPAGE
    // Only a wish: where large pages are off or none is free, small ones serve.
    madvise(block, InLargePages(bytes), MADV_HUGEPAGE);
#endif
    return block;
}

void* RemapLargeBlock(void* block, std::size_t bytes, std::size_t newBytes)
{
#ifdef MREMAP_MAYMOVE
    // The pages are moved, not copied, and keep their wish for large pages.
    void* moved = mremap(block, InLargePages(bytes), InLargePages(newBytes), MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : moved;
#else
    void* moved = MapLargeBlock(newBytes);
    if (!moved) return nullptr;
    std::memcpy(moved, block, std::min(bytes, newBytes));
    UnmapLargeBlock(block, bytes);
    return moved;
#endif
}

void UnmapLargeBlock(void* block, std::size_t bytes)
{
    munmap(block, InLargePages(bytes));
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

std::size_t ConvertedFrom(const std::string& name, std::string_view bytes, std::size_t utf8Offset)
{
    const iconv_t converter = iconv_open("UTF-8", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return 0;
    // Room for exactly the UTF-8 before the character: the converter stops
    // in front of the first one that does not fit.
    std::string utf8(utf8Offset, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* to = utf8.data();
    std::size_t toLeft = utf8.size();
    iconv(converter, &in, &inLeft, &to, &toLeft);
    iconv_close(converter);
    return static_cast<std::size_t>(in - bytes.data());
}

std::string ErrorText(SystemError error)
{
    if (error == 0) return {};
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

bool CanMakeFileIn(const NativePath& folder, SystemError& reason)
{
    if (access(folder.c_str(), W_OK) == 0) return true;
    reason = errno;
    return false;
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

bool IsTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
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

// Whether the system's guard for shared folders (fs.protected_symlinks)
// refuses to follow the link `link`, whose own status is `st`, for this
// process: a link in a sticky folder that anyone may write is followed only
// for its owner and for the folder's. The rule holds here whether the guard
// is on or not, as a link read by hand would bypass it.
bool IsRefusedLink(const std::string& link, const struct stat& st)
{
    struct stat folder;
    if (stat(FolderOf(link).c_str(), &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return shared && st.st_uid != geteuid() && st.st_uid != folder.st_uid;
}

enum class LinkChain { Ends, Refused, Fails };

// Follows the chain of symbolic links that `path` starts to the path it ends
// at (which need not exist yet). Refused (errno EACCES) at a link the
// system's guard would not follow; Fails (errno set) for a loop or a link
// that cannot be read.
LinkChain FollowLinks(std::string& path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return LinkChain::Ends;
        if (IsRefusedLink(path, st)) {
            errno = EACCES;
            return LinkChain::Refused;
        }
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) return LinkChain::Fails;
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
    }
    errno = ELOOP;
    return LinkChain::Fails;
}

mode_t CreationMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string UnnamedFileLink(std::FILE* file)
{
    return "/proc/self/fd/" + std::to_string(fileno(file));
}

// A stream on the open descriptor `fd`, which it then owns; null (the
// descriptor closed) when none can be had.
std::FILE* Stream(int fd)
{
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

// Makes room for `size` bytes in `fd`, which holds `had`, before any of it
// is overwritten; false, with the file as it was, where there is no room.
bool ReserveRoom(int fd, off_t had, off_t size)
{
    if (size <= had) return true;
    const int error = posix_fallocate(fd, 0, size);
    if (error == 0) return true;
    // A reservation that failed part way may have grown the file: cut back
    // to the old size, the old content is whole.
    while (ftruncate(fd, had) != 0 && errno == EINTR) {
    }
    errno = error;
    return false;
}

// A name no other process gives: a temporary file's name is guessed by
// nobody, so nobody can take it first.
std::string UnguessableSuffix(int attempt)
{
    static std::mt19937_64 random{std::random_device{}()};
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    char text[48];
    std::snprintf(text, sizeof text, "%d-%d-%016llx", static_cast<int>(getpid()), attempt,
                  static_cast<unsigned long long>(random()));
    return text;
}

} // namespace

bool IsLinkOfAnotherUser(const NativePath& path)
{
    std::string end = path;
    return FollowLinks(end) == LinkChain::Refused;
}

namespace {

// What writing to `path` reaches: an existing file, or the folder that a
// new one would be made in and its name there.
struct Destination {
    bool exists = false;
    bool mixes = false; // a character device: what is written to it mixes
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;
};

bool DestinationOf(const NativePath& path, Destination& destination)
{
    struct stat st;
    const int fd = NamedDescriptor(path);
    if (fd >= 0 ? fstat(fd, &st) == 0 : stat(path.c_str(), &st) == 0) {
        destination = {true, S_ISCHR(st.st_mode), st.st_dev, st.st_ino, {}};
        return true;
    }
    std::string end = path;
    if (fd >= 0 || FollowLinks(end) != LinkChain::Ends || stat(FolderOf(end).c_str(), &st) != 0) return false;
    destination = {false, false, st.st_dev, st.st_ino, native::LastStep(end)};
    return true;
}

} // namespace

bool IsSameDestination(const NativePath& a, const NativePath& b)
{
    Destination first, second;
    return DestinationOf(a, first) && DestinationOf(b, second) && first.exists == second.exists && !first.mixes &&
           first.device == second.device && first.inode == second.inode && first.name == second.name;
}

SystemError native::LastError()
{
    return errno;
}

bool native::IsPermissionError(SystemError error)
{
    return error == EACCES || error == EPERM;
}

native::Target native::ExamineTarget(NativePath& path)
{
    // Devices and pipes are looked up as the system resolves the path, so a
    // link such as /dev/stdout reaches whatever it stands for.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (!S_ISDIR(st.st_mode)) return Target::Device;
        errno = EISDIR;
        return Target::Refused;
    }
    if (FollowLinks(path) != LinkChain::Ends) return Target::Refused;
    if (stat(path.c_str(), &st) != 0) return Target::New;
    return access(path.c_str(), W_OK) == 0 ? Target::Existing : Target::Refused;
}

bool native::Folder::operator==(const Folder& other) const
{
    return fd == other.fd;
}

NativePath native::LastStep(const NativePath& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool native::OpenFolder(const NativePath& path, Folder& folder, NativePath& name, bool toFlush)
{
    // A handle of the first kind needs no permission to read the folder,
    // only to reach it; but only one opened to read it can be flushed.
    folder.fd = open(FolderOf(path).c_str(), (toFlush ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC);
    name = LastStep(path);
    return folder.fd >= 0;
}

void native::CloseFolder(Folder& folder)
{
    if (folder.fd >= 0) close(folder.fd);
    folder.fd = -1;
}

std::FILE* native::OpenInPlace(const Folder& folder, const NativePath& name)
{
    // The target exists: opened without O_CREAT, which a sticky folder may
    // refuse for another user's file even where writing it is allowed.
    const int fd = openat(folder.fd, name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    return fd < 0 ? nullptr : Stream(fd);
}

std::FILE* native::OpenDescriptor(int descriptor)
{
    const int fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? nullptr : Stream(fd);
}

// Where the system has unnamed files, the content gets a name only once it
// is complete, so a run that is killed leaves nothing behind.
std::FILE* native::CreateTemporary(const Folder& folder, NativePath& temporary)
{
#ifdef O_TMPFILE
    const char* named = std::getenv("ROWSMITH_NAMED_TEMPORARY");
    if (!(named && *named) && access("/proc/self/fd", X_OK) == 0) {
        const int fd = openat(folder.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return Stream(fd);
    }
#endif
    if (!GuardNamedTemporaries()) return nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryName(attempt);
        const int fd = openat(folder.fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return nullptr;
        std::FILE* file = Stream(fd);
        if (!file) {
            const int error = errno;
            unlinkat(folder.fd, name.c_str(), 0);
            errno = error;
            return nullptr;
        }
        temporary = name;
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

NativePath native::TemporaryName(int attempt)
{
    return ".rowsmith-" + UnguessableSuffix(attempt);
}

bool native::TakePermissions(std::FILE* file, const Folder& folder, const NativePath* replaced)
{
    const int fd = fileno(file);
    if (!replaced) return fchmod(fd, CreationMode()) == 0;
    struct stat st;
    if (fstatat(folder.fd, replaced->c_str(), &st, 0) != 0) return false;
    // The owner and group of a replaced file stay where the system allows it
    // (root, or a group of one's own); a refusal leaves them as created.
    if (fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
    return fchmod(fd, st.st_mode & 07777) == 0;
}

bool native::FlushToDisk(std::FILE* file)
{
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return false;
    return !S_ISREG(st.st_mode) || fdatasync(fileno(file)) == 0;
}

bool native::FlushFolder(const Folder& folder)
{
    return fsync(folder.fd) == 0;
}

ReplacingFile::Naming native::NameUnnamed(std::FILE* file, const Folder& folder, const NativePath& name)
{
    if (linkat(AT_FDCWD, UnnamedFileLink(file).c_str(), folder.fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return ReplacingFile::Naming::Named;
    return errno == EEXIST ? ReplacingFile::Naming::Taken : ReplacingFile::Naming::Failed;
}

bool native::MoveReplacing(const Folder& folder, const NativePath& from, const NativePath& to)
{
    return renameat(folder.fd, from.c_str(), folder.fd, to.c_str()) == 0;
}

ReplacingFile::Naming native::MoveWhereNothingIs(const Folder& folder, const NativePath& from, const NativePath& to)
{
    if (renameat2(folder.fd, from.c_str(), folder.fd, to.c_str(), RENAME_NOREPLACE) == 0)
        return ReplacingFile::Naming::Named;
    // A file system without that rename: a hard link refuses to replace just as well.
    const bool unsupported = errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    if (unsupported && linkat(folder.fd, from.c_str(), folder.fd, to.c_str(), 0) == 0) {
        unlinkat(folder.fd, from.c_str(), 0);
        return ReplacingFile::Naming::Named;
    }
    return errno == EEXIST ? ReplacingFile::Naming::Taken : ReplacingFile::Naming::Failed;
}

// The room is reserved first, so that a volume without it leaves `to` as it
// was rather than cut short.
bool native::CopyInto(const Folder& folder, const NativePath& from, const NativePath& to, bool flush)
{
    const int in = openat(folder.fd, from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = in < 0 ? -1 : openat(folder.fd, to.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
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
        ok = WriteAll(out, buffer, static_cast<std::size_t>(n));
    }
    // What is left of a longer old content goes only now.
    ok = ok && ftruncate(out, source.st_size) == 0 && (!flush || fdatasync(out) == 0);
    int error = errno;
    if (out >= 0 && close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (in >= 0) close(in);
    errno = error;
    return ok;
}

bool native::Remove(const Folder& folder, const NativePath& name)
{
    return unlinkat(folder.fd, name.c_str(), 0) == 0 || errno == ENOENT;
}

namespace {

// What the next interrupting signal sets, if anything (see StopOnInterrupt).
std::atomic<std::atomic<bool>*> g_stopOnInterrupt{nullptr};

// Whether `signal` was taken as the request to stop, once.
bool TakenAsStop(int signal)
{
    if (signal != SIGINT && signal != SIGTERM && signal != SIGHUP) return false;
    std::atomic<bool>* stop = g_stopOnInterrupt.exchange(nullptr);
    if (stop) stop->store(true);
    return stop != nullptr;
}

// The CPUs this process may run on: its affinity, in a set as large as the
// system's.
unsigned AffinityCount()
{
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        const bool had = sched_getaffinity(0, size, set) == 0;
        const int count = had ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (had) return static_cast<unsigned>(std::max(count, 1));
        if (errno != EINVAL) break;
    }
    const unsigned online = std::thread::hardware_concurrency();
    return online > 0 ? online : 1;
}

// The first line of the small file `path`, without its line feed; false
// when it cannot be read.
bool ReadFirstLine(const std::string& path, std::string& line)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (n < 0) return false;
    line.assign(buffer, static_cast<std::size_t>(n));
    line.erase(std::min(line.find('\n'), line.size()));
    return true;
}

// The control group of this process in the cgroup v2 hierarchy ("/a/b"),
// from the line "0::/a/b" of /proc/self/cgroup; false when it is in none.
bool OwnControlGroup(std::string& group)
{
    const int fd = open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    const std::size_t line = text.rfind("0::/", 0) == 0 ? 0 : text.find("\n0::/");
    if (line == std::string::npos) return false;
    const std::size_t start = text.find('/', line);
    group = text.substr(start, text.find('\n', start) - start);
    return true;
}

// The CPUs that the cgroup v2 limit "quota period" in a cpu.max file
// grants, rounded up; 0 for no limit ("max ...") or a line not of that form.
unsigned CpusOfLimit(const std::string& limit)
{
    unsigned long long quota = 0, period = 0;
    char end;
    if (std::sscanf(limit.c_str(), "%llu %llu%c", &quota, &period, &end) != 2 || quota == 0 || period == 0) return 0;
    const unsigned long long cpus = (quota + period - 1) / period;
    return static_cast<unsigned>(std::min<unsigned long long>(cpus, 1u << 20));
}

// The fewest CPUs the cgroup v2 limits of this process's group and the
// groups above it grant; 0 when none limits it.
unsigned ControlGroupCpus()
{
    std::string group;
    if (!OwnControlGroup(group)) return 0;
    unsigned fewest = 0;
    for (;;) {
        std::string limit;
        const std::string folder = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
        if (ReadFirstLine(folder + "/cpu.max", limit)) {
            const unsigned cpus = CpusOfLimit(limit);
            if (cpus > 0 && (fewest == 0 || cpus < fewest)) fewest = cpus;
        }
        if (group == "/") return fewest;
        const std::size_t slash = group.find_last_of('/');
        group.erase(slash == 0 ? 1 : slash);
    }
}

} // namespace

void StopOnInterrupt(std::atomic<bool>& stop)
{
    g_stopOnInterrupt.store(&stop);
}

unsigned UsableProcessors()
{
    const unsigned allowed = AffinityCount();
    const unsigned share = ControlGroupCpus();
    return share > 0 && share < allowed ? share : allowed;
}

namespace {

// How far the removal of the named temporary files on a signal is. Off: not
// asked for. Armed: asked for, and no named temporary file was made yet, so
// a signal ends the process at once, as by default. Watching: a thread
// waits for the signals, and the one that comes first removes the files
// before it ends the process. Ending: a signal is ending the process.
enum Watch : int { Off, Armed, Watching, Ending };
std::atomic<int> g_watch{Off};
// The signals taken, set before Armed; the waiting thread, set before Watching.
sigset_t g_taken;
pthread_t g_watcher;

void EndByDefault(int signal)
{
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// The handler of the signals taken, in whichever thread they come to: the
// process ends as by default while there is no named temporary file to
// remove; else the waiting thread is told.
void PassOn(int signal)
{
    const int saved = errno;
    if (TakenAsStop(signal)) {
        errno = saved;
        return;
    }
    int watch = Armed;
    if (!g_watch.compare_exchange_strong(watch, Ending) && watch == Watching)
        pthread_kill(g_watcher, signal);
    else
        EndByDefault(signal);
    errno = saved;
}

void* AwaitSignal(void*)
{
    int signal = 0;
    while (sigwait(&g_taken, &signal) != 0 || TakenAsStop(signal)) {
    }
    native::RemoveTemporaryFilesForGood();
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
    return nullptr;
}

} // namespace

bool native::GuardNamedTemporaries()
{
    int watch = g_watch.load();
    if (watch != Armed) return watch != Ending;
    // Started with the signals blocked, which only it then waits for.
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &g_taken, &previous) != 0) return true;
    pthread_t watcher;
    const bool started = pthread_create(&watcher, nullptr, AwaitSignal, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // Without the thread, a signal ends the process as it would by default.
    if (!started) return true;
    pthread_detach(watcher);
    g_watcher = watcher;
    if (g_watch.compare_exchange_strong(watch, Watching)) return true;
    errno = EINTR;
    return false;
}

void RemoveTemporaryFilesOnSignals()
{
    // Beyond a file-size limit a write fails (EFBIG) and is reported like a
    // full disk; the signal would end the process with its file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    sigemptyset(&g_taken);
    const auto take = [](int signal) {
        struct sigaction current;
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&g_taken, signal);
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
    g_watch = Armed;
    struct sigaction action {};
    action.sa_handler = PassOn;
    action.sa_mask = g_taken;
    action.sa_flags = SA_RESTART;
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&g_taken, signal) == 1) sigaction(signal, &action, nullptr);
}

} // namespace platform
