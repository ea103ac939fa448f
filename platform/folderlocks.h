// The locks that keep two runs from writing into one folder at once: a
// piece of the platform of its own (FolderLocking), taken on the running
// system by folderlocks_posix.cpp and folderlocks_win32.cpp; the fake one
// records the files it is asked for (test-only library).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

/// The locks that FolderLocking::lockFolders() took, held until this goes.
class FolderLocks {
public:
    virtual ~FolderLocks() = default;
};

/// The name of the file that stands for a folder's lock where the folder
/// itself cannot be locked (a folder one may write but not read).
constexpr const char* folderLockName = "~latmesh.lock";

/// The turns two runs take at the folders they write into.
class FolderLocking {
public:
    virtual ~FolderLocking() = default;

    /// Locks the folder of each file of `files` that is a file the run may
    /// make or replace (not a stream, a device, or a descriptor the run
    /// holds) against every other run that locks it, for as long as the
    /// result lives: one lock per folder by its identity, however it is
    /// spelled, taken in the order of the identities so that two runs never
    /// wait for each other; the system drops the locks when the process ends,
    /// however it ends. A folder another run holds is waited for, after
    /// `waiting(folder)` with the folder as a prefix ("./" for the current
    /// one). A folder that cannot be locked (not there, or not one that takes
    /// a lock) is passed over: writing there fails, or takes no turn.
    virtual std::unique_ptr<FolderLocks> lockFolders(const std::vector<std::string>& files,
                                                     const std::function<void(const std::string&)>& waiting) = 0;
};

/// FolderLocking::lockFolders for the system the program runs on.
std::unique_ptr<FolderLocks> lockSystemFolders(const std::vector<std::string>& files,
                                               const std::function<void(const std::string&)>& waiting);

/// The folder locking of the system the program runs on (lockSystemFolders).
FolderLocking& systemFolderLocking();

}  // namespace platform
