// The locks of the output folders on Windows: a named mutex of the session
// for each folder, named by the folder's identity (volume serial number and
// file index), so that every spelling of one folder names one lock. The
// system gives up a mutex whose owner ends however it ends (Task Manager's
// End task included: the next waiter gets it as abandoned), and a mutex is
// no file: nothing is left in the folder.
#include "folderlocks.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "paths.h"
#include "pathsyntax.h"
#include "win32paths.h"

namespace platform {
namespace {

/// The folder of `file` as a prefix, its drive and folders as splitPath
/// finds them: "C:" for "C:name", the current folder of drive C; "" when it
/// names none.
std::string folderPrefix(const std::string& file) {
    const PathParts parts = splitPath(file, systemPathSyntax());
    return parts.drive + parts.directory;
}

/// True when `file` is one the run makes or replaces: no file yet, or a file
/// on a disk; a device or a pipe is written where it stands.
bool madeOrReplaced(const std::string& file) {
    const HANDLE handle = openForQuery(file);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != 0 &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(handle);
    return disk;
}

struct FolderLock {
    std::string folder;
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    HANDLE mutex = nullptr;
    bool held = false;

    bool operator<(const FolderLock& other) const {
        return std::tie(volume, indexHigh, indexLow) < std::tie(other.volume, other.indexHigh, other.indexLow);
    }
};

/// The identity of `lock`'s folder; false when it cannot be opened.
bool identify(FolderLock& lock) {
    const std::string path = lock.folder.empty() ? std::string(".") : lock.folder;
    const HANDLE handle = openForQuery(path);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    lock.volume = info.dwVolumeSerialNumber;
    lock.indexHigh = info.nFileIndexHigh;
    lock.indexLow = info.nFileIndexLow;
    return known;
}

class Win32FolderLocks final : public FolderLocks {
public:
    explicit Win32FolderLocks(std::vector<FolderLock> locks) : locks_(std::move(locks)) {}
    ~Win32FolderLocks() override {
        for (auto lock = locks_.rbegin(); lock != locks_.rend(); ++lock) {
            if (lock->held) ReleaseMutex(lock->mutex);
            if (lock->mutex != nullptr) CloseHandle(lock->mutex);
        }
    }

    /// Takes every lock, in the order of the folders' identities.
    void takeAll(const std::function<void(const std::string&)>& waiting) {
        for (FolderLock& lock : locks_) {
            char name[64];
            std::snprintf(name, sizeof name, "Local\\latmesh-folder-%08lx-%08lx%08lx",
                          static_cast<unsigned long>(lock.volume), static_cast<unsigned long>(lock.indexHigh),
                          static_cast<unsigned long>(lock.indexLow));
            lock.mutex = CreateMutexA(nullptr, FALSE, name);
            if (lock.mutex == nullptr) continue;
            DWORD taken = WaitForSingleObject(lock.mutex, 0);
            if (taken == WAIT_TIMEOUT) {
                waiting(lock.folder.empty() ? std::string(".\\") : lock.folder);
                taken = WaitForSingleObject(lock.mutex, INFINITE);
            }
            // An abandoned mutex is one whose run ended without giving it up: it is this run's now.
            lock.held = taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED;
        }
    }

private:
    std::vector<FolderLock> locks_;
};

}  // namespace

std::unique_ptr<FolderLocks> lockSystemFolders(const std::vector<std::string>& files,
                                               const std::function<void(const std::string&)>& waiting) {
    std::vector<FolderLock> found;
    for (const std::string& file : files) {
        if (!madeOrReplaced(file)) continue;
        FolderLock lock;
        lock.folder = folderPrefix(file);
        if (!identify(lock)) continue;
        const bool known = std::any_of(found.begin(), found.end(), [&lock](const FolderLock& other) {
            return !(other < lock) && !(lock < other);
        });
        if (!known) found.push_back(std::move(lock));
    }
    std::sort(found.begin(), found.end());
    auto locks = std::make_unique<Win32FolderLocks>(std::move(found));
    locks->takeAll(waiting);
    return locks;
}

}  // namespace platform
