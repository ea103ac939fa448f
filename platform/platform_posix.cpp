// POSIX side of the platform seam.
#include "platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "atomicfile.h"
#include "commandline.h"
#include "profile.h"

extern char** environ;  // the process environment, passed on to the compiler

namespace platform {
namespace {

/// `path` as an absolute path with "." and ".." steps and repeated slashes
/// taken out, read as the text it is.
std::string normalisedAbsolute(const std::string& path, const std::string& currentDirectory) {
    const std::string absolute = !path.empty() && path[0] == '/' ? path : currentDirectory + "/" + path;
    std::vector<std::string> steps;
    std::size_t start = 0;
    while (start <= absolute.size()) {
        std::size_t end = absolute.find('/', start);
        if (end == std::string::npos) end = absolute.size();
        const std::string step = absolute.substr(start, end - start);
        if (step == "..") {
            if (!steps.empty()) steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& step : steps) result += "/" + step;
    return result.empty() ? "/" : result;
}

/// Starts the child; on success sets `child` to its process id.
StartResult spawnProgram(const std::string& program, const std::string& commandLine, bool ownGroup, pid_t& child);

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
        if (S_ISREG(info.st_mode)) return PathKind::regular;
        if (S_ISDIR(info.st_mode)) return PathKind::directory;
        if (S_ISFIFO(info.st_mode)) return PathKind::fifo;
        if (S_ISCHR(info.st_mode)) return PathKind::characterDevice;
        if (S_ISBLK(info.st_mode)) return PathKind::blockDevice;
        if (S_ISSOCK(info.st_mode)) return PathKind::socket;
        return PathKind::other;
    }

    FileIdentity identify(const std::string& path) override {
        struct stat info {};
        if (!path.empty() && stat(path.c_str(), &info) == 0)
            return {"file:" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)};
        // A file not made yet: the real folder it would be made in, and its name.
        const std::string absolute = normalisedAbsolute(path, currentDirectory());
        const std::size_t slash = absolute.rfind('/');
        const std::string folder = absolute.substr(0, slash == 0 ? 1 : slash);
        char* real = realpath(folder.c_str(), nullptr);
        if (real == nullptr) return {"path:" + absolute};
        std::string resolved = real;
        std::free(real);
        if (resolved.back() != '/') resolved += '/';
        return {"path:" + resolved + absolute.substr(slash + 1)};
    }

    bool readFile(const std::string& path, std::string& bytes) override {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat info {};
        if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
            close(fd);
            errno = EISDIR;
            return false;
        }
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int error = errno;
                close(fd);
                errno = error;
                return false;
            }
            if (n == 0) break;
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        close(fd);
        return true;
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
        // O_EXCL fails when the name is taken, so a name is never shared with
        // another file; the next candidate is tried. The mode 0666 less the
        // umask is what any newly created file gets.
        static std::mt19937_64 names{std::random_device{}()};
        const std::string folder = directory.empty() ? std::string("./") : directory;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, "~latmesh-%08llx.tmp", static_cast<unsigned long long>(names() >> 32));
            const std::string candidate = folder + name;
            const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return false;
            }
            path = candidate;
            file = fd;
            return true;
        }
        return false;
    }

    bool write(FileHandle file, std::string_view bytes) override {
        const int fd = static_cast<int>(file);
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Writes go straight to the system: there is no buffer of our own to hand over.
    bool flush(FileHandle) override { return true; }

    bool close(FileHandle file) override { return ::close(static_cast<int>(file)) == 0; }

    bool rename(const std::string& from, const std::string& to) override {
        // A file that is replaced keeps its permissions.
        struct stat existing {};
        if (stat(to.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
            chmod(from.c_str(), existing.st_mode & 07777);
        return ::rename(from.c_str(), to.c_str()) == 0;
    }

    void remove(const std::string& path) override { unlink(path.c_str()); }

    std::string readProfileString(const std::string& path, const std::string& section, const std::string& key,
                                  const std::string& fallback) override {
        std::string text;
        if (!readFile(path, text)) return fallback;
        return profile::findValue(text, section, key).value_or(fallback);
    }

    // The new text goes to a temporary file beside the old one, which it then
    // replaces in one rename: a failure at any point leaves the old file as it was.
    bool writeProfileString(const std::string& path, const std::string& section, const std::string& key,
                            const std::string& value) override {
        std::string text;
        errno = 0;
        if (!readFile(path, text) && errno != ENOENT) return false;
        const std::string updated = profile::withValue(text, section, key, value);
        return storeFile(*this, path, updated) == StoreResult::written;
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
