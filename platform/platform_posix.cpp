// POSIX side of the platform seam.
#include "platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "atomicfile.h"
#include "commandline.h"
#include "paths.h"
#include "pendingfiles.h"
#include "profile.h"

extern char** environ;  // the process environment, passed on to the compiler

namespace platform {
namespace {

/// Starts the child; on success sets `child` to its process id.
StartResult spawnProgram(const std::string& program, const std::string& commandLine, bool ownGroup, pid_t& child);

/// The signals that end the program and after which its temporary files are removed.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t endingSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : endingSignals) sigaddset(&set, signal);
    return set;
}

/// Removes the run's temporary files, then ends the process as the signal
/// would have ended it: the default action is put back and the signal raised
/// again, to be delivered when the handler returns. Only calls that a signal
/// handler may make (unlink, sigaction, raise) and a lock-free flag.
extern "C" void removeTemporariesAndEnd(int signal) {
    // Interrupted while changing the list of temporary files: the change is
    // finished first, and then this is done again on the same thread.
    if (pendingFilesHeldHere()) {
        deferUntilReleased(removeTemporariesAndEnd, signal);
        return;
    }
    removePendingFiles([](const char* path) { unlink(path); });
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

/// Installs the handler for each ending signal that is not ignored (a run
/// started with its interrupts ignored keeps them so). Done once, before the
/// first temporary file is made.
void handleEndingSignals() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signal : endingSignals) {
            struct sigaction old {};
            if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = removeTemporariesAndEnd;
            action.sa_mask = endingSignalSet();  // one handler at a time per thread
            action.sa_flags = SA_RESTART;
            sigaction(signal, &action, nullptr);
        }
    });
}

/// Blocks the ending signals in this thread for as long as it lives: around
/// a write in place, which an interrupt must not cut in two.
class EndingSignalsBlocked {
public:
    EndingSignalsBlocked() {
        const sigset_t set = endingSignalSet();
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

private:
    sigset_t old_;
};

/// What a file of mode `mode` is.
PathKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return PathKind::regular;
    if (S_ISDIR(mode)) return PathKind::directory;
    if (S_ISFIFO(mode)) return PathKind::fifo;
    if (S_ISCHR(mode)) return PathKind::characterDevice;
    if (S_ISBLK(mode)) return PathKind::blockDevice;
    if (S_ISSOCK(mode)) return PathKind::socket;
    return PathKind::other;
}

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

/// The folder that holds `path`, as a path that can be opened.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

class PosixPlatform final : public Platform {
public:
    std::string currentDirectory() override {
        std::vector<char> buffer(PATH_MAX + 1);
        if (getcwd(buffer.data(), buffer.size()) == nullptr) return ".";
        return buffer.data();
    }

    std::string programPath(const char* argv0) override {
        std::vector<char> buffer(PATH_MAX + 1);
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        if (n > 0) return std::string(buffer.data(), static_cast<std::size_t>(n));
        return argv0 != nullptr ? argv0 : "";
    }

    char pathSeparator() const override { return '/'; }

    bool isLeadByte(char) const override { return false; }

    bool fileCanBeOpened(const std::string& path) override {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        struct stat info {};
        const bool regular = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
        close(fd);
        return regular;
    }

    PathKind probe(const std::string& path) override {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) return PathKind::missing;
        return kindOf(info.st_mode);
    }

    // One lstat tells most targets apart: nothing at the name, or a file
    // that is no link. Whether the folder takes a new file is found out by
    // making the temporary file; only when that fails is it asked
    // (inspectTargetFully), with whether the file itself may be written.
    WriteTarget inspectTarget(const std::string& path) override { return inspect(path, false); }

    WriteTarget inspectTargetFully(const std::string& path) override { return inspect(path, true); }

    WriteTarget inspect(const std::string& path, bool fully) {
        WriteTarget target;
        target.file = path;
        struct stat info {};
        const bool named = lstat(path.c_str(), &info) == 0;
        const bool link = named && S_ISLNK(info.st_mode);
        if (!named || (link && stat(path.c_str(), &info) != 0)) {
            // Nothing there, or a link whose chain ends at no file (or goes round in a loop).
            target.danglingLink = link;
            if (fully) target.folderTakesFiles = folderTakesFiles(path);
            return target;
        }
        target.kind = kindOf(info.st_mode);
        target.readOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        target.links = static_cast<unsigned>(info.st_nlink);
        // A file that is not replaced is written in place, if it may be written.
        const bool replaceable = target.kind == PathKind::regular && target.links <= 1;
        if (fully || !replaceable) target.writable = faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
        if (target.kind == PathKind::regular && link) {
            // The file replaced is the one the link finally points at; the link stays.
            char* real = realpath(path.c_str(), nullptr);
            if (real != nullptr) {
                target.file = real;
                std::free(real);
            }
        }
        if (fully) target.folderTakesFiles = folderTakesFiles(target.file);
        return target;
    }

    /// True when this process may make a new file in the folder of `file`.
    static bool folderTakesFiles(const std::string& file) {
        return faccessat(AT_FDCWD, folderOf(file).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    }

    FileIdentity identify(const std::string& path) override {
        struct stat info {};
        if (!path.empty() && stat(path.c_str(), &info) == 0)
            return {"file:" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)};
        // A file not made yet: the real folder it would be made in, and its name.
        const std::string absolute = normalisedAbsolute(path, runDirectory());
        const std::size_t slash = absolute.rfind('/');
        const std::string folder = absolute.substr(0, slash == 0 ? 1 : slash);
        std::string resolved;
        if (!resolveFolder(folder, resolved)) return {"path:" + absolute};
        return {"path:" + resolved + absolute.substr(slash + 1)};
    }

    /// The current directory, asked for once: the program never changes it,
    /// and a region's identities need it for every file not made yet.
    std::string runDirectory() {
        const std::lock_guard<std::mutex> lock(lastFolderInUse_);
        if (runDirectory_.empty()) runDirectory_ = currentDirectory();
        return runDirectory_;
    }

    /// The real path of `folder`, ending with "/". The files of a region lie
    /// in one folder, so the last folder resolved is kept: a run checks
    /// thousands of files in it before it writes any.
    bool resolveFolder(const std::string& folder, std::string& resolved) {
        const std::lock_guard<std::mutex> lock(lastFolderInUse_);
        if (!lastFolder_.empty() && lastFolder_ == folder) {
            resolved = lastResolved_;
            return true;
        }
        char* real = realpath(folder.c_str(), nullptr);
        if (real == nullptr) return false;
        resolved = real;
        std::free(real);
        if (resolved.back() != '/') resolved += '/';
        lastFolder_ = folder;
        lastResolved_ = resolved;
        return true;
    }

    bool readFile(const std::string& path, std::string& bytes) override {
        return readFileChunks(path, [&bytes](std::string_view piece) {
            bytes.append(piece);
            return true;
        });
    }

    bool readFileChunks(const std::string& path, const std::function<bool(std::string_view)>& take) override {
        return readChunks(path, take, false);
    }

    /// readFileChunks; with `regularOnly` a path that names no regular file
    /// (a FIFO, a device) reads as a missing one (errno ENOENT), at once: no
    /// writer is waited for, and no endless device is read. A folder is never
    /// read (errno EISDIR).
    static bool readChunks(const std::string& path, const std::function<bool(std::string_view)>& take,
                           bool regularOnly) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
        if (fd < 0) return false;
        struct stat info {};
        if (fstat(fd, &info) == 0 && (S_ISDIR(info.st_mode) || (regularOnly && !S_ISREG(info.st_mode)))) {
            ::close(fd);
            errno = S_ISDIR(info.st_mode) ? EISDIR : ENOENT;
            return false;
        }
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int error = errno;
                ::close(fd);
                errno = error;
                return false;
            }
            if (n == 0 || !take(std::string_view(chunk, static_cast<std::size_t>(n)))) break;
        }
        ::close(fd);
        return true;
    }

    /// The whole text of the profile file at `path`; false, with errno
    /// ENOENT, when it is missing or no regular file.
    static bool readProfileText(const std::string& path, std::string& text) {
        return readChunks(
            path,
            [&text](std::string_view piece) {
                text.append(piece);
                return true;
            },
            true);
    }

    bool readFileStart(const std::string& path, std::size_t count, std::string& bytes) override {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        std::vector<char> buffer(count);
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = ::read(fd, buffer.data() + got, count - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        close(fd);
        bytes.append(buffer.data(), got);
        return true;
    }

    bool createTemporary(const std::string& directory, std::string& path, FileHandle& file) override {
        // The name holds the process id and a count of this process's
        // temporary files, so that it says which run it belongs to. O_EXCL
        // fails when the name is taken (by a file an earlier process of the
        // same id left), so a name is never shared with another file; the
        // next count is tried. The mode 0666 less the umask is what any newly
        // created file gets.
        static std::atomic<unsigned long> made{0};
        handleEndingSignals();
        const std::string folder = directory.empty() ? std::string("./") : directory;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[48];
            std::snprintf(name, sizeof name, "~latmesh-%ld-%lu.tmp", static_cast<long>(processId()), made++);
            const std::string candidate = folder + name;
            const PendingFileCreation creation;
            const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return false;
            }
            PendingFilesHold pending;
            pending.add(candidate);
            path = candidate;
            file = fd;
            return true;
        }
        return false;
    }

    bool write(FileHandle file, std::string_view bytes) override { return writeAll(static_cast<int>(file), bytes); }

    // Writes go straight to the system: there is no buffer of our own to hand over.
    bool flush(FileHandle) override { return true; }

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
        bool synced = true;
#if defined(__linux__)
        // One syncfs for each file system that holds any of the files writes
        // out every file of it and every folder entry.
        // A file lies on the file system of its folder, so each folder is
        // looked at once (a region's files share one).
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
#else
        std::set<std::string> folders;
        for (const std::string& path : paths) {
            if (path.empty()) continue;
            synced = syncPath(path, false) && synced;
            folders.insert(folderOf(path));
        }
        for (const std::string& folder : folders) synced = syncPath(folder, true) && synced;
#endif
        return synced;
    }

    bool syncFolderEntries(const std::vector<std::string>& paths) override {
        std::set<std::string> folders;
        for (const std::string& path : paths)
            if (!path.empty()) folders.insert(folderOf(path));
        bool synced = true;
        for (const std::string& folder : folders) synced = syncPath(folder, true) && synced;
        return synced;
    }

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
            const EndingSignalsBlocked blocked;
            written = rewriteRegular(fd, bytes, info.st_size);
        } else if (written) {
            // What this program printed before comes first on a shared stream.
            std::fflush(stdout);
            written = writeAll(fd, bytes);
        }
        return ::close(fd) == 0 && written;
    }

    void remove(const std::string& path) override {
        PendingFilesHold pending;
        unlink(path.c_str());
        pending.drop(path);
    }

    // A profile file that is no regular file counts as missing: a FIFO is not
    // waited on, and a device such as /dev/zero is not read without end.
    std::string readProfileString(const std::string& path, const std::string& section, const std::string& key,
                                  const std::string& fallback) override {
        std::string text;
        if (!readProfileText(path, text)) return fallback;
        return profile::findValue(text, section, key).value_or(fallback);
    }

    // One read of the file serves every key.
    std::vector<std::string> readProfileStrings(const std::string& path, const std::string& section,
                                                const std::vector<std::string>& keys) override {
        std::string text;
        const bool read = readProfileText(path, text);
        std::vector<std::string> values;
        values.reserve(keys.size());
        for (const std::string& key : keys)
            values.push_back(read ? profile::findValue(text, section, key).value_or("") : std::string());
        return values;
    }

    // The new text goes to a temporary file beside the old one, which it then
    // replaces in one rename: a failure at any point leaves the old file as it was.
    StoreResult writeProfileString(const std::string& path, const std::string& section, const std::string& key,
                                   const std::string& value) override {
        std::string text;
        errno = 0;
        if (!readProfileText(path, text) && errno != ENOENT) return StoreResult::cannotOpen;
        const std::string updated = profile::withValue(text, section, key, value);
        return storeFile(*this, path, updated);
    }

    bool startsWindowsPrograms() const override { return false; }

    // As a shell searches: each folder of PATH in turn, an empty one standing
    // for the current folder; the first executable file that is no folder.
    std::string findProgram(const std::string& name) override {
        const char* variable = std::getenv("PATH");
        const std::string folders = variable != nullptr ? variable : "/usr/local/bin:/usr/bin:/bin";
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = std::min(folders.find(':', start), folders.size());
            const std::string folder = folders.substr(start, end - start);
            const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
            struct stat info {};
            if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
            if (end == folders.size()) return "";
            start = end + 1;
        }
    }

    // The child is not waited for: the launcher ends right after, and the
    // child is then reaped by the system.
    StartResult startDetached(const std::string& program, const std::string& commandLine) override {
        pid_t child = 0;
        return spawnProgram(program, commandLine, true, child);
    }

    // A child that is waited for stays in the launcher's process group: it is
    // part of the same job, so an interrupt from the terminal stops both, and
    // it is never a background group that the terminal would stop for touching it.
    RunResult runAndWait(const std::string& program, const std::string& commandLine) override {
        pid_t child = 0;
        RunResult result{spawnProgram(program, commandLine, false, child)};
        if (!result.started) return result;
        int status = 0;
        pid_t ended = 0;
        do {
            ended = waitpid(child, &status, 0);
        } while (ended < 0 && errno == EINTR);
        if (ended < 0) {
            result.exitStatus = -1;
            result.error = std::strerror(errno);
        } else if (WIFEXITED(status)) {
            result.exitStatus = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.exitStatus = 128 + WTERMSIG(status);
        }
        return result;
    }

    bool standardErrorIsTerminal() override { return isatty(STDERR_FILENO) == 1; }

private:
    std::mutex lastFolderInUse_;  ///< guards the two below
    std::string lastFolder_;      ///< the folder resolveFolder last resolved
    std::string lastResolved_;    ///< its real path, ending with "/"
    std::string runDirectory_;    ///< the current directory, once asked for
};

// The command line is split by the Windows rules, so that the compiler gets the
// arguments a Windows program would see, with `program` as argument zero. No
// shell is involved: no character of the command line has a meaning beyond
// those rules. With `ownGroup` the child gets a process group of its own (as
// CREATE_NEW_PROCESS_GROUP gives it on Windows), so signals meant for the
// launcher's group do not reach it. It inherits standard input, output and
// error, the environment and the current directory. glibc's posix_spawn
// reports a failed exec (not executable, not a program) as its own result.
/// Starts the child; on success sets `child` to its process id.
StartResult spawnProgram(const std::string& program, const std::string& commandLine, bool ownGroup, pid_t& child) {
    std::vector<std::string> arguments = splitCommandLine(commandLine);
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    int error = posix_spawnattr_init(&attributes);
    if (error == 0) {
        if (ownGroup) {
            error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            if (error == 0) error = posix_spawnattr_setpgroup(&attributes, 0);
        }
        if (error == 0) error = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
    }
    StartResult result;
    result.started = error == 0;
    if (error != 0) result.error = std::strerror(error);
    return result;
}

}  // namespace

Platform& systemPlatform() {
    static PosixPlatform system;
    return system;
}

}  // namespace platform
