#ifndef ROWSMITH_FILEPRIMITIVES_H
#define ROWSMITH_FILEPRIMITIVES_H

// The system calls that ReplacingFile (replacingfile.cpp) is built on, each
// system file (platform_posix.cpp, platform_win.cpp) defining them for its
// system. A primitive that fails leaves the system's reason where
// LastError() finds it. Private to the platform layer.

#include "platform.h"

#include <cstdio>
#include <mutex>

namespace platform::native {

// The reason the system gave for the last failure of this thread.
SystemError LastError();

// Whether `error` says that the folder or the file refused the user.
bool IsPermissionError(SystemError error);

enum class Target {
    New,      // nothing is there: a file is made
    Existing, // a regular file that may be written: it is replaced
    Device,   // anything else that may be written (a device, a pipe): written in place
    Refused,  // a folder, a file that may not be written, a link that leads nowhere the system can go,
              // a link that the system would not follow (see IsLinkOfAnotherUser)
};
// What `path` names, for a file that replaces it. For a regular file or
// none, `path` becomes the end of the chain of symbolic links it starts.
Target ExamineTarget(NativePath& path);

// The folder a file is published in, held from the start of a write to its
// end: every file made, named, moved or removed there is named relative to
// it, so that a folder replaced meanwhile (by a link to elsewhere) cannot
// redirect the write. A copy names the same folder; Close ends them all.
struct Folder {
#ifdef _WIN32
    NativePath path; // with its final separator; Windows names files by path
#else
    int fd = -1;
#endif
    bool operator==(const Folder& other) const;
};
// The last step of `path`: the name of what it names in its folder.
NativePath LastStep(const NativePath& path);
// Opens the folder of `path` as `folder`, and gives LastStep(path) as
// `name`; `toFlush`: so that FlushFolder can put it on the disk, which on
// POSIX systems needs permission to read it. False when the folder cannot be had.
bool OpenFolder(const NativePath& path, Folder& folder, NativePath& name, bool toFlush);
void CloseFolder(Folder& folder);

// Opens the existing `name` in `folder` for writing from its start, its old
// content dropped; null on failure.
std::FILE* OpenInPlace(const Folder& folder, const NativePath& name);

// A stream that writes into the program's own open `descriptor` (see
// OutputDescriptor), which stays open; null on failure.
std::FILE* OpenDescriptor(int descriptor);

// A new empty file for writing in `folder`, as a stream that writes text as
// the system's text files have it (CR LF on Windows). It has no name where
// the system allows that, unless ROWSMITH_NAMED_TEMPORARY is set and not
// empty; else `temporary` receives its name in `folder`, which no other file
// had. Null on failure. Called under the lock of the temporary files, so
// that a named one is in their list before a signal can look.
std::FILE* CreateTemporary(const Folder& folder, NativePath& temporary);

// A name for a temporary file, another for each `attempt`.
NativePath TemporaryName(int attempt);

// Gives the new `file` the permissions, and where allowed the owner, of the
// file `replaced` in `folder`; or, when it is null, the permissions an
// ordinary create gives.
bool TakePermissions(std::FILE* file, const Folder& folder, const NativePath* replaced);

// Puts the data of `file`, already flushed from its stream, on the disk;
// what has no disk (a pipe, a terminal) counts as flushed.
bool FlushToDisk(std::FILE* file);

// Puts the names in `folder`, opened to be flushed, on the disk. Nothing to
// do on Windows, whose moves write through.
bool FlushFolder(const Folder& folder);

// Gives the unnamed `file` the name `name` in `folder`, unless anything is there (Taken).
ReplacingFile::Naming NameUnnamed(std::FILE* file, const Folder& folder, const NativePath& name);

// Moves the file `from` to `to`, both in `folder`, replacing what is there.
bool MoveReplacing(const Folder& folder, const NativePath& from, const NativePath& to);

// Moves the file `from` to `to`, both in `folder`, unless anything at all is there (Taken).
ReplacingFile::Naming MoveWhereNothingIs(const Folder& folder, const NativePath& from, const NativePath& to);

// Writes the content of the file `from` into the existing file `to`, both in
// `folder`, for a folder that lets `to` be written but not replaced; with
// `flush`, `to` is on the disk before it is closed. False, with `to` as it
// was, where there is no room; and where the system has no such folder.
bool CopyInto(const Folder& folder, const NativePath& from, const NativePath& to, bool flush);

// Removes the file `name` from `folder`; true also when nothing is there.
bool Remove(const Folder& folder, const NativePath& name);

// The lock that the removal of the temporary files on a signal waits for:
// a file that has a name, even for a moment, is made and loses its name
// under it. Defined in replacingfile.cpp.
std::mutex& TemporaryFilesLock();

// Removes every named temporary file and keeps them from being made or
// renamed from then on: for a signal that ends the process. Defined in
// replacingfile.cpp.
void RemoveTemporaryFilesForGood();

// Called under the lock of the temporary files before a named one is made:
// when RemoveTemporaryFilesOnSignals was asked for, a signal from then on
// removes them before it ends the process. False when a signal is ending
// the process already: no file is to be made then.
bool GuardNamedTemporaries();

} // namespace platform::native

#endif
