// The files a run reads and inspects, on POSIX.
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "paths.h"
#include "pathsyntax.h"
#include "temporaryfile.h"

namespace platform {
namespace {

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

/// What the system tells of one name: its status, and the flags that keep
/// a file from being changed where they are known.
struct Status {
    int error = 0;  ///< errno when the name could not be looked at, else 0
    mode_t mode = 0;
    nlink_t links = 1;
    uid_t owner = 0;
    dev_t device = 0;
    ino_t number = 0;
    bool flagsKnown = false;  ///< immutable and appendOnly were told
    bool immutable = false;
    bool appendOnly = false;
    bool mountPoint = false;  ///< the root of a mount (a file bound over its name), where statx tells

    bool found() const { return error == 0; }
};

Status fromStat(const struct stat& info) {
    Status status;
    status.mode = info.st_mode;
    status.links = info.st_nlink;
    status.owner = info.st_uid;
    status.device = info.st_dev;
    status.number = info.st_ino;
    return status;
}

/// The status of `path` (of a link itself unless `follow`). On Linux one
/// statx tells the immutable and append-only flags too, where the file
/// system reports them.
Status statusOf(const std::string& path, bool follow) {
#if defined(__linux__) && defined(STATX_TYPE)
    // A kernel without statx, or a sandbox that forbids it, answers ENOSYS
    // or EPERM (which statx itself never gives): lstat and stat then tell
    // all but the flags.
    static std::atomic<bool> statxWorks{true};
    struct statx extended {};
    const unsigned wanted = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_INO;
    // As stat, it does not mount what an automounter would mount there.
    const int flags = AT_NO_AUTOMOUNT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
    if (statxWorks.load(std::memory_order_relaxed) && statx(AT_FDCWD, path.c_str(), flags, wanted, &extended) == 0) {
        Status status;
        status.mode = extended.stx_mode;
        status.links = extended.stx_nlink;
        status.owner = extended.stx_uid;
        status.device = makedev(extended.stx_dev_major, extended.stx_dev_minor);
        status.number = extended.stx_ino;
        const uint64_t flags = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
        status.flagsKnown = (extended.stx_attributes_mask & flags) == flags;
        status.immutable = (extended.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
        status.appendOnly = (extended.stx_attributes & STATX_ATTR_APPEND) != 0;
#if defined(STATX_ATTR_MOUNT_ROOT)
        status.mountPoint = (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
        return status;
    }
    if (statxWorks.load(std::memory_order_relaxed) && errno != ENOSYS && errno != EPERM) {
        Status missing;
        missing.error = errno;
        return missing;
    }
    statxWorks.store(false, std::memory_order_relaxed);
#endif
    struct stat info {};
    if ((follow ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) {
        Status missing;
        missing.error = errno;
        return missing;
    }
    return fromStat(info);
}

/// Fills in the immutable and append-only flags of the regular file `path`
/// where its status did not tell them, from the file's inode flags.
void askFlags(const std::string& path, Status& status) {
#if defined(__linux__)
    if (status.flagsKnown || !S_ISREG(status.mode)) return;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        status.flagsKnown = true;
        status.immutable = (flags & FS_IMMUTABLE_FL) != 0;
        status.appendOnly = (flags & FS_APPEND_FL) != 0;
    }
    close(fd);
#else
    (void)path;
    (void)status;
#endif
}

std::string fileKey(dev_t device, ino_t number) { return existingFileKey(device, number); }

/// The name part of `path`: what follows its last '/'.
std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The text of the symbolic link `path`; false when it is none.
bool readLink(const std::string& path, std::string& target) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return false;
    target.assign(buffer.data(), static_cast<std::size_t>(n));
    return true;
}

/// True when `name` is a descriptor number: digits only, no leading zero.
bool descriptorName(const std::string& name, int& descriptor) {
    if (name.empty() || name.size() > 9 || (name[0] == '0' && name.size() > 1)) return false;
    for (const char c : name)
        if (c < '0' || c > '9') return false;
    descriptor = std::atoi(name.c_str());
    return true;
}

/// The folders whose entries are this process's descriptors: /proc/self/fd
/// on Linux (also reached as /dev/fd), /dev/fd where it is a file system of
/// its own, and the fd folder of each of this process's threads
/// (/proc/thread-self/fd, /proc/<pid>/task/<tid>/fd), which the threads share.
/// Found once: their identities do not change while the process runs.
class DescriptorFolders {
public:
    DescriptorFolders() {
        for (const char* folder : {"/proc/self/fd", "/dev/fd"}) {
            struct stat info {};
            if (stat(folder, &info) == 0 && S_ISDIR(info.st_mode)) folders_.push_back({info.st_dev, info.st_ino});
        }
        struct stat info {};
        if (stat("/proc/self/task", &info) == 0 && S_ISDIR(info.st_mode)) tasks_ = {info.st_dev, info.st_ino};
    }
    /// True when `folder` is one of them.
    bool holds(const std::string& folder) const {
        if (folders_.empty()) return false;
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0) return false;
        for (const auto& identity : folders_)
            if (sameFile(info, identity)) return true;
        // A thread's folder: ".../task/<tid>/fd", the task folder this process's.
        return tasks_ && nameOf(folder) == "fd" && stat((folder + "/../..").c_str(), &info) == 0 &&
               sameFile(info, *tasks_);
    }

private:
    using Identity = std::pair<dev_t, ino_t>;
    static bool sameFile(const struct stat& info, const Identity& identity) {
        return info.st_dev == identity.first && info.st_ino == identity.second;
    }
    std::vector<Identity> folders_;
    std::optional<Identity> tasks_;
};

const DescriptorFolders& descriptorFolders() {
    static const DescriptorFolders folders;
    return folders;
}

/// Where the chain of symbolic links that starts at `path` ends, followed
/// one link at a time as the system follows it: at a name that is no link
/// (or names nothing), or at an entry of a descriptor folder, whose link
/// is the descriptor itself and is not followed.
struct ChainEnd {
    std::string name;     ///< the last name of the chain
    int descriptor = -1;  ///< the descriptor it names, if it is one
};

ChainEnd followChain(const std::string& path) {
    ChainEnd end{path};
    // As the system does, a chain that goes on too long is given up.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(end.name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return end;
        int descriptor = -1;
        if (descriptorName(nameOf(end.name), descriptor) && descriptorFolders().holds(folderOf(end.name))) {
            end.descriptor = descriptor;
            return end;
        }
        std::string target;
        if (!readLink(end.name, target)) return end;
        // A relative link is read from the folder that holds it.
        const std::size_t slash = end.name.rfind('/');
        end.name = target[0] == '/' || slash == std::string::npos ? target : end.name.substr(0, slash + 1) + target;
    }
    return end;
}

/// True when this process may open `path` for writing.
bool mayWrite(const std::string& path) { return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

/// Sets `target.writable`, and why not, for the file `path`.
void askWritable(const std::string& path, WriteTarget& target) {
    target.writable = mayWrite(path);
    target.writeError = target.writable ? SystemError() : lastSystemError();
}

/// The user this process acts as, asked once: the program never changes it.
uid_t effectiveUser() {
    static const uid_t user = geteuid();
    return user;
}

class PosixFiles final : public Files {
public:
    // Asked of the system once: the program never changes its directory,
    // and the settings lookup, the checks and the names of missing files
    // all ask for it.
    std::string currentDirectory() override {
        const std::lock_guard<std::mutex> lock(asked_);
        if (!currentDirectory_) {
            std::vector<char> buffer(PATH_MAX + 1);
            currentDirectory_ = getcwd(buffer.data(), buffer.size()) == nullptr ? "." : buffer.data();
        }
        return *currentDirectory_;
    }

    // Asked of the system once, for the settings lookup and the checks alike.
    std::string programPath(const char* argv0) override {
        const std::lock_guard<std::mutex> lock(asked_);
        if (!programFile_) {
            std::vector<char> buffer(PATH_MAX + 1);
            const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
            programFile_ = n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
        }
        if (!programFile_->empty()) return *programFile_;
        return argv0 != nullptr ? argv0 : "";
    }

    std::optional<std::string> environmentVariable(const std::string& name) override {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    }

    // HOME alone, never the password database: its lookup goes through the
    // system's name services, which a static program cannot load, and a
    // user without HOME has no user's settings file in every build alike.
    std::string homeFolder() override {
        const char* home = std::getenv("HOME");
        return home != nullptr ? home : "";
    }

    bool folderTakesFiles(const std::string& folder) override {
        struct stat info {};
        return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
               faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    }

    bool fileCanBeOpened(const std::string& path) override {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        struct stat info {};
        const bool regular = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
        close(fd);
        return regular;
    }

    // One statx (or lstat) tells most targets apart: nothing at the name,
    // or a file that is no link. What the folder allows is found out by
    // making the temporary file; only the checks before a run, or a store
    // that could not make it, ask it (inspectTargetFully), with whether
    // the file itself may be written.
    WriteTarget inspectTarget(const std::string& path) override { return inspect(path, false); }

    WriteTarget inspectTargetFully(const std::string& path) override { return inspect(path, true); }

    // The name itself is looked at first: most are a file or nothing, which
    // one call tells; only a link is followed.
    FileIdentity identify(const std::string& path) override {
        Status status = statusOf(path, false);
        if (!status.found()) return nameIdentity(path);
        if (!S_ISLNK(status.mode)) return {fileKey(status.device, status.number)};
        status = statusOf(path, true);
        if (status.found()) return {fileKey(status.device, status.number)};
        return nameIdentity(followChain(path).name);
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

    // A regular file only is opened without blocking, so that no writer is
    // waited for; a folder is never read.
    bool readPieces(const std::string& path, Reading reading,
                    const std::function<bool(std::string_view)>& take) override {
        const bool regularOnly = reading == Reading::regularOnly;
        struct Descriptor {
            int fd;
            ~Descriptor() {
                if (fd >= 0) ::close(fd);
            }
        } file{open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0))};
        if (file.fd < 0) return false;
        struct stat info {};
        const bool known = fstat(file.fd, &info) == 0;
        if (known && S_ISDIR(info.st_mode)) return false;
        if (regularOnly && !(known && S_ISREG(info.st_mode))) return false;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0 || !take(std::string_view(chunk, static_cast<std::size_t>(n)))) return true;
        }
    }

private:
    /// What the checks need of a folder: its identity, who owns it, whether
    /// it is sticky, the longest name it takes and whether this process may
    /// make a file in it.
    struct Folder {
        bool found = false;
        dev_t device = 0;
        ino_t number = 0;
        mode_t mode = 0;
        uid_t owner = 0;
        long nameMax = NAME_MAX;
        bool takesFiles = false;
        SystemError error;  ///< why it takes no new file, where the system told
    };

    WriteTarget inspect(const std::string& path, bool fully) {
        WriteTarget target;
        target.file = path;
        Status status = statusOf(path, false);
        if (!status.found()) {
            // Nothing there; a name the system finds too long is no missing file.
            if (status.error == ENAMETOOLONG) target.obstacle = Obstacle::nameTooLong;
            if (fully) inspectNewName(path, target);
            return target;
        }
        if (S_ISLNK(status.mode)) {
            target.link = true;
            const ChainEnd end = followChain(path);
            if (end.descriptor >= 0) return inspectDescriptor(end.descriptor, target);
            status = statusOf(path, true);
            if (!status.found()) {
                // A chain that ends at no file (or goes round in a loop): the
                // name it reaches is the one another file of the run may take.
                target.danglingLink = true;
                if (fully) {
                    target.identity = nameIdentity(end.name);
                    tellFolder(folder(folderOf(end.name)), target);
                }
                return target;
            }
        }
        target.kind = kindOf(status.mode);
        target.readOnly = (status.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        target.links = static_cast<unsigned>(status.links);
        target.mountPoint = target.kind == PathKind::regular && status.mountPoint;
        if (fully) askFlags(path, status);
        if (status.immutable) target.obstacle = Obstacle::immutable;
        else if (status.appendOnly) target.obstacle = Obstacle::appendOnly;
        // A file that is not replaced is written in place, if it may be written.
        const bool replaceable = target.renamedOver();
        if (!replaceable) askWritable(path, target);
        if (target.kind == PathKind::regular && target.link) {
            // The file replaced is the one the link finally points at; the link stays.
            char* real = realpath(path.c_str(), nullptr);
            if (real != nullptr) {
                target.file = real;
                std::free(real);
            }
        }
        if (fully) inspectExistingFully(path, status, target);
        return target;
    }

    /// Fills in what only the checks need of the existing file at `path`
    /// (found as `status`, its final file in `target`): its identity, whether
    /// its folder takes a new file, and what stops a rename over it there.
    void inspectExistingFully(const std::string& path, const Status& status, WriteTarget& target) {
        const bool replaceable = target.renamedOver();
        target.identity = {fileKey(status.device, status.number)};
        const Folder in = folder(folderOf(target.file));
        tellFolder(in, target);
        // A file with one name in a folder that takes no new file is written in place too.
        if (replaceable && !in.takesFiles) askWritable(path, target);
        if (replaceable && in.takesFiles && target.obstacle == Obstacle::none) {
            // Renamed over in a sticky folder only by the owner of the file or
            // of the folder; root may, whoever owns them.
            if ((in.mode & S_ISVTX) != 0 && effectiveUser() != 0 && status.owner != effectiveUser() &&
                in.owner != effectiveUser())
                target.obstacle = Obstacle::stickyFolder;
            else if (!takesTemporaryFile(target.file, in)) target.obstacle = Obstacle::nameTooLong;
        }
    }

    /// Tells `target` whether its folder `in` takes a new file, and why not.
    static void tellFolder(const Folder& in, WriteTarget& target) {
        target.folderTakesFiles = in.takesFiles;
        target.folderError = in.error;
    }

    /// Fills in what a file not made yet at `path` would find: its folder,
    /// whether its name and a temporary file's fit there, its identity.
    void inspectNewName(const std::string& path, WriteTarget& target) {
        const Folder in = folder(folderOf(path));
        tellFolder(in, target);
        target.identity = nameIdentity(path);
        if (in.found && target.obstacle == Obstacle::none &&
            (nameOf(path).size() > static_cast<std::size_t>(in.nameMax) || !takesTemporaryFile(path, in)))
            target.obstacle = Obstacle::nameTooLong;
    }

    /// What a write into the descriptor `descriptor` finds: the file it stands
    /// for, written into as it stands if it is open for writing.
    WriteTarget& inspectDescriptor(int descriptor, WriteTarget& target) {
        target.held = true;
        target.file = "/dev/fd/" + std::to_string(descriptor);
        struct stat info {};
        const int flags = fcntl(descriptor, F_GETFL);
        if (flags < 0 || fstat(descriptor, &info) != 0) return target;
        target.kind = kindOf(info.st_mode);
        target.writable = (flags & O_ACCMODE) != O_RDONLY;
        target.identity = {fileKey(info.st_dev, info.st_ino)};
        return target;
    }

    /// True when a temporary file beside `file`, in the folder `in`, has a
    /// name and a path the system takes.
    static bool takesTemporaryFile(const std::string& file, const Folder& in) {
        const std::size_t slash = file.rfind('/');
        const std::size_t folderLength = slash == std::string::npos ? 0 : slash + 1;
        return static_cast<std::size_t>(in.nameMax) >= longestTemporaryName &&
               folderLength + longestTemporaryName < PATH_MAX;
    }

    /// The identity of `path`, which names no file: its folder's and its name.
    FileIdentity nameIdentity(const std::string& path) {
        const Folder in = folder(folderOf(path));
        if (in.found)
            return {"name:" + std::to_string(in.device) + ":" + std::to_string(in.number) + "/" + nameOf(path)};
        // A folder that cannot be found: the file cannot be made either.
        return {"path:" + normalisedAbsolute(path, currentDirectory())};
    }

    /// What the checks need of the folder `path` (links followed). The files
    /// of a region lie in one folder, so the last folder asked about is
    /// kept: a run checks thousands of files in it before it writes any.
    Folder folder(const std::string& path) {
        const std::lock_guard<std::mutex> lock(folderInUse_);
        if (lastFolderKnown_ && lastFolderPath_ == path) return lastFolder_;
        Folder found;
        struct stat info {};
        const bool there = stat(path.c_str(), &info) == 0;
        found.error = there ? SystemError::posix(ENOTDIR) : lastSystemError();
        if (there && S_ISDIR(info.st_mode)) {
            found.found = true;
            found.device = info.st_dev;
            found.number = info.st_ino;
            found.mode = info.st_mode;
            found.owner = info.st_uid;
            errno = 0;
            const long nameMax = pathconf(path.c_str(), _PC_NAME_MAX);
            if (nameMax > 0) found.nameMax = nameMax;
            found.takesFiles = faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
            found.error = found.takesFiles ? SystemError() : lastSystemError();
        }
        lastFolderPath_ = path;
        lastFolder_ = found;
        lastFolderKnown_ = true;
        return lastFolder_;
    }

    std::mutex folderInUse_;                       ///< guards the three below
    bool lastFolderKnown_ = false;                 ///< lastFolder_ holds what folder() found
    std::string lastFolderPath_;                   ///< the folder folder() last looked at
    Folder lastFolder_;                            ///< what it found there
    std::mutex asked_;                             ///< guards the two below
    std::optional<std::string> currentDirectory_;  ///< the current directory, once asked for
    std::optional<std::string> programFile_;       ///< the program's file, once asked for; empty when not told
};

}  // namespace

// Paths are bytes, joined with '/': no lead bytes.
PathSyntax systemPathSyntax() { return PathSyntax{}; }

Files& systemFiles() {
    static PosixFiles files;
    return files;
}

}  // namespace platform
