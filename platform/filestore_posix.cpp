// The file store on POSIX: unnamed temporary files on Linux, named ones
// listed as pending until renamed or removed (an interrupt removes those
// listed) and removed by a later run when nothing could remove them, renames
// that keep owner, group and mode, and syncs. Temporary files are made,
// linked, renamed and removed through a descriptor of their folder, so that
// a folder moved or swapped while the run writes keeps none of them.
#include "filestore.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/random.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "inplacewrite.h"
#include "paths.h"
#include "interrupthold.h"
#include "keptcopies.h"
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
    // Registered as the first caller comes, without a call of its own to
    // the system, as std::call_once would make.
    [[maybe_unused]] static const int watched = pthread_atfork(nullptr, nullptr, [] { cached.store(0); });
    pid_t id = cached.load(std::memory_order_relaxed);
    if (id == 0) {
        id = getpid();
        cached.store(id, std::memory_order_relaxed);
    }
    return id;
}

/// The machine part of the temporary files' names: the host name, and where
/// the process ids are those of a namespace of their own (a container), that
/// namespace, so that a process id is looked up where it was given out.
const std::string& hostPart() {
    static const std::string part = [] {
        char name[256] = {};
        std::string part =
            temporaryHostPart(gethostname(name, sizeof name - 1) == 0 ? std::string_view(name) : std::string_view());
#if defined(__linux__)
        char link[64] = {};
        const ssize_t n = readlink("/proc/self/ns/pid", link, sizeof link - 1);
        // "pid:[4026531836]" is the namespace the machine starts with.
        const std::string_view ns(link, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (ns.size() > 6 && ns.substr(0, 5) == "pid:[" && ns.back() == ']' && ns != "pid:[4026531836]")
            part += ".ns" + std::string(ns.substr(5, ns.size() - 6));
#endif
        return part;
    }();
    return part;
}

/// True unless the system says that no process has the id `pid`, or (Linux)
/// that the process of that id has ended and waits only to be waited for.
bool processRuns(unsigned long pid) {
    if (pid == 0 || pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return true;
    if (kill(static_cast<pid_t>(pid), 0) != 0) return errno != ESRCH;
#if defined(__linux__)
    // A process that has ended but not yet been waited for (a zombie: a run
    // killed a moment ago, whose parent has not looked yet) writes no more.
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%lu/stat", pid);
    std::FILE* status = std::fopen(path, "re");
    if (status == nullptr) return true;
    char line[512] = {};
    const std::size_t got = std::fread(line, 1, sizeof line - 1, status);
    std::fclose(status);
    // "<pid> (<name>) <state> ...": the name may hold blanks and parentheses.
    const std::string_view text(line, got);
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 >= text.size()) return true;
    const char state = text[close + 2];
    return state != 'Z' && state != 'X';
#else
    return true;
#endif
}

/// True when `name`, an entry of the folder listed as `listing`, is a
/// regular file that temporaryFileName named for a process of this machine
/// that no longer runs, and it was removed. What cannot be read or removed stays.
bool removedAsLeft(DIR* listing, const char* name) {
    if (name[0] != '~' || !leftByEndedProcess(name, hostPart(), static_cast<unsigned long>(processId()), processRuns))
        return false;
    struct stat info {};
    return fstatat(dirfd(listing), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           unlinkat(dirfd(listing), name, 0) == 0;
}

/// Removes from `folder` (a prefix: "./" or ending with '/') the files that
/// removedAsLeft finds there.
void removeLeftTemporaries(const std::string& folder, int descriptor) {
    // Listed through the folder's descriptor when there is one, which may be
    // one that only names the folder (O_PATH).
    const int fd = descriptor >= 0 ? openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                   : open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = readdir(listing)) removedAsLeft(listing, entry->d_name);
    closedir(listing);
}

/// What the store has learnt of a folder it made temporary files in.
struct FolderState {
    bool unnamedFiles = true;  ///< its file system makes unnamed files
};

/// The folders temporary files were made in, each looked at for files left
/// by ended runs before the first is made there.
class Folders {
public:
    /// The state of `folder`; the first caller for a folder removes what ended
    /// runs left in it, through `descriptor` (the folder's, or -1).
    FolderState state(const std::string& folder, int descriptor) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto [found, added] = folders_.try_emplace(folder);
        const FolderState state = found->second;
        lock.unlock();
        // The other threads go on meanwhile: their files are of this process, which runs.
        if (added) removeLeftTemporaries(folder, descriptor);
        return state;
    }
    /// True for the first caller for `folder` (before state() comes), which
    /// is to remove what ended runs left there as it lists the folder itself:
    /// a later state() then leaves it.
    bool claim(const std::string& folder) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return folders_.try_emplace(folder).second;
    }
    /// Notes that the file system of `folder` makes no unnamed file.
    void noUnnamedFiles(const std::string& folder) {
        const std::lock_guard<std::mutex> lock(mutex_);
        folders_[folder].unnamedFiles = false;
    }

private:
    std::mutex mutex_;
    std::map<std::string, FolderState> folders_;
};

Folders& folders() {
    static Folders* all = new Folders;  // never destroyed: a thread may still make a file at the exit
    return *all;
}

/// Opens the folder `folder` for the calls made relative to it: for reading
/// where it may be read, else (Linux) as a name only, which a folder one may
/// write but not read allows. -1 when it cannot be opened.
int openFolderDescriptor(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#if defined(O_PATH)
    if (fd < 0 && errno == EACCES) fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
    return fd;
}

/// The folder, as a prefix that makeTemporaryFile was given ("./" for none),
/// and the name of the file `path` in it.
std::pair<std::string, std::string> splitFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"./", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

/// The descriptors of the folders that hold temporary files of a store, each
/// open from the first such file made in it to the last one gone: a file is
/// made, linked, renamed and removed through the descriptor, so that it is
/// found in its folder wherever the folder was moved meanwhile.
class FolderDescriptors {
public:
    /// The descriptor of `folder` (a prefix ending with '/'), opened by the
    /// first user; -1 when the folder cannot be opened (the calls are then
    /// made by path). Every call is matched by a release().
    int acquire(const std::string& folder) {
        const std::lock_guard<std::mutex> lock(mutex_);
        Entry& entry = open_[folder];
        if (entry.users++ == 0) {
            entry.fd = openFolderDescriptor(folder);
            struct stat info {};
            if (entry.fd >= 0 && fstat(entry.fd, &info) == 0) {
                entry.device = info.st_dev;
                entry.inode = info.st_ino;
            }
        }
        return entry.fd;
    }
    /// Ends a use of `folder`; the last one closes its descriptor. The
    /// reason of a failure just met (errno) stays for its message.
    void release(const std::string& folder) {
        const int reason = errno;
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = open_.find(folder);
        if (found == open_.end() || --found->second.users > 0) return;
        if (found->second.fd >= 0) ::close(found->second.fd);
        open_.erase(found);
        errno = reason;
    }
    /// The descriptor of `folder` while it is in use, else -1.
    int find(const std::string& folder) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = open_.find(folder);
        return found == open_.end() ? -1 : found->second.fd;
    }
    /// False, with errno set, when the path `folder` no longer leads to the
    /// folder its descriptor holds (moved, removed, or another put in its
    /// place): a file is then not given a name there, where the run's
    /// checks never looked. True for a folder without a descriptor.
    bool stillThere(const std::string& folder) {
        dev_t device = 0;
        ino_t inode = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto found = open_.find(folder);
            if (found == open_.end() || found->second.fd < 0) return true;
            device = found->second.device;
            inode = found->second.inode;
        }
        struct stat now {};
        if (stat(folder.c_str(), &now) != 0) return false;
        if (now.st_dev == device && now.st_ino == inode) return true;
        errno = ENOENT;
        return false;
    }

private:
    struct Entry {
        int fd = -1;
        std::size_t users = 0;
        dev_t device = 0;  ///< the identity of the folder opened
        ino_t inode = 0;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> open_;
};

/// A use of a folder's descriptor, released when this goes unless it is
/// kept (by a temporary file made there, which releases it when it goes).
struct FolderUse {
    FolderUse(FolderDescriptors& descriptors, const std::string& folder)
        : descriptors(descriptors), folder(folder), fd(descriptors.acquire(folder)) {}
    ~FolderUse() {
        if (!kept) descriptors.release(folder);
    }
    FolderUse(const FolderUse&) = delete;
    FolderUse& operator=(const FolderUse&) = delete;

    FolderDescriptors& descriptors;
    const std::string& folder;
    const int fd;
    bool kept = false;
};

/// Where a call relative to a folder finds a file: the folder's descriptor
/// and the file's name in it, or the current directory and the whole path.
struct At {
    int folder;
    std::string name;
};

/// The system's folder for temporary files, as a prefix ending with '/'.
std::string systemTemporaryFolder() {
    const char* given = std::getenv("TMPDIR");
    std::string folder = given != nullptr && given[0] == '/' ? given : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

// An unnamed file's handle is its descriptor made negative, so that every
// call can tell it from a named one's.
FileHandle unnamedHandle(int fd) { return -static_cast<FileHandle>(fd) - 1; }
bool isUnnamed(FileHandle file) { return file < 0; }
int descriptorOf(FileHandle file) { return static_cast<int>(file < 0 ? -file - 1 : file); }

/// Room for the descriptors that a run holds besides its unnamed files: one
/// file for each of up to 256 threads while it writes it, the console, the
/// maps, the folders synced, a compiler started.
constexpr std::size_t otherDescriptors = 320;

/// The limit of open files, at most 2^20 (for no limit too); 0 when the system does not tell it.
std::size_t openFilesLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    return limit.rlim_cur == RLIM_INFINITY
               ? std::size_t{1} << 20
               : static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, rlim_t{1} << 20));
}

/// How many unnamed files the limit of open files `openFiles` leaves room for.
std::size_t unnamedFilesAllowed(std::size_t openFiles) {
    return openFiles > otherDescriptors ? openFiles - otherDescriptors : 0;
}

/// Descriptors a run opens beside the files its threads write while they
/// write them: its temporary files' folder, the system's temporary folder for
/// buffers, the listing of what ended runs left, a folder synced.
constexpr std::size_t spareDescriptors = 4;

/// The stack of each thread the run starts: the threads that write the
/// files need little (no block of a copy lives on their stacks), and under a
/// limit of address space the 8 MiB that a thread takes by default would
/// leave no room for a few of them.
constexpr std::size_t threadStack = 1024 * 1024;

/// What a thread that writes a file takes of the address space beside its
/// stack: the text of a cell and the steps of its file, with room to spare.
constexpr std::size_t threadHeap = 256 * 1024;

/// The number of descriptors open in this process, counting those below `limit`.
std::size_t openDescriptorCount(std::size_t limit) {
#if defined(__linux__)
    if (DIR* listing = opendir("/proc/self/fd")) {
        std::size_t count = 0;
        while (const dirent* entry = readdir(listing))
            if (entry->d_name[0] != '.') ++count;
        closedir(listing);
        // Less the listing's own.
        return count > 0 ? count - 1 : 0;
    }
#endif
    std::size_t count = 0;
    for (std::size_t fd = 0; fd < std::min<std::size_t>(limit, 65536); ++fd)
        if (fcntl(static_cast<int>(fd), F_GETFD) != -1) ++count;
    return count;
}

/// The bytes of address space this process uses now; 0 when not known.
std::size_t addressSpaceUsed() {
#if defined(__linux__)
    if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
        unsigned long pages = 0;
        const bool read = std::fscanf(statm, "%lu", &pages) == 1;
        std::fclose(statm);
        if (read) return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    }
#endif
    return 0;
}

/// Bounds what each thread started from now on reserves: its stack, and the
/// allocator's arenas, each of which reserves 64 MiB of address space on a
/// 64-bit glibc (under a limit of address space one arena for all; else two,
/// which measured as fast as one for each thread).
void boundThreadMemory() {
#if defined(__GLIBC__)
    struct rlimit space {};
    const bool limited = getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY;
    mallopt(M_ARENA_MAX, limited ? 1 : 2);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        if (pthread_attr_setstacksize(&attributes, threadStack) == 0) pthread_setattr_default_np(&attributes);
        pthread_attr_destroy(&attributes);
    }
#endif
}

/// The most descriptors the table of open files is grown to at the start.
constexpr int grownDescriptors = 4096;

/// Grows this process's table of open files, while one thread runs, to
/// hold as many unnamed files as a region of a few thousand cells keeps:
/// Linux grows it by doubling, and each step taken while other threads run
/// waits for every processor to pass a quiescent point (synchronize_rcu), a
/// few milliseconds each on a busy machine, for all the threads at once.
/// The table is grown by a copy of a descriptor at its last place, under the
/// limit of open files `openFiles`, or the first free one after it: of
/// standard error (or output, or input) where it is open, else of one
/// opened for it. F_DUPFD, unlike dup2, closes no descriptor the run was
/// given there.
void growDescriptorTable(std::size_t openFiles) {
    if (unnamedFilesAllowed(openFiles) == 0) return;
    const int last = static_cast<int>(std::min<std::size_t>(openFiles, grownDescriptors)) - 1;
    for (const int standard : {STDERR_FILENO, STDOUT_FILENO, STDIN_FILENO}) {
        if (last <= standard) return;
        const int copy = fcntl(standard, F_DUPFD_CLOEXEC, last);
        if (copy >= 0) {
            ::close(copy);
            return;
        }
        if (errno != EBADF) return;
    }
    const int any = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (any < 0) return;
    const int copy = last > any ? fcntl(any, F_DUPFD_CLOEXEC, last) : -1;
    if (copy >= 0) ::close(copy);
    ::close(any);
}

#if defined(__linux__) && defined(O_TMPFILE)
/// True once linking an unnamed file by its descriptor (AT_EMPTY_PATH) was
/// refused: it needs CAP_DAC_READ_SEARCH, or since Linux 6.10 the
/// credentials that opened the file. The files are then linked through /proc/self/fd.
std::atomic<bool> linkThroughProc{false};

/// "/proc/self/fd/<fd>".
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

/// Whether an unnamed file can be given a name: by its descriptor, or
/// through /proc/self/fd, which names the file itself. Where /proc cannot be
/// seen to name it, no unnamed file is made.
enum class Linkable { unknown, yes, no };
std::atomic<Linkable> linkable{Linkable::unknown};

/// True when the unnamed file open as `fd`, and so any, can be given a name; asked of the system once.
bool unnamedFilesLinkable(int fd) {
    Linkable known = linkable.load(std::memory_order_relaxed);
    if (known == Linkable::unknown) {
        struct stat opened {};
        struct stat named {};
        known = fstat(fd, &opened) == 0 && stat(procPath(fd).c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
                        opened.st_ino == named.st_ino
                    ? Linkable::yes
                    : Linkable::no;
        linkable.store(known, std::memory_order_relaxed);
    }
    return known == Linkable::yes;
}

/// Links the unnamed file open as `fd` at `to`.
NameResult linkUnnamed(int fd, const At& to) {
    if (!linkThroughProc.load(std::memory_order_relaxed)) {
        if (linkat(fd, "", to.folder, to.name.c_str(), AT_EMPTY_PATH) == 0) return Naming::named;
        if (errno == EEXIST) return Naming::taken;
        // Refused, the system answers that there is no such file.
        if (errno != ENOENT && errno != EPERM) return {Naming::failed, lastSystemError()};
        linkThroughProc.store(true, std::memory_order_relaxed);
    }
    if (linkat(AT_FDCWD, procPath(fd).c_str(), to.folder, to.name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return Naming::named;
    return errno == EEXIST ? NameResult(Naming::taken) : NameResult(Naming::failed, lastSystemError());
}
#endif

/// Moves the file `from` to the new name `to`, never over a file there.
NameResult moveToNewName(const At& from, const At& to) {
#if defined(__linux__)
    if (renameat2(from.folder, from.name.c_str(), to.folder, to.name.c_str(), RENAME_NOREPLACE) == 0)
        return Naming::named;
    if (errno == EEXIST) return Naming::taken;
    // A file system that cannot rename without replacing is given a link.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return {Naming::failed, lastSystemError()};
#endif
    if (linkat(from.folder, from.name.c_str(), to.folder, to.name.c_str(), 0) == 0) {
        // The file has both names now; the temporary one goes. Should that
        // fail, it is a name of this process that a later run removes.
        unlinkat(from.folder, from.name.c_str(), 0);
        return Naming::named;
    }
    if (errno == EEXIST) return Naming::taken;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
        return {Naming::failed, lastSystemError()};
    // A file system without links: a plain rename, after a look, is all there is.
    struct stat info {};
    if (fstatat(to.folder, to.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return Naming::taken;
    if (renameat(from.folder, from.name.c_str(), to.folder, to.name.c_str()) == 0) return Naming::named;
    return {Naming::failed, lastSystemError()};
}

/// Starts writing the file `fd` out to the disk, without waiting for it
/// (Linux); elsewhere, and where the file system cannot, nothing.
void startWriting(int fd) {
#if defined(__linux__)
    [[maybe_unused]] const int started = sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

/// Opens the folder `folder` for an fsync.
int openFolder(const std::string& folder) { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

/// Closes `fd`; `result` unless closing fails when it did not.
SystemResult closeAfter(int fd, SystemResult result) {
    const bool closed = ::close(fd) == 0;
    return result || closed ? result : SystemResult::failed(lastSystemError());
}

/// fsync of the file or folder `path`.
SystemResult syncPath(const std::string& path, bool folder) {
    const int fd = folder ? openFolder(path) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SystemResult::failed(lastSystemError());
    return closeAfter(fd, SystemResult::ofLast(fsync(fd) == 0));
}

/// True when `error`, met when the folder of a file was opened or synced,
/// leaves another way to make the file's entry durable: the folder may not
/// be read (a folder of mode 0333 takes files but cannot be opened), or its
/// file system cannot sync a folder.
bool folderUnsyncable(SystemError error) {
    return error.is(EACCES) || error.is(EPERM) || error.is(EINVAL) || error.is(EOPNOTSUPP) || error.is(EBADF);
}

/// Makes durable everything of the file system that holds the file `path`
/// (Linux's syncfs), which its entry in its folder is part of, through a
/// descriptor of the file itself: for a folder that cannot be synced.
SystemResult syncFileSystemOf(const std::string& path) {
#if defined(__linux__)
    // The file is this run's; it may be written but not read (mode 0222).
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return SystemResult::failed(lastSystemError());
    return closeAfter(fd, SystemResult::ofLast(syncfs(fd) == 0));
#else
    (void)path;
    return SystemResult::failed(SystemError::posix(ENOSYS));
#endif
}

/// fsync of the folder of `file`; where the folder cannot be synced, its
/// file system is synced through the file itself. The reason of the folder
/// is kept when neither works.
SystemResult syncFolderOf(const std::string& file) {
    const SystemResult synced = syncPath(folderOf(file), true);
    if (synced || !folderUnsyncable(synced.error()) || !syncFileSystemOf(file)) return synced;
    return {};
}

#if defined(__linux__)
/// Makes durable everything of the file system `device` (syncfs) through a
/// descriptor this process holds open on it; false when none serves (a
/// descriptor opened only as a path, O_PATH, does not).
bool syncThroughHeld(dev_t device) {
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) return false;
    bool synced = false;
    while (const dirent* entry = readdir(listing)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        struct stat info {};
        if (end == entry->d_name || *end != '\0' || fd == dirfd(listing)) continue;
        if (fstat(static_cast<int>(fd), &info) == 0 && info.st_dev == device && !S_ISFIFO(info.st_mode) &&
            !S_ISSOCK(info.st_mode) && !S_ISCHR(info.st_mode) && syncfs(static_cast<int>(fd)) == 0) {
            synced = true;
            break;
        }
    }
    closedir(listing);
    return synced;
}

/// Makes durable everything of the file system of `folder` (syncfs), which
/// holds files of `paths`: through the folder, or where it cannot be opened
/// (a folder of mode 0333) through one of those files that exists (a named
/// temporary file), or else through a descriptor the run holds there (an
/// unnamed one). The folder's reason is kept when none of them works.
SystemResult syncFileSystem(const std::string& folder, const std::vector<std::string>& paths) {
    const int fd = openFolder(folder);
    if (fd >= 0) return closeAfter(fd, SystemResult::ofLast(syncfs(fd) == 0));
    const SystemResult opened = SystemResult::failed(lastSystemError());
    if (!folderUnsyncable(opened.error())) return opened;
    for (const std::string& path : paths)
        if (!path.empty() && folderOf(path) == folder && syncFileSystemOf(path)) return {};
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) return opened;
    return syncThroughHeld(info.st_dev) ? SystemResult() : opened;
}
#endif

/// One fsync of each folder that holds a file of `paths` (empty ones
/// skipped), through one of its files where it cannot be synced itself.
SystemResult syncFoldersOf(const std::vector<std::string>& paths) {
    std::map<std::string, std::string> folders;
    for (const std::string& path : paths)
        if (!path.empty()) folders.try_emplace(folderOf(path), path);
    SystemResult synced;
    for (const auto& [folder, file] : folders) {
        const SystemResult one = syncFolderOf(file);
        if (synced && !one) synced = one;
    }
    return synced;
}

/// The failure of a read or write that gave `n`: errno when it is negative;
/// a write that took no byte, with no error, is taken for a full disk.
SystemResult transferFailed(ssize_t n) {
    return SystemResult::failed(n < 0 ? lastSystemError() : SystemError::posix(ENOSPC));
}

/// Writes all of `bytes` to `fd` from offset `offset` on.
SystemResult writeAllAt(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return transferFailed(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return {};
}

/// Writes all of `bytes` to `fd` as a stream.
SystemResult writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return transferFailed(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

/// The block in which copyRange carries bytes: on the stack, since a region
/// writes thousands of files in place one after the other.
constexpr std::size_t copyBlock = 64 * 1024;

/// Copies `size` bytes of `from` from `fromOffset` into `to` from `toOffset`.
bool copyRange(int from, off_t fromOffset, int to, off_t toOffset, off_t size) {
    char block[copyBlock];
    for (off_t done = 0; done < size;) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(size - done, off_t{copyBlock}));
        const ssize_t n = pread(from, block, want, fromOffset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (!writeAllAt(to, std::string_view(block, static_cast<std::size_t>(n)), toOffset + done)) return false;
        done += n;
    }
    return true;
}

/// True when `path` is "/dev/fd/<N>", the name inspectTarget gives a
/// descriptor the run holds; sets `descriptor` to N.
bool heldDescriptor(const std::string& path, int& descriptor) {
    const std::string prefix = "/dev/fd/";
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size() || path.size() > prefix.size() + 9)
        return false;
    descriptor = 0;
    for (std::size_t i = prefix.size(); i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return false;
        descriptor = descriptor * 10 + (path[i] - '0');
    }
    return true;
}

class PosixFileStore final : public FileStore, public KeptCopies {
public:
    explicit PosixFileStore(std::size_t unnamedFiles) : unnamedAllowed_(unnamedFiles) {}

    SystemResult createTemporary(const std::string& directory, TemporaryUse use, std::string& path,
                                 FileHandle& file) override {
        const std::string folder = directory.empty() ? std::string("./") : directory;
        // The folder's descriptor stays open while a file made now is there;
        // it goes again when none is made.
        FolderUse held(descriptors_, folder);
        const FolderState state = folders().state(folder, held.fd);
        if (use != TemporaryUse::replacement && state.unnamedFiles && makeUnnamed(folder, held.fd, use, file)) {
            held.kept = true;
            path.clear();
            return {};
        }
        const SystemResult named = makeNamed(folder, held.fd, path, file);
        if (named) {
            held.kept = true;
            if (use == TemporaryUse::replacement) noteReplacement(descriptorOf(file), true);
            return named;
        }
        // The reason told is the target folder's, not that of the system's folder.
        if (use == TemporaryUse::buffer && folder != systemTemporaryFolder() &&
            createTemporary(systemTemporaryFolder(), use, path, file))
            return {};
        return named;
    }

    SystemResult write(FileHandle file, std::string_view bytes) override { return writeAll(descriptorOf(file), bytes); }

    SystemResult sync(FileHandle file) override { return SystemResult::ofLast(fsync(descriptorOf(file)) == 0); }

    SystemResult close(FileHandle file) override {
        // A replacement is renamed over its old file later, and ext4 starts
        // writing a file out inside a rename that replaces another, where an
        // interrupt waits for the region's last rename: on a busy disk 3,000
        // such renames took seconds. Started here, in the threads that write,
        // the writing is done or under way by then. Only a start: the run
        // waits for no disk unless it syncs.
        if (!isUnnamed(file) && noteReplacement(descriptorOf(file), false)) startWriting(descriptorOf(file));
        // Taken off the table before the descriptor can be given out again.
        const std::string folder = isUnnamed(file) ? takeUnnamed(descriptorOf(file)) : std::string();
        const SystemResult closed = SystemResult::ofLast(::close(descriptorOf(file)) == 0);
        if (isUnnamed(file)) {
            unnamedOpen_.fetch_sub(1);
            if (!folder.empty()) descriptors_.release(folder);
        }
        return closed;
    }

    SystemResult rename(const std::string& from, const std::string& to) override {
        // A file that is replaced keeps its owner, group and permissions. As
        // the owner, an ordinary user may still give the file the group when
        // it is one of theirs; the mode is set last, because a change of
        // owner clears the set-user-id and set-group-id bits. The temporary
        // file is changed through a descriptor opened without following a
        // link, so that nothing put in its place is changed instead.
        // A temporary file that already has them (the usual case: made by the
        // owner of the file it replaces, under the same umask) is left alone.
        const At source = at(from);
        const At target = at(to);
        struct stat existing {};
        struct stat made {};
        if (fstatat(target.folder, target.name.c_str(), &existing, 0) == 0 && S_ISREG(existing.st_mode) &&
            !(fstatat(source.folder, source.name.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(made.st_mode) &&
              made.st_uid == existing.st_uid && made.st_gid == existing.st_gid &&
              (made.st_mode & 07777) == (existing.st_mode & 07777))) {
            const int fd = openat(source.folder, source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && fstat(fd, &made) == 0) {
                if ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
                    fchown(fd, existing.st_uid, existing.st_gid) != 0) {
                    [[maybe_unused]] const int ignored = fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
                }
                fchmod(fd, existing.st_mode & 07777);
            }
            if (fd >= 0) ::close(fd);
        }
        {
            PendingFilesHold pending;
            // A folder moved away meanwhile takes no new name here.
            if (!descriptors_.stillThere(splitFolder(to).first))
                return SystemResult::failed(SystemError::posix(ENOENT));
            if (renameat(source.folder, source.name.c_str(), target.folder, target.name.c_str()) != 0)
                return SystemResult::failed(lastSystemError());
            pending.drop(from);
        }
        releaseNamed(from);
        return {};
    }

    NameResult nameFile(const std::string& temporary, FileHandle file, const std::string& to) override {
        const NameResult folderGone{Naming::failed, SystemError::posix(ENOENT)};
        if (isUnnamed(file)) {
            NameResult named{Naming::failed};
#if defined(__linux__) && defined(O_TMPFILE)
            const At target = at(to);
            named =
                descriptors_.stillThere(splitFolder(to).first) ? linkUnnamed(descriptorOf(file), target) : folderGone;
#else
            const At target{AT_FDCWD, to};
#endif
            // An error that only closing shows takes the new file away again.
            // The folder's descriptor is still open then: close() lets it go.
            const std::string folder = takeUnnamed(descriptorOf(file));
            const bool closed = ::close(descriptorOf(file)) == 0;
            if (!closed && named.naming == Naming::named) {
                named = {Naming::failed, lastSystemError()};
                unlinkat(target.folder, target.name.c_str(), 0);
            }
            unnamedOpen_.fetch_sub(1);
            if (!folder.empty()) descriptors_.release(folder);
            return named;
        }
        if (!descriptors_.stillThere(splitFolder(to).first)) return folderGone;
        return giveNewName(temporary, to);
    }

    SystemResult syncFolder(const std::string& path) override { return syncFolderOf(path); }

    SystemResult syncFiles(const std::vector<std::string>& paths) override {
#if defined(__linux__)
        // One syncfs for each file system that holds any of the files writes
        // out every file of it and every folder entry.
        // A file lies on the file system of its folder, so each folder is
        // looked at once (a region's files share one).
        SystemResult synced;
        std::set<std::string> folders;
        std::set<dev_t> devices;
        for (const std::string& path : paths) {
            if (path.empty() || !folders.insert(folderOf(path)).second) continue;
            const std::string folder = folderOf(path);
            struct stat info {};
            if (stat(folder.c_str(), &info) == 0 && !devices.insert(info.st_dev).second) continue;
            const SystemResult one = syncFileSystem(folder, paths);
            if (synced && !one) synced = one;
        }
        return synced;
#else
        // Each file is opened by its name while the list is held, so that an
        // interrupt never removes it in between (which would look like a
        // failure of the disk).
        SystemResult synced;
        for (const std::string& path : paths) {
            if (path.empty()) continue;
            const PendingFilesHold pending;
            const SystemResult one = syncPath(path, false);
            if (synced && !one) synced = one;
        }
        const SystemResult entries = syncFoldersOf(paths);
        return synced ? entries : synced;
#endif
    }

    // The bytes are durable already: one fsync of each folder costs less
    // than a second pass over the file system.
    SystemResult syncFolderEntries(const std::vector<std::string>& paths) override { return syncFoldersOf(paths); }

    SystemResult openStream(const std::string& path, FileHandle& file) override {
        // A descriptor the run holds is written through a copy of it, which
        // shares its position and its append mode: opened again by its
        // name, a file behind it would be written from its start.
        int held = -1;
        if (heldDescriptor(path, held)) {
            const int copy = fcntl(held, F_DUPFD_CLOEXEC, 0);
            if (copy < 0) return SystemResult::failed(lastSystemError());
            file = copy;
            return {};
        }
        const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return SystemResult::failed(lastSystemError());
        file = fd;
        return {};
    }

    StoreOutcome writeInPlace(const InPlaceWrite& write, const std::string& temporary, FileHandle file,
                              std::string& keptCopy) override;

    std::vector<KeptCopy> recoverKeptCopies(const std::string& folder, bool sync) override;

    // A folder that is there is not made again: mkdir may tell a missing
    // permission before it tells that the name is taken. A folder made now is
    // synced into its parent, so that a file synced in it later is not lost
    // with its folder.
    SystemResult makeFolder(const std::string& path, unsigned mode) override {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0) return SystemResult::of(S_ISDIR(info.st_mode), SystemError::posix(ENOTDIR));
        if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return syncFolderOf(path);
        const SystemResult made = SystemResult::failed(lastSystemError());
        // Made by another process in between.
        if (errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
        return made;
    }

    void remove(const std::string& path) override {
        {
            const At file = at(path);
            PendingFilesHold pending;
            unlinkat(file.folder, file.name.c_str(), 0);
            pending.drop(path);
        }
        releaseNamed(path);
    }

    /// A named temporary file in `folder` (a prefix ending with '/'), made
    /// as createTemporary makes one: for the kept copy of a write in place.
    SystemResult makeNamedTemporary(const std::string& folder, std::string& path, FileHandle& file) {
        FolderUse held(descriptors_, folder);
        const SystemResult made = makeNamed(folder, held.fd, path, file);
        if (made) held.kept = true;
        return made;
    }

    /// Gives the named temporary file `temporary` the new name `to` in its
    /// folder, never over a file there.
    NameResult giveNewName(const std::string& temporary, const std::string& to) {
        NameResult named = Naming::failed;
        {
            PendingFilesHold pending;
            named = moveToNewName(at(temporary), at(to));
            if (named.naming == Naming::named) pending.drop(temporary);
        }
        if (named.naming == Naming::named) releaseNamed(temporary);
        return named;
    }

private:
    /// Makes an unnamed file in `folder` for `use`, when its file system
    /// makes them and the limit of open files leaves room for one more.
    bool makeUnnamed(const std::string& folder, int folderFd, TemporaryUse use, FileHandle& file) {
#if defined(__linux__) && defined(O_TMPFILE)
        if (linkable.load(std::memory_order_relaxed) == Linkable::no) return false;
        if (unnamedOpen_.fetch_add(1) >= unnamedAllowed_) {
            unnamedOpen_.fetch_sub(1);
            return false;
        }
        // The mode 0666 less the umask is what any newly created file gets;
        // a buffer is read back when it is copied in place.
        const int access = use == TemporaryUse::buffer ? O_RDWR : O_WRONLY;
        const int flags = O_TMPFILE | access | O_CLOEXEC;
        const int fd = folderFd >= 0 ? openat(folderFd, ".", flags, 0666) : open(folder.c_str(), flags, 0666);
        if (fd >= 0 && unnamedFilesLinkable(fd)) {
            try {
                const std::lock_guard<std::mutex> lock(owned_);
                unnamedFolders_[fd] = folder;
            } catch (...) {
                ::close(fd);
                unnamedOpen_.fetch_sub(1);
                throw;
            }
            file = unnamedHandle(fd);
            return true;
        }
        const int error = errno;
        if (fd >= 0) ::close(fd);
        unnamedOpen_.fetch_sub(1);
        // The file system (or the system) has no unnamed files; a folder that
        // takes no file, or a full table of files, fails the named one too.
        if (fd < 0 && (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)) folders().noUnnamedFiles(folder);
#else
        (void)folder;
        (void)folderFd;
        (void)use;
        (void)file;
#endif
        return false;
    }

    /// Makes a file with a name of makeTemporaryFile in `folder`. O_EXCL
    /// fails when the name is taken, so a name is never shared with another
    /// file. The file is in the list of pending files from the moment it
    /// exists; when the list cannot take it, it goes again.
    SystemResult makeNamed(const std::string& folder, int folderFd, std::string& path, FileHandle& file) {
        int fd = -1;
        SystemError why;
        std::optional<std::string> created = makeTemporaryFile(
            folder, hostPart(), static_cast<unsigned long>(processId()),
            [this, &fd, &why, &folder, folderFd](const std::string& candidate) {
                const At made = folderFd >= 0 ? At{folderFd, candidate.substr(folder.size())} : At{AT_FDCWD, candidate};
                const PendingFileCreation creation;
                fd = openat(made.folder, made.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0) why = lastSystemError();
                if (fd < 0) return errno == EEXIST ? NameTry::taken : NameTry::failed;
                try {
                    {
                        const std::lock_guard<std::mutex> lock(owned_);
                        named_.insert(candidate);
                    }
                    PendingFilesHold pending;
                    pending.add(candidate, folderFd);
                } catch (...) {
                    unlinkat(made.folder, made.name.c_str(), 0);
                    ::close(fd);
                    const std::lock_guard<std::mutex> lock(owned_);
                    named_.erase(candidate);
                    throw;
                }
                return NameTry::made;
            });
        if (!created) return SystemResult::failed(why);
        path = std::move(*created);
        file = fd;
        return {};
    }

    /// Where the calls find the file `path`: through its folder's descriptor
    /// while the folder holds a temporary file of this store, else by path.
    At at(const std::string& path) {
        auto [folder, name] = splitFolder(path);
        const int fd = descriptors_.find(folder);
        return fd >= 0 ? At{fd, std::move(name)} : At{AT_FDCWD, path};
    }

    /// Ends the use of its folder that the named temporary file `path` made, once it is gone.
    void releaseNamed(const std::string& path) {
        {
            const std::lock_guard<std::mutex> lock(owned_);
            if (named_.erase(path) == 0) return;
        }
        descriptors_.release(splitFolder(path).first);
    }

    /// The folder of the unnamed file open as `fd`, taken off the table just
    /// before the file is closed; its use is released once the file is.
    std::string takeUnnamed(int fd) {
        const std::lock_guard<std::mutex> lock(owned_);
        const auto found = unnamedFolders_.find(fd);
        if (found == unnamedFolders_.end()) return std::string();
        std::string folder = std::move(found->second);
        unnamedFolders_.erase(found);
        return folder;
    }

    /// Notes that the descriptor `fd` is a replacement's temporary file
    /// (`open`), or that it is closed; answers whether it was one. Nothing is
    /// allocated, so noting a file just made cannot fail; a descriptor beyond
    /// the table is not noted (its file is only not started on its way early).
    bool noteReplacement(int fd, bool open) {
        if (fd < 0 || static_cast<std::size_t>(fd) >= replacements_.size()) return false;
        return replacements_[static_cast<std::size_t>(fd)].exchange(open, std::memory_order_relaxed);
    }

    FolderDescriptors descriptors_;              ///< the folders that hold temporary files now
    std::mutex owned_;                           ///< guards what follows it
    std::set<std::string> named_;                ///< the named temporary files there are, by path
    std::map<int, std::string> unnamedFolders_;  ///< by descriptor: the folder of each unnamed file open
    const std::size_t unnamedAllowed_;           ///< the most unnamed files open at a time
    std::atomic<std::size_t> unnamedOpen_{0};    ///< the unnamed files open now
    /// By descriptor: the open temporary files of replacements.
    std::array<std::atomic<bool>, grownDescriptors> replacements_{};
};

/// The calls on open files of a write in place, through descriptors.
class PosixInPlaceFiles final : public InPlaceFiles {
public:
    explicit PosixInPlaceFiles(PosixFileStore& store) : store_(store) {}

    // Without following a link, and without waiting for a reader should a
    // FIFO have been put there; read too, for the copy of the old bytes.
    Opened openTarget(const std::string& path, const std::string& identity, Handle& file,
                      std::uint64_t& size) override {
        const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            return error == ELOOP || error == ENOENT || error == ENOTDIR || error == EISDIR || error == ENXIO
                       ? Opened::changed
                       : Opened::failed;
        }
        struct stat info {};
        if (fstat(fd, &info) != 0) {
            ::close(fd);
            return Opened::failed;
        }
        if (!S_ISREG(info.st_mode) || (!identity.empty() && existingFileKey(info.st_dev, info.st_ino) != identity)) {
            ::close(fd);
            return Opened::changed;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file = fd;
        size = static_cast<std::uint64_t>(info.st_size);
        return Opened::opened;
    }

    bool openForReading(const std::string& path, Handle& file, std::uint64_t& size) override {
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        struct stat info {};
        if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            file = fd;
            size = static_cast<std::uint64_t>(info.st_size);
            return true;
        }
        if (fd >= 0) ::close(fd);
        return false;
    }

    // The copy of a file that others may not read is not theirs to read
    // either: only its maker may, whatever the umask.
    bool makeTemporary(const std::string& folder, std::string& path, Handle& file) override {
        FileHandle made = 0;
        if (!store_.makeNamedTemporary(folder.empty() ? std::string("./") : folder, path, made)) return false;
        if (fchmod(static_cast<int>(made), 0600) != 0) {
            ::close(static_cast<int>(made));
            store_.remove(path);
            return false;
        }
        file = made;
        return true;
    }

    bool readAt(Handle file, std::uint64_t offset, std::size_t count, std::string& bytes) override {
        bytes.assign(count, '\0');
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n =
                pread(static_cast<int>(file), bytes.data() + got, count - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return true;
    }

    bool writeAt(Handle file, std::uint64_t offset, std::string_view bytes) override {
        return static_cast<bool>(writeAllAt(static_cast<int>(file), bytes, static_cast<off_t>(offset)));
    }

    bool copy(Handle from, std::uint64_t fromOffset, Handle to, std::uint64_t toOffset, std::uint64_t size) override {
        return copyRange(static_cast<int>(from), static_cast<off_t>(fromOffset), static_cast<int>(to),
                         static_cast<off_t>(toOffset), static_cast<off_t>(size));
    }

    // fallocate, not posix_fallocate, whose fallback in the C library writes
    // into the file itself; a file system that cannot reserve room is
    // written without, and a full disk shows in the write.
    bool reserve(Handle file, std::uint64_t size) override {
        if (size == 0) return true;
#if defined(__linux__)
        if (fallocate(static_cast<int>(file), 0, 0, static_cast<off_t>(size)) == 0) return true;
        return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
#else
        const int reserved = posix_fallocate(static_cast<int>(file), 0, static_cast<off_t>(size));
        return reserved == 0 || reserved == EOPNOTSUPP || reserved == ENOSYS || reserved == EINVAL;
#endif
    }

    bool setLength(Handle file, std::uint64_t size) override {
        return ftruncate(static_cast<int>(file), static_cast<off_t>(size)) == 0;
    }

    bool sync(Handle file) override { return fsync(static_cast<int>(file)) == 0; }

    bool close(Handle file) override { return ::close(static_cast<int>(file)) == 0; }

    Naming giveName(const std::string& temporary, const std::string& to) override {
        return store_.giveNewName(temporary, to).naming;
    }

    bool exists(const std::string& path) override {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
    }

    void remove(const std::string& path) override { store_.remove(path); }

    bool syncFolderOf(const std::string& path) override { return static_cast<bool>(platform::syncFolderOf(path)); }

    // The run lists each folder it writes into here, before it writes
    // anything; the same listing removes what ended runs left there, which
    // the first temporary file made in the folder would list it for again.
    std::vector<std::string> keptCopiesIn(const std::string& folder) override {
        std::vector<std::string> names;
        DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
        if (listing == nullptr) return names;
        const bool removing = folders().claim(folder.empty() ? std::string("./") : folder);
        const std::string_view suffix = keptCopySuffix;
        while (const dirent* entry = readdir(listing)) {
            if (removing && removedAsLeft(listing, entry->d_name)) continue;
            const std::string_view name = entry->d_name;
            struct stat info {};
            if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix &&
                fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
                names.emplace_back(name);
        }
        closedir(listing);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string temporaryFolder() override { return systemTemporaryFolder(); }

private:
    PosixFileStore& store_;
};

// Held from its opening to its last byte: an interrupt waits until the file
// is whole, or has its old bytes back.
StoreOutcome PosixFileStore::writeInPlace(const InPlaceWrite& write, const std::string& temporary, FileHandle file,
                                          std::string& keptCopy) {
    const At buffer = at(temporary);
    const int source =
        temporary.empty() ? descriptorOf(file) : openat(buffer.folder, buffer.name.c_str(), O_RDONLY | O_CLOEXEC);
    StoreResult result = StoreResult::cannotWrite;
    struct stat bytes {};
    if (source >= 0 && fstat(source, &bytes) == 0) {
        const InterruptsHeld held(systemInterruptHold());
        PosixInPlaceFiles files(*this);
        result = writeThroughKeptCopy(files, write, source, static_cast<std::uint64_t>(bytes.st_size), keptCopy);
    }
    // The buffer has served.
    if (temporary.empty()) {
        close(file);
    } else {
        if (source >= 0) ::close(source);
        remove(temporary);
    }
    return result;
}

std::vector<KeptCopy> PosixFileStore::recoverKeptCopies(const std::string& folder, bool sync) {
    const InterruptsHeld held(systemInterruptHold());
    PosixInPlaceFiles files(*this);
    return platform::recoverKeptCopies(files, folder, sync);
}

}  // namespace

FileStore& systemFileStore() {
    static PosixFileStore store(unnamedFilesAllowed(openFilesLimit()));
    return store;
}

void prepareForThreads() {
    [[maybe_unused]] static const bool prepared = [] {
        growDescriptorTable(openFilesLimit());
        boundThreadMemory();
        return true;
    }();
}

KeptCopies& systemKeptCopies() { return static_cast<PosixFileStore&>(systemFileStore()); }

std::size_t writersAllowed(std::size_t wanted) {
    // One writer is always allowed: a single run need not count its descriptors.
    if (wanted <= 1) return 1;
    std::size_t allowed = wanted;
    struct rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        const std::size_t limit = static_cast<std::size_t>(std::min<rlim_t>(files.rlim_cur, rlim_t{1} << 20));
        // The unnamed files may take all that otherDescriptors leaves.
        const std::size_t used = unnamedFilesAllowed(limit) + openDescriptorCount(limit) + spareDescriptors;
        allowed = std::min(allowed, used < limit ? limit - used : 1);
    }
    struct rlimit space {};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        const std::size_t limit = static_cast<std::size_t>(
            std::min<rlim_t>(space.rlim_cur, static_cast<rlim_t>(std::numeric_limits<std::size_t>::max())));
        const std::size_t used = addressSpaceUsed();
        const std::size_t free = used < limit ? (limit - used) / 2 : 0;
        allowed = std::min(allowed, free / (threadStack + threadHeap));
    }
    return std::max<std::size_t>(allowed, 1);
}

// One call on Linux. The C++ library's device asks the processor first
// whether it has a random number instruction, which a virtual machine
// answers only through its host, and then uses it: tens of microseconds
// there, for the name of a run's one temporary file.
std::optional<std::uint64_t> systemRandomBits() {
#if defined(__linux__)
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
#endif
    try {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        return std::nullopt;
    }
}

std::unique_ptr<FileStore> makeSystemFileStore(std::size_t unnamedFiles) {
    return std::make_unique<PosixFileStore>(unnamedFiles);
}

}  // namespace platform
