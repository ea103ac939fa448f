// The files a run reads and inspects, on POSIX.
#include "files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "paths.h"
#include "pathsyntax.h"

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

class PosixFiles final : public Files {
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

    std::optional<std::string> environmentVariable(const std::string& name) override {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    }

    std::string homeFolder() override {
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home != '\0') return home;
        // The buffer grows until the entry fits.
        std::vector<char> buffer(1024);
        for (;;) {
            struct passwd entry {};
            struct passwd* found = nullptr;
            const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
            if (error == ERANGE && buffer.size() < 1048576) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            return error == 0 && found != nullptr && found->pw_dir != nullptr ? found->pw_dir : "";
        }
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

    // One lstat tells most targets apart: nothing at the name, or a file
    // that is no link. Whether the folder takes a new file is found out by
    // making the temporary file; only when that fails is it asked
    // (inspectTargetFully), with whether the file itself may be written.
    WriteTarget inspectTarget(const std::string& path) override { return inspect(path, false); }

    WriteTarget inspectTargetFully(const std::string& path) override { return inspect(path, true); }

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

    bool readFile(const std::string& path, std::string& bytes) override {
        return readChunks(path, appendTo(bytes), false);
    }

    bool readFileChunks(const std::string& path, const std::function<bool(std::string_view)>& take) override {
        return readChunks(path, take, false);
    }

    bool readRegularFile(const std::string& path, std::string& bytes) override {
        return readChunks(path, appendTo(bytes), true);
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

private:
    /// A piece taker that appends every piece to `bytes`.
    static std::function<bool(std::string_view)> appendTo(std::string& bytes) {
        return [&bytes](std::string_view piece) {
            bytes.append(piece);
            return true;
        };
    }

    /// readFileChunks; with `regularOnly` a path that names no regular file
    /// (a FIFO, a device) is not read, and the open does not block, so that
    /// no writer is waited for and no endless device is read. A folder is
    /// never read. The file is closed however `take` ends, a throw included.
    static bool readChunks(const std::string& path, const std::function<bool(std::string_view)>& take,
                           bool regularOnly) {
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

    WriteTarget inspect(const std::string& path, bool fully) {
        WriteTarget target;
        target.file = path;
        struct stat info {};
        const bool named = lstat(path.c_str(), &info) == 0;
        const bool link = named && S_ISLNK(info.st_mode);
        if (!named || (link && stat(path.c_str(), &info) != 0)) {
            // Nothing there, or a link whose chain ends at no file (or goes round in a loop).
            target.danglingLink = link;
            if (fully) target.folderTakesFiles = folderTakesFiles(folderOf(path));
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
        if (fully) target.folderTakesFiles = folderTakesFiles(folderOf(target.file));
        return target;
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

    std::mutex lastFolderInUse_;  ///< guards the three below
    std::string lastFolder_;      ///< the folder resolveFolder last resolved
    std::string lastResolved_;    ///< its real path, ending with "/"
    std::string runDirectory_;    ///< the current directory, once asked for
};

}  // namespace

// Paths are bytes, joined with '/': no lead bytes.
PathSyntax systemPathSyntax() { return PathSyntax{}; }

Files& systemFiles() {
    static PosixFiles files;
    return files;
}

}  // namespace platform
