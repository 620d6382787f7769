// ReplacingFile, the same on every system, and the list of the named
// temporary files that a signal removes; the system calls beneath are in
// fileprimitives.h.

#include "fileprimitives.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {

// The named temporary files that exist, for a signal that ends the process
// to remove. Each is made, renamed and removed under the lock, so none is
// missing from the list while it exists. Neither is ever destroyed: a signal
// may come while the process ends.
std::mutex& native::TemporaryFilesLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

namespace {

std::vector<NativePath>& TemporaryFiles()
{
    static auto* files = new std::vector<NativePath>;
    return *files;
}

// Runs `move`, which takes the named file `temporary` away (to another name,
// or removed), under the lock; once it is gone it is forgotten.
template <typename Move>
ReplacingFile::Naming MoveTemporary(NativePath& temporary, Move move)
{
    std::lock_guard<std::mutex> hold(native::TemporaryFilesLock());
    const ReplacingFile::Naming naming = move(temporary);
    if (naming != ReplacingFile::Naming::Named) return naming;
    auto& files = TemporaryFiles();
    files.erase(std::remove(files.begin(), files.end(), temporary), files.end());
    temporary.clear();
    return naming;
}

} // namespace

void native::RemoveTemporaryFilesForGood()
{
    // Held to the end: no temporary file is made or renamed any more.
    native::TemporaryFilesLock().lock();
    for (const NativePath& name : TemporaryFiles()) Remove(name);
}

ReplacingFile::~ReplacingFile()
{
    Discard();
}

void ReplacingFile::Discard()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    if (!m_temporary.empty())
        MoveTemporary(m_temporary, [](const NativePath& name) {
            return native::Remove(name) ? Naming::Named : Naming::Failed;
        });
    m_temporary.clear();
    m_unnamed = false;
    m_inPlace = false;
    m_replaces = false;
    m_finished = false;
}

// Keeps the system's reason for the first failure since the file was opened.
bool ReplacingFile::Fail()
{
    if (m_error == 0) m_error = native::LastError();
    return false;
}

bool ReplacingFile::OpenInPlace()
{
    m_file = native::OpenInPlace(m_target);
    m_inPlace = m_file != nullptr;
    return m_inPlace || Fail();
}

bool ReplacingFile::OpenDescriptor(int descriptor)
{
    m_file = native::OpenDescriptor(descriptor);
    m_inPlace = m_file != nullptr;
    return m_inPlace || Fail();
}

bool ReplacingFile::Open(const NativePath& path)
{
    Discard();
    m_error = 0;
    m_target = path;
    const int descriptor = OutputDescriptor(path);
    if (descriptor >= 0) return OpenDescriptor(descriptor);
    const native::Target target = native::ExamineTarget(m_target);
    if (target == native::Target::Refused) return Fail();
    if (target == native::Target::Device) return OpenInPlace();
    const bool exists = target == native::Target::Existing;
    if (!CreateTemporary()) {
        if (!exists || !native::IsPermissionError(m_error)) return false;
        // What counts now is how writing in place goes.
        m_error = 0;
        return OpenInPlace();
    }
    if (!native::TakePermissions(m_file, exists ? &m_target : nullptr)) {
        Fail();
        Discard();
        return false;
    }
    m_replaces = exists;
    return true;
}

bool ReplacingFile::OpenNew(const NativePath& path)
{
    Discard();
    m_error = 0;
    m_target = path;
    if (!CreateTemporary()) return false;
    if (!native::TakePermissions(m_file, nullptr)) {
        Fail();
        Discard();
        return false;
    }
    return true;
}

bool ReplacingFile::CreateTemporary()
{
    std::lock_guard<std::mutex> hold(native::TemporaryFilesLock());
    NativePath temporary;
    m_file = native::CreateTemporary(m_target, temporary);
    // The reason is taken before the lock is given back, which may overwrite it.
    if (!m_file) return Fail();
    m_unnamed = temporary.empty();
    if (!m_unnamed) {
        m_temporary = temporary;
        TemporaryFiles().push_back(temporary);
    }
    return true;
}

bool ReplacingFile::NameUnnamedFile()
{
    std::lock_guard<std::mutex> hold(native::TemporaryFilesLock());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const NativePath name = native::TemporaryName(m_target, attempt);
        switch (native::NameUnnamed(m_file, name)) {
        case Naming::Named:
            m_temporary = name;
            TemporaryFiles().push_back(name);
            m_unnamed = false;
            return true;
        case Naming::Taken:
            continue;
        case Naming::Failed:
            return Fail();
        }
    }
    return Fail();
}

bool ReplacingFile::Write(const char* data, std::size_t size)
{
    if (!m_file || m_finished) return false;
    // Handed to the system a megabyte at a time: a write of 2 MB or more
    // lets Linux fill the page cache in blocks of 2 MB, which cost several
    // times as much to fill as smaller ones (measured 0.3 s against 0.04 s
    // for 256 MB), and many writes of a megabyte cost next to nothing more.
    constexpr std::size_t kWriteSize = std::size_t{1} << 20;
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(size - done, kWriteSize);
        if (std::fwrite(data + done, 1, n, m_file) != n) return Fail();
        done += n;
    }
    return true;
}

bool ReplacingFile::CloseFile()
{
    const bool closed = !m_file || std::fclose(m_file) == 0;
    m_file = nullptr;
    return closed;
}

// Flushes what was written; a file that has (or needs) no name is closed.
bool ReplacingFile::Finish()
{
    if (m_finished) return true;
    if (!m_file) return false;
    bool ok = std::fflush(m_file) == 0 && !std::ferror(m_file);
    // The rename may reach the disk before the data: after a power cut the
    // old name would lead to an empty file, the old content gone. A new
    // name loses nothing, so it waits for the system's own time.
    if (ok && m_replaces) ok = native::FlushToDisk(m_file);
    if (!m_unnamed) ok = CloseFile() && ok;
    m_finished = ok;
    return ok || Fail();
}

bool ReplacingFile::Commit()
{
    const bool finished = Finish();
    if (!finished || m_inPlace) {
        Discard();
        return finished;
    }
    if (m_unnamed && !NameUnnamedFile()) {
        Discard();
        return false;
    }
    bool moved = CloseFile() || Fail();
    moved = moved && MoveTemporary(m_temporary, [this](const NativePath& name) {
                         return native::MoveReplacing(name, m_target) || Fail() ? Naming::Named : Naming::Failed;
                     }) == Naming::Named;
    // The folder lets nobody but the owner replace the target, yet the
    // target may be written: written in place, as a plain write would.
    if (!moved && native::IsPermissionError(m_error)) {
        m_error = 0;
        moved = native::CopyInto(m_temporary, m_target) || Fail();
    }
    Discard();
    return moved;
}

ReplacingFile::Naming ReplacingFile::CommitNew(const NativePath& path)
{
    if (m_inPlace || !Finish()) {
        Discard();
        return Naming::Failed;
    }
    Naming naming;
    if (m_unnamed) {
        naming = native::NameUnnamed(m_file, path);
        if (naming == Naming::Failed) Fail();
        if (naming == Naming::Named && !CloseFile()) {
            Fail();
            native::Remove(path);
            naming = Naming::Failed;
        }
    } else {
        naming = MoveTemporary(m_temporary, [this, &path](const NativePath& name) {
            const Naming moved = native::MoveWhereNothingIs(name, path);
            if (moved == Naming::Failed) Fail();
            return moved;
        });
    }
    if (naming != Naming::Taken) Discard();
    return naming;
}

} // namespace platform
