#include "platform.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

double StrToDoubleC(const char* text, char** end)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, end, c);
}

bool CopyModificationTime(const std::string& from, const std::string& to)
{
    struct stat st;
    if (stat(from.c_str(), &st) != 0) return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    return utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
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

} // namespace

ReplacingFile::~ReplacingFile()
{
    Discard();
}

void ReplacingFile::Discard()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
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
        m_file = std::fopen(m_target.c_str(), "wb");
        return m_file != nullptr;
    }
    if (exists && access(m_target.c_str(), W_OK) != 0) return false;

    const int fd = CreateTemporary();
    if (fd < 0) return false;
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

// Where the system has unnamed files, the content gets a name only once it
// is complete, so a run that is killed leaves nothing behind.
int ReplacingFile::CreateTemporary()
{
    const std::string folder = FolderOf(m_target);
#ifdef O_TMPFILE
    if (access("/proc/self/fd", X_OK) == 0) {
        const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_unnamed = true;
            return fd;
        }
    }
#endif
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
    return m_file && std::fwrite(data, 1, size, m_file) == size;
}

bool ReplacingFile::Commit()
{
    if (!m_file) return false;
    bool flushed = std::fflush(m_file) == 0 && !std::ferror(m_file);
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
        m_temporary.clear();
    }
    return true;
}

} // namespace platform
