// The file store on POSIX: temporary files listed as pending until renamed
// or removed (an interrupt removes those listed), renames that keep owner,
// group and mode, and syncs.
#include "filestore.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "paths.h"
#include "pendingfiles.h"
#include "temporaryfile.h"

namespace platform {
namespace {

/// This process's id. It is asked for once: the program never forks a copy
/// of itself that goes on running its code (a compiler is started through
/// posix_spawn and runs another program), and a copy made by fork would ask
/// again, the cached id being cleared in it.
pid_t processId() {
    static std::atomic<pid_t> cached{0};
    static std::once_flag watched;
    std::call_once(watched, [] { pthread_atfork(nullptr, nullptr, [] { cached.store(0); }); });
    pid_t id = cached.load(std::memory_order_relaxed);
    if (id == 0) {
        id = getpid();
        cached.store(id, std::memory_order_relaxed);
    }
    return id;
}

/// Opens the folder `folder` for an fsync.
int openFolder(const std::string& folder) { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

/// fsync of the file or folder `path`.
bool syncPath(const std::string& path, bool folder) {
    const int fd = folder ? openFolder(path) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

/// One fsync of each folder that holds a file of `paths` (empty ones skipped).
bool syncFoldersOf(const std::vector<std::string>& paths) {
    std::set<std::string> folders;
    for (const std::string& path : paths)
        if (!path.empty()) folders.insert(folderOf(path));
    bool synced = true;
    for (const std::string& folder : folders) synced = syncPath(folder, true) && synced;
    return synced;
}

/// Writes all of `bytes` to `fd` from offset `offset` on.
bool writeAllAt(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

/// Writes all of `bytes` to `fd` as a stream.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

/// `bytes` as the whole of the regular file open as `fd`, whose size is
/// `oldSize`: room for them is reserved first, so that a full disk leaves
/// the file as it was; then they are written from the start, the rest is cut
/// off and the file synced.
bool rewriteRegular(int fd, std::string_view bytes, off_t oldSize) {
    const off_t size = static_cast<off_t>(bytes.size());
    if (size > oldSize) {
        const int reserved = posix_fallocate(fd, 0, size);
        // A file system that cannot reserve room is written without.
        if (reserved != 0 && reserved != EINVAL && reserved != EOPNOTSUPP && reserved != ENOSYS) {
            // Room that was reserved before the disk was full goes again.
            [[maybe_unused]] const int cut = ftruncate(fd, oldSize);
            return false;
        }
    }
    return writeAllAt(fd, bytes, 0) && ftruncate(fd, size) == 0 && fsync(fd) == 0;
}

class PosixFileStore final : public FileStore {
public:
    // O_EXCL fails when the name is taken, so a name is never shared with
    // another file. The mode 0666 less the umask is what any newly created
    // file gets.
    bool createTemporary(const std::string& directory, std::string& path, FileHandle& file) override {
        static std::atomic<unsigned long> made{0};
        int fd = -1;
        const std::optional<std::string> created = makeTemporaryFile(
            directory.empty() ? std::string("./") : directory, static_cast<unsigned long>(processId()), made,
            [&fd](const std::string& candidate) {
                const PendingFileCreation creation;
                fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0) return errno == EEXIST ? NameTry::taken : NameTry::failed;
                PendingFilesHold pending;
                pending.add(candidate);
                return NameTry::made;
            });
        if (!created) return false;
        path = *created;
        file = fd;
        return true;
    }

    bool write(FileHandle file, std::string_view bytes) override { return writeAll(static_cast<int>(file), bytes); }

    bool sync(FileHandle file) override { return fsync(static_cast<int>(file)) == 0; }

    bool close(FileHandle file) override { return ::close(static_cast<int>(file)) == 0; }

    bool rename(const std::string& from, const std::string& to) override {
        // A file that is replaced keeps its owner, group and permissions. As
        // the owner, an ordinary user may still give the file the group when
        // it is one of theirs; the mode is set last, because a change of
        // owner clears the set-user-id and set-group-id bits. The temporary
        // file is changed through a descriptor opened without following a
        // link, so that nothing put in its place is changed instead.
        // A temporary file that already has them (the usual case: made by the
        // owner of the file it replaces, under the same umask) is left alone.
        struct stat existing {};
        struct stat made {};
        if (stat(to.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
            !(lstat(from.c_str(), &made) == 0 && S_ISREG(made.st_mode) && made.st_uid == existing.st_uid &&
              made.st_gid == existing.st_gid && (made.st_mode & 07777) == (existing.st_mode & 07777))) {
            const int fd = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && fstat(fd, &made) == 0) {
                if ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
                    fchown(fd, existing.st_uid, existing.st_gid) != 0) {
                    [[maybe_unused]] const int ignored = fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
                }
                fchmod(fd, existing.st_mode & 07777);
            }
            if (fd >= 0) ::close(fd);
        }
        PendingFilesHold pending;
        if (::rename(from.c_str(), to.c_str()) != 0) return false;
        pending.drop(from);
        return true;
    }

    bool syncFolder(const std::string& path) override { return syncPath(folderOf(path), true); }

    bool syncFiles(const std::vector<std::string>& paths) override {
#if defined(__linux__)
        // One syncfs for each file system that holds any of the files writes
        // out every file of it and every folder entry.
        // A file lies on the file system of its folder, so each folder is
        // looked at once (a region's files share one).
        bool synced = true;
        std::set<std::string> folders;
        std::set<dev_t> devices;
        for (const std::string& path : paths) {
            if (path.empty() || !folders.insert(folderOf(path)).second) continue;
            const int fd = openFolder(folderOf(path));
            struct stat info {};
            if (fd >= 0 && fstat(fd, &info) == 0 && !devices.insert(info.st_dev).second) {
                ::close(fd);
                continue;
            }
            synced = fd >= 0 && syncfs(fd) == 0 && synced;
            if (fd >= 0) ::close(fd);
        }
        return synced;
#else
        // Each file is opened by its name while the list is held, so that an
        // interrupt never removes it in between (which would look like a
        // failure of the disk).
        bool synced = true;
        for (const std::string& path : paths) {
            if (path.empty()) continue;
            const PendingFilesHold pending;
            synced = syncPath(path, false) && synced;
        }
        return syncFoldersOf(paths) && synced;
#endif
    }

    // The bytes are durable already: one fsync of each folder costs less
    // than a second pass over the file system.
    bool syncFolderEntries(const std::vector<std::string>& paths) override { return syncFoldersOf(paths); }

    bool openStream(const std::string& path, FileHandle& file) override {
        const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        file = fd;
        return true;
    }

    bool writeInPlace(const std::string& path, std::string_view bytes) override {
        // A FIFO may block until a reader comes, as a redirection of the shell does.
        const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat info {};
        bool written = fstat(fd, &info) == 0;
        if (written && S_ISREG(info.st_mode)) {
            // An interrupt waits until the file is whole.
            const InterruptsHeld held(*this);
            written = rewriteRegular(fd, bytes, info.st_size);
        } else if (written) {
            // What this program printed before comes first on a shared stream.
            std::fflush(stdout);
            written = writeAll(fd, bytes);
        }
        return ::close(fd) == 0 && written;
    }

    // A folder that is there is not made again: mkdir may tell a missing
    // permission before it tells that the name is taken. A folder made now is
    // synced into its parent, so that a file synced in it later is not lost
    // with its folder.
    bool makeFolder(const std::string& path, unsigned mode) override {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
        if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return syncPath(folderOf(path), true);
        // Made by another process in between.
        return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    void remove(const std::string& path) override {
        PendingFilesHold pending;
        unlink(path.c_str());
        pending.drop(path);
    }

    void holdInterrupts() override { pendingFiles().holdInterrupts(); }

    // An interrupt that waited for the hold ends the process: this thread goes no further.
    void releaseInterrupts() override {
        pendingFiles().releaseInterrupts();
        pendingFiles().stopIfEnding();
    }
};

}  // namespace

FileStore& systemFileStore() {
    static PosixFileStore store;
    return store;
}

}  // namespace platform
