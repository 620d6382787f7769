#include "platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace platform {

bool CopyModificationTime(const NativePath& from, const NativePath& to)
{
    WIN32_FILE_ATTRIBUTE_DATA source;
    if (!GetFileAttributesExW(from.c_str(), GetFileExInfoStandard, &source)) return false;
    const HANDLE target = CreateFileW(to.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) return false;
    const bool set = GetFileType(target) != FILE_TYPE_DISK ||
                     SetFileTime(target, nullptr, nullptr, &source.ftLastWriteTime) != 0;
    CloseHandle(target);
    return set;
}

InputFile::~InputFile()
{
    Close();
}

void InputFile::Close()
{
    if (m_handle) CloseHandle(m_handle);
    m_handle = nullptr;
    m_regular = false;
    m_size = 0;
    m_held.clear();
    m_held.shrink_to_fit();
}

namespace {

bool IsNotFound(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_NETPATH;
}

// Reads what a pipe or a device gives until its end.
InputFile::Status ReadToEnd(HANDLE file, std::string& bytes)
{
    try {
        bytes.resize(1 << 16);
        std::size_t filled = 0;
        for (;;) {
            if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
            const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1 << 30));
            DWORD n = 0;
            if (!ReadFile(file, bytes.data() + filled, wanted, &n, nullptr)) {
                // A pipe whose writer has gone is at its end.
                if (GetLastError() == ERROR_BROKEN_PIPE) break;
                return InputFile::Status::ReadError;
            }
            if (n == 0) break;
            filled += n;
        }
        bytes.resize(filled);
    } catch (const std::bad_alloc&) {
        return InputFile::Status::OutOfMemory;
    }
    return InputFile::Status::Opened;
}

} // namespace

InputFile::Status InputFile::Open(const NativePath& path)
{
    Close();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Status::NotFound;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return IsNotFound(GetLastError()) ? Status::NotFound : Status::CannotOpen;

    Status status = Status::Opened;
    LARGE_INTEGER size;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        status = ReadToEnd(file, m_held);
    } else if (!GetFileSizeEx(file, &size)) {
        status = Status::ReadError;
    } else {
        m_regular = true;
        m_size = static_cast<std::uint64_t>(size.QuadPart);
        m_handle = file;
        return status;
    }
    CloseHandle(file);
    if (status != Status::Opened) Close();
    return status;
}

bool InputFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const
{
    while (size > 0) {
        // The offset goes with each read, so threads reading at once do not
        // move one another's position.
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
        DWORD n = 0;
        if (!ReadFile(static_cast<HANDLE>(m_handle), buffer, wanted, &n, &at) || n == 0) return false;
        buffer += n;
        size -= n;
        offset += n;
    }
    return true;
}

void GiveLargeBlocksBackWhenFreed()
{
    // The heap gives large blocks back to the system as they are freed.
}

Conversion ConvertToUtf8(const std::string&, std::string_view, std::string&, std::size_t&)
{
    return Conversion::Unknown;
}

bool IsSameFile(const NativePath& a, const NativePath& b)
{
    BY_HANDLE_FILE_INFORMATION info[2];
    const NativePath* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        const HANDLE file = CreateFileW(paths[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool known = GetFileInformationByHandle(file, &info[i]) != 0;
        CloseHandle(file);
        if (!known) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

bool CurrentFolder(NativePath& path)
{
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    path.assign(size, L'\0');
    const DWORD length = size ? GetCurrentDirectoryW(size, path.data()) : 0;
    path.resize(length < size ? length : 0);
    return !path.empty();
}

bool IsPathTooLong(const NativePath& path)
{
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
           GetLastError() == ERROR_FILENAME_EXCED_RANGE;
}

namespace {

// The folder part of `path` with its separator; empty for a bare name.
NativePath FolderOf(const NativePath& path)
{
    const auto separator = path.find_last_of(L"\\/:");
    return separator == NativePath::npos ? NativePath() : path.substr(0, separator + 1);
}

// The file a link at `path` ends at, or `path` itself.
NativePath FollowLinks(const NativePath& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    NativePath target(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()), 0);
    if (length >= target.size()) {
        target.resize(length);
        length = GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()), 0);
    }
    CloseHandle(file);
    if (length == 0 || length >= target.size()) return path;
    target.resize(length);
    return target;
}

// A stream in text mode on an open handle, which it then owns.
std::FILE* TextStream(HANDLE file)
{
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "w");
    if (!stream) _close(fd);
    return stream;
}

bool IsPermissionError(DWORD error)
{
    return error == ERROR_ACCESS_DENIED;
}

// The temporary files that exist, for Ctrl+C or a closed console window to
// remove before the process ends. Each is made, renamed and removed under
// the lock, so none is missing from the list while it exists. Neither is
// ever destroyed: the console's handler may run while the process ends.
std::mutex& TemporaryLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<NativePath>& TemporaryFiles()
{
    static auto* files = new std::vector<NativePath>;
    return *files;
}

// Runs `rename`, which moves `temporary` away (or removes it), under the lock,
// and forgets the name when it did.
template <typename Rename>
bool MoveTemporary(NativePath& temporary, Rename rename)
{
    std::lock_guard<std::mutex> hold(TemporaryLock());
    if (!rename(temporary.c_str())) return false;
    auto& files = TemporaryFiles();
    files.erase(std::remove(files.begin(), files.end(), temporary), files.end());
    temporary.clear();
    return true;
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
        MoveTemporary(m_temporary,
                      [](const wchar_t* name) { return DeleteFileW(name) || GetLastError() == ERROR_FILE_NOT_FOUND; });
    m_temporary.clear();
    m_unnamed = false;
    m_inPlace = false;
    m_finished = false;
}

bool ReplacingFile::OpenInPlace(const NativePath& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    m_file = TextStream(file);
    m_inPlace = m_file != nullptr;
    return m_inPlace;
}

bool ReplacingFile::Open(const NativePath& path)
{
    Discard();
    m_target = FollowLinks(path);
    // Asked first: an administrator may open a read-only file for writing.
    const DWORD attributes = GetFileAttributesW(m_target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
    // Opening an existing target for writing, without changing it, tells
    // whether it may be written (not read-only, not a folder) and whether
    // another program holds it without sharing.
    const HANDLE existing = CreateFileW(m_target.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    const bool exists = existing != INVALID_HANDLE_VALUE;
    if (exists) {
        if (GetFileType(existing) != FILE_TYPE_DISK) {
            // A device such as NUL is written in place.
            m_file = TextStream(existing);
            m_inPlace = m_file != nullptr;
            return m_inPlace;
        }
        CloseHandle(existing);
    }
    const int fd = CreateTemporary();
    if (fd < 0) return exists && IsPermissionError(GetLastError()) && OpenInPlace(m_target);
    if (!(m_file = _fdopen(fd, "w"))) {
        _close(fd);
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
    if (!(m_file = _fdopen(fd, "w"))) {
        _close(fd);
        Discard();
        return false;
    }
    return true;
}

// A new file beside the target, under a name no other file has, as a
// descriptor in text mode; -1 (GetLastError tells why) when none could be made.
int ReplacingFile::CreateTemporary()
{
    const NativePath folder = FolderOf(m_target);
    DWORD error = ERROR_FILE_EXISTS;
    {
        std::lock_guard<std::mutex> hold(TemporaryLock());
        for (int attempt = 0; attempt < 100 && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS); ++attempt) {
            const NativePath name = folder + L".rowsmith-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                    std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(attempt);
            const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                error = GetLastError();
                continue;
            }
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_TEXT);
            if (fd < 0) {
                CloseHandle(file);
                DeleteFileW(name.c_str());
                return -1;
            }
            m_temporary = name;
            TemporaryFiles().push_back(name);
            return fd;
        }
    }
    // Told after the lock is given back, which may overwrite the last error.
    SetLastError(error);
    return -1;
}

bool ReplacingFile::Write(const char* data, std::size_t size)
{
    return m_file && !m_finished && std::fwrite(data, 1, size, m_file) == size;
}

// Flushes and closes what was written.
bool ReplacingFile::Finish()
{
    if (m_finished) return true;
    if (!m_file) return false;
    bool ok = std::fflush(m_file) == 0 && !std::ferror(m_file);
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    m_finished = ok;
    return ok;
}

bool ReplacingFile::Commit()
{
    if (!Finish() || m_inPlace) {
        const bool written = m_finished;
        Discard();
        return written;
    }
    const bool moved = MoveTemporary(m_temporary, [&](const wchar_t* name) {
        return MoveFileExW(name, m_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
    Discard();
    return moved;
}

ReplacingFile::Naming ReplacingFile::CommitNew(const NativePath& path)
{
    if (m_inPlace || !Finish()) {
        Discard();
        return Naming::Failed;
    }
    DWORD error = 0;
    // Without MOVEFILE_REPLACE_EXISTING the move refuses any name that is taken.
    const bool named = MoveTemporary(m_temporary, [&](const wchar_t* name) {
        if (MoveFileExW(name, path.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
        error = GetLastError();
        return false;
    });
    if (named) {
        Discard();
        return Naming::Named;
    }
    const bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
                       (error == ERROR_ACCESS_DENIED && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES);
    if (taken) return Naming::Taken;
    Discard();
    return Naming::Failed;
}

namespace {

// Ctrl+C, Ctrl+Break and closing the console: the temporary files go first,
// then the system ends the process as it would have.
BOOL WINAPI RemoveTemporaryFiles(DWORD)
{
    // Held to the end: no temporary file is made or renamed any more.
    TemporaryLock().lock();
    for (const NativePath& name : TemporaryFiles()) DeleteFileW(name.c_str());
    return FALSE;
}

} // namespace

void RemoveTemporaryFilesOnSignals()
{
    SetConsoleCtrlHandler(RemoveTemporaryFiles, TRUE);
}

} // namespace platform
