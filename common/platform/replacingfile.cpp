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

// A named temporary file: its folder and its name there.
struct TemporaryFile {
    native::Folder folder;
    NativePath name;
    bool operator==(const TemporaryFile& other) const { return folder == other.folder && name == other.name; }
};

std::vector<TemporaryFile>& TemporaryFiles()
{
    static auto* files = new std::vector<TemporaryFile>;
    return *files;
}

} // namespace

struct ReplacingFile::Place {
    native::Folder folder;
    NativePath name;      // the target's name in the folder
    NativePath temporary; // the named temporary file's name in the folder, if there is one
    ~Place() { native::CloseFolder(folder); }
};

namespace {

// Runs `move`, which takes the named file `temporary` in `folder` away (to
// another name, or removed), under the lock; once it is gone it is forgotten.
template <typename Move>
ReplacingFile::Naming MoveTemporary(const native::Folder& folder, NativePath& temporary, Move move)
{
    std::lock_guard<std::mutex> hold(native::TemporaryFilesLock());
    const ReplacingFile::Naming naming = move(temporary);
    if (naming != ReplacingFile::Naming::Named) return naming;
    auto& files = TemporaryFiles();
    files.erase(std::remove(files.begin(), files.end(), TemporaryFile{folder, temporary}), files.end());
    temporary.clear();
    return naming;
}

} // namespace

void native::RemoveTemporaryFilesForGood()
{
    // Held to the end: no temporary file is made or renamed any more.
    native::TemporaryFilesLock().lock();
    for (const TemporaryFile& file : TemporaryFiles()) Remove(file.folder, file.name);
}

ReplacingFile::ReplacingFile(Durability durability) : m_durability(durability) {}

ReplacingFile::~ReplacingFile()
{
    Discard();
}

void ReplacingFile::Discard()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    if (m_place && !m_place->temporary.empty())
        MoveTemporary(m_place->folder, m_place->temporary, [this](const NativePath& name) {
            return native::Remove(m_place->folder, name) ? Naming::Named : Naming::Failed;
        });
    // The folder is let go only once no temporary file of it is listed.
    m_place.reset();
    m_unnamed = false;
    m_inPlace = false;
    m_finished = false;
}

// Keeps the system's reason for the first failure since the file was opened.
bool ReplacingFile::Fail()
{
    if (m_error == 0) m_error = native::LastError();
    return false;
}

bool ReplacingFile::OpenFolderOf(const NativePath& path)
{
    m_place = std::make_unique<Place>();
    return native::OpenFolder(path, m_place->folder, m_place->name, m_durability == Durability::Synced) || Fail();
}

bool ReplacingFile::OpenInPlace()
{
    m_file = native::OpenInPlace(m_place->folder, m_place->name);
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
    const int descriptor = OutputDescriptor(path);
    if (descriptor >= 0) return OpenDescriptor(descriptor);
    NativePath target = path;
    const native::Target examined = native::ExamineTarget(target);
    if (examined == native::Target::Refused) return Fail();
    if (!OpenFolderOf(target)) return false;
    if (examined == native::Target::Device) return OpenInPlace();
    const bool exists = examined == native::Target::Existing;
    if (!CreateTemporary()) {
        if (!exists || !native::IsPermissionError(m_error)) return false;
        // What counts now is how writing in place goes.
        m_error = 0;
        return OpenInPlace();
    }
    if (!native::TakePermissions(m_file, m_place->folder, exists ? &m_place->name : nullptr)) {
        Fail();
        Discard();
        return false;
    }
    return true;
}

bool ReplacingFile::OpenNew(const NativePath& path)
{
    Discard();
    m_error = 0;
    if (!OpenFolderOf(path) || !CreateTemporary()) return false;
    if (!native::TakePermissions(m_file, m_place->folder, nullptr)) {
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
    m_file = native::CreateTemporary(m_place->folder, temporary);
    // The reason is taken before the lock is given back, which may overwrite it.
    if (!m_file) return Fail();
    m_unnamed = temporary.empty();
    if (!m_unnamed) {
        m_place->temporary = temporary;
        TemporaryFiles().push_back({m_place->folder, temporary});
    }
    return true;
}

bool ReplacingFile::NameUnnamedFile()
{
    std::lock_guard<std::mutex> hold(native::TemporaryFilesLock());
    if (!native::GuardNamedTemporaries()) return Fail();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const NativePath name = native::TemporaryName(attempt);
        switch (native::NameUnnamed(m_file, m_place->folder, name)) {
        case Naming::Named:
            m_place->temporary = name;
            TemporaryFiles().push_back({m_place->folder, name});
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
    if (ok && m_durability == Durability::Synced) ok = native::FlushToDisk(m_file);
    if (!m_unnamed) ok = CloseFile() && ok;
    m_finished = ok;
    return ok || Fail();
}

// Puts the name just given on the disk, when the file is to be synced.
bool ReplacingFile::FlushFolder()
{
    return m_durability == Durability::Written || native::FlushFolder(m_place->folder) || Fail();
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
    Place& place = *m_place;
    bool moved = CloseFile() || Fail();
    moved = moved && MoveTemporary(place.folder, place.temporary, [this, &place](const NativePath& name) {
                         return native::MoveReplacing(place.folder, name, place.name) || Fail() ? Naming::Named
                                                                                               : Naming::Failed;
                     }) == Naming::Named;
    // The folder lets nobody but the owner replace the target, yet the
    // target may be written: written in place, as a plain write would.
    if (!moved && native::IsPermissionError(m_error)) {
        m_error = 0;
        moved = native::CopyInto(place.folder, place.temporary, place.name, m_durability == Durability::Synced) ||
                Fail();
    } else {
        moved = moved && FlushFolder();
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
    Place& place = *m_place;
    // Only the name is taken from `path`: its folder is the one held since OpenNew.
    const NativePath name = native::LastStep(path);
    Naming naming;
    if (m_unnamed) {
        naming = native::NameUnnamed(m_file, place.folder, name);
        if (naming == Naming::Failed) Fail();
        if (naming == Naming::Named && !CloseFile()) {
            Fail();
            native::Remove(place.folder, name);
            naming = Naming::Failed;
        }
    } else {
        naming = MoveTemporary(place.folder, place.temporary, [this, &place, &name](const NativePath& from) {
            const Naming moved = native::MoveWhereNothingIs(place.folder, from, name);
            if (moved == Naming::Failed) Fail();
            return moved;
        });
    }
    if (naming == Naming::Named && !FlushFolder()) naming = Naming::Failed;
    if (naming != Naming::Taken) Discard();
    return naming;
}

} // namespace platform
