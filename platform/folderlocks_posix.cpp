// The locks of the output folders on POSIX: flock on a descriptor of the
// folder itself, which the system drops when the process ends however it
// ends (kill -9 too) and which names no file, so nothing is left behind.
// flock needs a descriptor opened for reading, which a folder one may write
// but not read (mode 0333) does not give: there the lock is taken on a lock
// file in the folder, which is removed at the end (a run that is killed
// leaves it, and the next run that writes there takes it over).
#include "folderlocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <tuple>

namespace platform {
namespace {

/// The folder of `file` as a prefix ending with '/': "./" when it names none.
std::string folderPrefix(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

/// True when `file` is one the run makes or replaces in its folder: no file
/// yet, or a regular one. A stream, a device and a descriptor the run holds
/// are written where they stand and need no turn.
bool madeOrReplaced(const std::string& file) {
    for (const std::string_view held : {"/dev/fd/", "/dev/std", "/proc/self/fd/", "/proc/thread-self/fd/"})
        if (std::string_view(file).substr(0, held.size()) == held) return false;
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

/// One folder's lock.
struct FolderLock {
    std::string folder;  ///< as the run names it, a prefix
    dev_t device = 0;    ///< the folder's identity
    ino_t inode = 0;
    int folderFd = -1;  ///< the folder, for reading, or as a name only where it cannot be read
    int lockFd = -1;    ///< what is locked: folderFd, or the lock file in the folder
    bool lockFile = false;
    bool held = false;

    bool operator<(const FolderLock& other) const {
        return std::tie(device, inode) < std::tie(other.device, other.inode);
    }
};

/// Opens what stands for the lock of `lock`'s folder: the folder itself
/// where it can be read, else its lock file. False when neither can be had.
bool openLock(FolderLock& lock) {
    lock.folderFd = open(lock.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    lock.lockFile = false;
#if defined(O_PATH)
    if (lock.folderFd < 0 && errno == EACCES) {
        lock.folderFd = open(lock.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        lock.lockFile = lock.folderFd >= 0;
    }
#endif
    if (lock.folderFd < 0) return false;
    lock.lockFd = lock.folderFd;
    return true;
}

/// Sets the identity of `lock`'s open folder; false when the system does not tell it.
bool identifyLock(FolderLock& lock) {
    struct stat info {};
    if (fstat(lock.folderFd, &info) != 0) return false;
    lock.device = info.st_dev;
    lock.inode = info.st_ino;
    return true;
}

/// The lock file of `lock`'s folder, made when it is not there: -1 when it cannot be.
int openLockFile(const FolderLock& lock) {
    return openat(lock.folderFd, folderLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
}

/// True when the lock file open as `fd` still has its name in the folder:
/// a run that ended removed it after its turn, and one that waited for that
/// lock holds a file no other run can find.
bool stillNamed(const FolderLock& lock, int fd) {
    struct stat opened {};
    struct stat named {};
    return fstat(fd, &opened) == 0 && fstatat(lock.folderFd, folderLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

/// Takes `lock`, waiting for another run that holds it, after `waiting` the
/// first time. False when the folder takes no lock.
bool take(FolderLock& lock, const std::function<void(const std::string&)>& waiting) {
    bool told = false;
    for (;;) {
        if (lock.lockFile) {
            lock.lockFd = openLockFile(lock);
            if (lock.lockFd < 0) return false;
        }
        int taken = flock(lock.lockFd, LOCK_EX | LOCK_NB);
        if (taken != 0 && errno == EWOULDBLOCK) {
            if (!told) waiting(lock.folder);
            told = true;
            do {
                taken = flock(lock.lockFd, LOCK_EX);
            } while (taken != 0 && errno == EINTR);
        }
        if (taken != 0) {
            if (lock.lockFile) ::close(lock.lockFd);
            lock.lockFd = -1;
            return false;
        }
        if (!lock.lockFile || stillNamed(lock, lock.lockFd)) return true;
        ::close(lock.lockFd);
    }
}

/// True when `locks` holds the folder of `lock`, by identity.
bool sameFolderIn(const std::vector<FolderLock>& locks, const FolderLock& lock) {
    return std::any_of(locks.begin(), locks.end(), [&lock](const FolderLock& other) {
        return other.device == lock.device && other.inode == lock.inode;
    });
}

class PosixFolderLocks final : public FolderLocks {
public:
    explicit PosixFolderLocks(std::vector<FolderLock> locks) : locks_(std::move(locks)) {}
    ~PosixFolderLocks() override {
        // The last to go first; a lock file goes while it is still held, so
        // that no other run takes a lock on a file about to lose its name.
        for (auto lock = locks_.rbegin(); lock != locks_.rend(); ++lock) {
            if (lock->held && lock->lockFile) unlinkat(lock->folderFd, folderLockName, 0);
            if (lock->lockFile && lock->lockFd >= 0) ::close(lock->lockFd);
            if (lock->folderFd >= 0) ::close(lock->folderFd);
        }
    }

    /// Takes every lock, in the order of the folders' identities.
    void takeAll(const std::function<void(const std::string&)>& waiting) {
        for (FolderLock& lock : locks_) lock.held = take(lock, waiting);
    }

private:
    std::vector<FolderLock> locks_;
};

}  // namespace

std::unique_ptr<FolderLocks> lockSystemFolders(const std::vector<std::string>& files,
                                               const std::function<void(const std::string&)>& waiting) {
    std::vector<FolderLock> opened;
    for (const std::string& file : files) {
        // A folder named alike is one folder: the files of one folder are not looked at again.
        const std::string folder = folderPrefix(file);
        if (std::any_of(opened.begin(), opened.end(),
                        [&folder](const FolderLock& other) { return other.folder == folder; }))
            continue;
        if (!madeOrReplaced(file)) continue;
        FolderLock lock;
        lock.folder = folder;
        if (openLock(lock)) opened.push_back(std::move(lock));
    }
    // One lock per folder, however it is named: a second flock of it from
    // this process would wait for the first. The order of the identities,
    // which every run takes alike, matters only among several folders.
    std::vector<FolderLock> found;
    for (FolderLock& lock : opened) {
        if (opened.size() > 1 && (!identifyLock(lock) || sameFolderIn(found, lock))) {
            ::close(lock.folderFd);
            continue;
        }
        found.push_back(std::move(lock));
    }
    std::sort(found.begin(), found.end());
    auto locks = std::make_unique<PosixFolderLocks>(std::move(found));
    locks->takeAll(waiting);
    return locks;
}

}  // namespace platform
