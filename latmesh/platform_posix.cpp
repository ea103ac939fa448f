// POSIX side of the platform seam.
#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {

std::string currentDirectory() {
    std::vector<char> buffer(PATH_MAX + 1);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) return ".";
    return buffer.data();
}

std::string programPath(const char* argv0) {
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n > 0) return std::string(buffer.data(), static_cast<std::size_t>(n));
    return argv0 != nullptr ? argv0 : "";
}

bool fileCanBeOpened(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    close(fd);
    return regular;
}

char pathSeparator() { return '/'; }

bool isLeadByte(char) { return false; }

bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::FILE* createTemporaryFile(const std::string& directory, std::string& path) {
    // `directory` is joined as it stands, so it must end in a slash: "out/" gives
    // "out/~latmesh-XXXXXX.tmp".
    std::string name = (directory.empty() ? std::string("./") : directory) + "~latmesh-XXXXXX.tmp";
    // The 4 is the length of ".tmp", which mkstemps leaves alone.
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0) return nullptr;
    // mkstemps makes the file private; give it the mode a newly created file would get.
    const mode_t mask = umask(0);
    umask(mask);
    // With a mask of 022 this gives 0644.
    fchmod(fd, 0666 & ~mask);
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        // Without a stream the descriptor is still ours to close; `path` stays unchanged.
        close(fd);
        unlink(name.c_str());
        return nullptr;
    }
    path = name;
    return stream;
}

// Fails when the two names are on different file systems.
bool replaceFile(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

}  // namespace platform
