#include "fileprimitives.h"
#include "streamstart.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <utility>
#include <cstring>
#include <cwctype>
#include <vector>
#include <string>
#include <new>

namespace platform {

bool CopyModificationTime(const NativePath& from, const NativePath& to, SystemError& reason)
{
    if (OutputDescriptor(to) >= 0) return true;
    WIN32_FILE_ATTRIBUTE_DATA source;
    if (!GetFileAttributesExW(from.c_str(), GetFileExInfoStandard, &source)) {
        reason = GetLastError();
        return false;
    }
    const HANDLE target = CreateFileW(to.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        reason = GetLastError();
        return false;
    }
    const bool set = GetFileType(target) != FILE_TYPE_DISK ||
                     SetFileTime(target, nullptr, nullptr, &source.ftLastWriteTime) != 0;
    if (!set) reason = GetLastError();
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
    m_start = 0;
    m_error = 0;
    m_size = 0;
}

const char* const kStandardInput = "CONIN$";
const char* const kStandardOutput = "CONOUT$";
const char* const kStandardError = "CONERR$";

NativePath HoldingFolder()
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    return length > 0 && length <= MAX_PATH ? NativePath(folder, length) : NativePath(L".\\");
}

int NamedDescriptor(const NativePath& path)
{
    int fd = -1;
    if (_wcsicmp(path.c_str(), L"CONIN$") == 0) fd = 0;
    if (_wcsicmp(path.c_str(), L"CONOUT$") == 0) fd = 1;
    if (_wcsicmp(path.c_str(), L"CONERR$") == 0) fd = 2;
    return fd >= 0 && _get_osfhandle(fd) != -1 ? fd : -1;
}

// The console's streams are handles of their own, opened however they were redirected.
void GuardStandardStreams() {}

bool IsClosedDescriptor(const NativePath&)
{
    return false;
}

int OutputDescriptor(const NativePath& path)
{
    return NamedDescriptor(path);
}

namespace {

bool IsNotFound(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_NETPATH;
}

// A file in HoldingFolder() for reading and writing that the system removes
// when its handle is closed, however the process ends; null when none can be made.
HANDLE CreateHoldingFile()
{
    wchar_t name[MAX_PATH + 1];
    if (!GetTempFileNameW(HoldingFolder().c_str(), L"rsm", 0, name)) return nullptr;
    const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    DeleteFileW(name);
    return nullptr;
}

bool WriteAll(HANDLE file, const char* data, DWORD size)
{
    while (size > 0) {
        DWORD n = 0;
        if (!WriteFile(file, data, size, &n, nullptr) || n == 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

// How long a wait for a pipe's next bytes lasts before the caller is asked
// again whether to go on.
constexpr DWORD kWaitMilliseconds = 100;

// Waits until the pipe `from` has something to read or its writer has gone,
// asking `keepGoing` between waits. Any other stream (a console) is read as
// it comes: it cannot be looked into without taking its input.
InputFile::Status AwaitData(HANDLE from, const InputFile::KeepGoing& keepGoing)
{
    DWORD available = 0;
    while (keepGoing && PeekNamedPipe(from, nullptr, 0, nullptr, &available, nullptr) && available == 0) {
        if (!keepGoing()) return InputFile::Status::Stopped;
        Sleep(kWaitMilliseconds);
    }
    return InputFile::Status::Opened;
}

// Copies what `from` gives, until its end, into a new temporary file:
// `held`, of `size` bytes. Memory holds one block however much comes.
InputFile::Status Hold(HANDLE from, void*& held, std::uint64_t& size, const InputFile::KeepGoing& keepGoing,
                       const InputFile::Screen& screen)
{
    held = CreateHoldingFile();
    if (!held) return InputFile::Status::HoldFailed;
    StreamStart start(screen);
    static constexpr DWORD kBlock = 1 << 16;
    std::vector<char> block(kBlock);
    for (size = 0;;) {
        const InputFile::Status waited = AwaitData(from, keepGoing);
        if (waited != InputFile::Status::Opened) return waited;
        DWORD n = 0;
        if (!ReadFile(from, block.data(), kBlock, &n, nullptr)) {
            // A pipe whose writer has gone is at its end.
            if (GetLastError() != ERROR_BROKEN_PIPE) return InputFile::Status::ReadError;
            return start.End() ? InputFile::Status::Opened : InputFile::Status::Refused;
        }
        if (n == 0) return start.End() ? InputFile::Status::Opened : InputFile::Status::Refused;
        if (!start.Take(std::string_view(block.data(), n))) return InputFile::Status::Refused;
        if (!WriteAll(static_cast<HANDLE>(held), block.data(), n)) return InputFile::Status::HoldFailed;
        size += n;
        if (keepGoing && !keepGoing()) return InputFile::Status::Stopped;
    }
}

// A handle of this process's own to the stream `fd`, or INVALID_HANDLE_VALUE.
HANDLE DuplicateStream(int fd)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    const HANDLE process = GetCurrentProcess();
    const auto stream = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return DuplicateHandle(process, stream, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) ? copy
                                                                                           : INVALID_HANDLE_VALUE;
}

} // namespace

InputFile::Status InputFile::Open(const NativePath& path, const KeepGoing& keepGoing, const Screen& screen)
{
    Close();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Status::NotFound;
    const int named = NamedDescriptor(path);
    const HANDLE file = named >= 0 ? DuplicateStream(named)
                                   : CreateFileW(path.c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        m_error = GetLastError();
        return IsNotFound(m_error) ? Status::NotFound : Status::CannotOpen;
    }

    Status status = Status::Opened;
    LARGE_INTEGER size;
    LARGE_INTEGER at = {};
    if (GetFileType(file) != FILE_TYPE_DISK) {
        status = Hold(file, m_handle, m_size, keepGoing, screen);
    } else if (!GetFileSizeEx(file, &size) || (named >= 0 && !SetFilePointerEx(file, {}, &at, FILE_CURRENT))) {
        status = Status::ReadError;
    } else {
        // A file given as a stream is read from where the stream stands.
        m_start = static_cast<std::uint64_t>(std::clamp(at.QuadPart, LONGLONG{0}, size.QuadPart));
        m_size = static_cast<std::uint64_t>(size.QuadPart) - m_start;
        m_handle = file;
        return status;
    }
    const SystemError error = status == Status::ReadError || status == Status::HoldFailed ? GetLastError() : 0;
    CloseHandle(file);
    if (status != Status::Opened) Close();
    m_error = error;
    return status;
}

bool InputFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const
{
    offset += m_start;
    while (size > 0) {
        // The offset goes with each read, so threads reading at once do not
        // move one another's position.
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
        DWORD n = 0;
        if (!ReadFile(static_cast<HANDLE>(m_handle), buffer, wanted, &n, &at) || n == 0) {
            m_error = n == 0 ? 0 : GetLastError();
            return false;
        }
        buffer += n;
        size -= n;
        offset += n;
    }
    return true;
}

void* MapLargeBlock(std::size_t bytes)
{
    // Large pages need a privilege that programs are seldom given: small ones serve.
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* RemapLargeBlock(void* block, std::size_t bytes, std::size_t newBytes)
{
    void* moved = MapLargeBlock(newBytes);
    if (!moved) return nullptr;
    std::memcpy(moved, block, std::min(bytes, newBytes));
    UnmapLargeBlock(block, bytes);
    return moved;
}

void UnmapLargeBlock(void* block, std::size_t)
{
    VirtualFree(block, 0, MEM_RELEASE);
}

namespace {

bool SameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The number that `digits` spells, 0 when it is not a number of up to five digits.
UINT CodePageNumber(std::string_view digits)
{
    if (digits.empty() || digits.size() > 5) return 0;
    UINT number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + static_cast<UINT>(c - '0');
    }
    return number;
}

// The code page that the name an iconv user would give stands for, 0 when
// the system has none such: the common names, "windows-NNNN", "cpNNNN" and
// "iso-8859-N".
UINT CodePageOf(std::string_view name)
{
    static constexpr std::pair<std::string_view, UINT> kNamed[] = {
        {"koi8-r", 20866}, {"koi8-u", 21866}, {"shift_jis", 932}, {"sjis", 932},  {"gbk", 936},
        {"big5", 950},     {"euc-kr", 51949}, {"euc-jp", 20932},  {"gb18030", 54936},
    };
    UINT codePage = 0;
    for (const auto& [named, number] : kNamed)
        if (SameLetters(name, named)) codePage = number;
    for (std::string_view prefix : {"windows-", "cp"})
        if (!codePage && name.size() > prefix.size() && SameLetters(name.substr(0, prefix.size()), prefix))
            codePage = CodePageNumber(name.substr(prefix.size()));
    const std::string_view iso = "iso-8859-";
    if (!codePage && name.size() > iso.size() && SameLetters(name.substr(0, iso.size()), iso)) {
        const UINT part = CodePageNumber(name.substr(iso.size()));
        if (part >= 1 && part <= 16) codePage = 28590 + part;
    }
    return codePage && IsValidCodePage(codePage) ? codePage : 0;
}

// The code pages that refuse MB_ERR_INVALID_CHARS: ISO-2022, HZ, ISCII,
// UTF-7 and Symbol.
DWORD CheckedFlags(UINT codePage)
{
    const bool refuses = (codePage >= 50220 && codePage <= 50229) || codePage == 52936 ||
                         (codePage >= 57002 && codePage <= 57011) || codePage == 65000 || codePage == 42;
    return refuses ? 0 : MB_ERR_INVALID_CHARS;
}

bool DecodesWhole(UINT codePage, std::string_view bytes, std::wstring* wide)
{
    if (bytes.empty()) return true;
    // The system's calls take an int's worth of bytes.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
    const int length = MultiByteToWideChar(codePage, CheckedFlags(codePage), bytes.data(),
                                           static_cast<int>(bytes.size()), nullptr, 0);
    if (length <= 0) return false;
    if (!wide) return true;
    wide->resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(codePage, CheckedFlags(codePage), bytes.data(), static_cast<int>(bytes.size()),
                               wide->data(), length) == length;
}

// The first byte of `bytes` that does not decode, for bytes that do not
// decode as a whole. No character is longer than four bytes, so every
// prefix up to that byte ends within four bytes of a character's end and
// decodes there, and none past it decodes: the longest prefix that decodes
// within four bytes of `n` is found for the largest such `n`.
std::size_t FirstUndecodable(UINT codePage, std::string_view bytes)
{
    const auto decodesNear = [&](std::size_t n, std::size_t& end) {
        for (std::size_t k = n + 1; k-- > (n < 3 ? 0 : n - 3);)
            if (DecodesWhole(codePage, bytes.substr(0, k), nullptr)) {
                end = k;
                return true;
            }
        return false;
    };
    // Some prefix within four bytes of the end may decode: past the end is the first known not to.
    std::size_t good = 0, end = 0, bad = bytes.size() + 1;
    while (bad - good > 1) {
        const std::size_t middle = good + (bad - good) / 2;
        if (decodesNear(middle, end)) good = middle;
        else bad = middle;
    }
    decodesNear(good, end);
    return end;
}

} // namespace

Conversion ConvertToUtf8(const std::string& name, std::string_view bytes, std::string& out, std::size_t& invalidAt)
{
    const UINT codePage = CodePageOf(name);
    if (!codePage) return Conversion::Unknown;
    std::wstring wide;
    if (!DecodesWhole(codePage, bytes, &wide)) {
        invalidAt = FirstUndecodable(codePage, bytes);
        return Conversion::Invalid;
    }
    if (wide.empty()) return Conversion::Converted;
    const int wideLength = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    const std::size_t used = out.size();
    out.resize(used + static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, out.data() + used, length, nullptr, nullptr);
    return Conversion::Converted;
}

std::size_t ConvertedFrom(const std::string&, std::string_view, std::size_t)
{
    return 0;
}

std::string ErrorText(SystemError error)
{
    if (error == 0) return {};
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide(text ? text : L"", length);
    LocalFree(text);
    // The system's texts end in a line break.
    while (!wide.empty() && std::iswspace(wide.back())) wide.pop_back();
    if (wide.empty()) return "Error " + std::to_string(error);
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// As the toolkit asks: whether the folder may be opened for writing.
bool CanMakeFileIn(const NativePath& folder, SystemError& reason)
{
    const HANDLE handle = CreateFileW(folder.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = GetLastError();
        return false;
    }
    CloseHandle(handle);
    return true;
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

bool IsTerminal(std::FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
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

// A stream in text mode on an open handle, which it then owns; null (the
// handle closed) when none can be had.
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

bool IsTaken(DWORD error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

} // namespace

bool IsSameDestination(const NativePath& a, const NativePath& b)
{
    const DWORD first = GetFileAttributesW(a.c_str());
    const DWORD second = GetFileAttributesW(b.c_str());
    if (first != INVALID_FILE_ATTRIBUTES || second != INVALID_FILE_ATTRIBUTES) return IsSameFile(a, b);
    // Neither exists yet: the same name, in any case, in the same folder.
    const NativePath folderA = FolderOf(a), folderB = FolderOf(b);
    return _wcsicmp(a.c_str() + folderA.size(), b.c_str() + folderB.size()) == 0 &&
           IsSameFile(folderA.empty() ? L"." : folderA, folderB.empty() ? L"." : folderB);
}

// Windows has no such guard, nor sticky folders.
bool IsLinkOfAnotherUser(const NativePath&)
{
    return false;
}

SystemError native::LastError()
{
    return GetLastError();
}

bool native::IsPermissionError(SystemError error)
{
    return error == ERROR_ACCESS_DENIED;
}

native::Target native::ExamineTarget(NativePath& path)
{
    path = FollowLinks(path);
    // Asked first: an administrator may open a read-only file for writing.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return Target::Refused;
    }
    // Opening an existing target for writing, without changing it, tells
    // whether it may be written (not read-only, not a folder) and whether
    // another program holds it without sharing.
    const HANDLE existing = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? Target::New : Target::Refused;
    const bool disk = GetFileType(existing) == FILE_TYPE_DISK;
    CloseHandle(existing);
    return disk ? Target::Existing : Target::Device;
}

bool native::Folder::operator==(const Folder& other) const
{
    return path == other.path;
}

NativePath native::LastStep(const NativePath& path)
{
    return path.substr(FolderOf(path).size());
}

// Windows names files by path: the folder is its path, and a folder that is
// replaced meanwhile is reached by its new path.
bool native::OpenFolder(const NativePath& path, Folder& folder, NativePath& name, bool)
{
    folder.path = FolderOf(path);
    name = LastStep(path);
    return true;
}

void native::CloseFolder(Folder& folder)
{
    folder.path.clear();
}

std::FILE* native::OpenInPlace(const Folder& folder, const NativePath& name)
{
    const NativePath path = folder.path + name;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    // A file on the disk loses its old content; a device such as NUL has none.
    if (GetFileType(file) == FILE_TYPE_DISK && !SetEndOfFile(file)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        SetLastError(error);
        return nullptr;
    }
    return TextStream(file);
}

std::FILE* native::OpenDescriptor(int descriptor)
{
    const int fd = _dup(descriptor);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "w");
    if (!file) _close(fd);
    return file;
}

// Windows has no unnamed files: the temporary file is named from the start.
std::FILE* native::CreateTemporary(const Folder& folder, NativePath& temporary)
{
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && IsTaken(error); ++attempt) {
        const NativePath name = TemporaryName(attempt);
        const HANDLE file = CreateFileW((folder.path + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            continue;
        }
        std::FILE* stream = TextStream(file);
        if (!stream) {
            DeleteFileW((folder.path + name).c_str());
            return nullptr;
        }
        temporary = name;
        return stream;
    }
    SetLastError(error);
    return nullptr;
}

NativePath native::TemporaryName(int attempt)
{
    return L".rowsmith-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(attempt);
}

// A new file takes the permissions of its folder, and a replaced one's are
// not carried over, as when the system's own programs save.
bool native::TakePermissions(std::FILE*, const Folder&, const NativePath*)
{
    return true;
}

bool native::FlushToDisk(std::FILE* file)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return GetFileType(handle) != FILE_TYPE_DISK || FlushFileBuffers(handle) != 0;
}

bool native::FlushFolder(const Folder&)
{
    return true;
}

ReplacingFile::Naming native::NameUnnamed(std::FILE*, const Folder&, const NativePath&)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return ReplacingFile::Naming::Failed;
}

bool native::MoveReplacing(const Folder& folder, const NativePath& from, const NativePath& to)
{
    return MoveFileExW((folder.path + from).c_str(), (folder.path + to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

ReplacingFile::Naming native::MoveWhereNothingIs(const Folder& folder, const NativePath& from, const NativePath& to)
{
    const NativePath target = folder.path + to;
    // Without MOVEFILE_REPLACE_EXISTING the move refuses any name that is taken.
    if (MoveFileExW((folder.path + from).c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return ReplacingFile::Naming::Named;
    const DWORD error = GetLastError();
    const bool taken =
        IsTaken(error) || (error == ERROR_ACCESS_DENIED && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES);
    SetLastError(error);
    return taken ? ReplacingFile::Naming::Taken : ReplacingFile::Naming::Failed;
}

// A folder that lets a file be written but not replaced is a POSIX one:
// here the refusal stands.
bool native::CopyInto(const Folder&, const NativePath&, const NativePath&, bool)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

bool native::Remove(const Folder& folder, const NativePath& name)
{
    return DeleteFileW((folder.path + name).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

namespace {

// What the next Ctrl+C or Ctrl+Break sets, if anything (see StopOnInterrupt).
std::atomic<std::atomic<bool>*> g_stopOnInterrupt{nullptr};

// Ctrl+C, Ctrl+Break and closing the console: the temporary files go first,
// then the system ends the process as it would have; the first Ctrl+C or
// Ctrl+Break asks a run that wants it to stop instead.
BOOL WINAPI RemoveTemporaryFiles(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        if (std::atomic<bool>* stop = g_stopOnInterrupt.exchange(nullptr)) {
            stop->store(true);
            return TRUE;
        }
    }
    native::RemoveTemporaryFilesForGood();
    return FALSE;
}

} // namespace

unsigned UsableProcessors()
{
    DWORD_PTR process = 0, system = 0;
    unsigned count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process != 0; process &= process - 1) ++count;
    return count > 0 ? count : 1;
}

bool native::GuardNamedTemporaries()
{
    return true;
}

void RemoveTemporaryFilesOnSignals()
{
    SetConsoleCtrlHandler(RemoveTemporaryFiles, TRUE);
}

void StopOnInterrupt(std::atomic<bool>& stop)
{
    g_stopOnInterrupt.store(&stop);
}

} // namespace platform
