// The profile store on Windows: the system's own profile functions, so that
// the program reads and writes its settings as every other program on the
// same Windows does.
#include "profilestore.h"

#include <windows.h>

#include <vector>

namespace platform {
namespace {

class Win32ProfileStore final : public ProfileStore {
public:
    Win32ProfileStore(Files& files, FileStore& store, const PathSyntax& syntax)
        : files_(files), store_(store), syntax_(syntax) {}

    // A file that is no regular file (a folder, a device, a pipe) reads as a
    // missing one, as it does on POSIX, without being opened for reading.
    std::string readProfileString(const std::string& path, const std::string& section, const std::string& key,
                                  const std::string& fallback) override {
        if (!holdsText(path)) return fallback;
        return readValue(path, section, key, fallback);
    }

    // The system reads the file for each key (it keeps the last files read).
    std::vector<std::string> readProfileStrings(const std::string& path, const std::string& section,
                                                const std::vector<std::string>& keys) override {
        const bool read = holdsText(path);
        std::vector<std::string> values;
        values.reserve(keys.size());
        for (const std::string& key : keys) values.push_back(read ? readValue(path, section, key, "") : std::string());
        return values;
    }

    // The system's profile function rewrites the file in place, and on a
    // full disk leaves it cut short and says it succeeded: it writes into a
    // copy, which replaces the file only when it is whole.
    StoreOutcome writeProfileString(const std::string& path, const std::string& section, const std::string& key,
                                    const std::string& value) override {
        return writeThroughCopy(files_, store_, syntax_, path, section, key, value, [&](const std::string& copy) {
            // The function may say it succeeded when a write of its failed
            // on a full disk; the error it met is still the thread's last.
            SetLastError(ERROR_SUCCESS);
            const bool written =
                WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), copy.c_str()) != FALSE;
            const DWORD error = GetLastError();
            if (!written || error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
                return SystemResult::failed(SystemError::windows(error));
            return SystemResult();
        });
    }

private:
    /// True when `path` names a regular file or nothing: what the profile functions may read.
    bool holdsText(const std::string& path) {
        const PathKind kind = files_.inspectTarget(path).kind;
        return kind == PathKind::missing || kind == PathKind::regular;
    }

    /// The value of `key` as GetPrivateProfileStringA gives it, whole and uncut.
    static std::string readValue(const std::string& path, const std::string& section, const std::string& key,
                                 const std::string& fallback) {
        // The function cuts a value at its buffer and then gives the buffer's
        // size less one; a quoted value that fills the buffer but for its
        // closing quote loses its last character as well (the quote taken
        // off is not there), giving the size less two. The buffer grows until
        // the result is shorter than that, so that every length is read
        // whole and the front end sees an over-long value and can refuse it.
        std::vector<char> buffer(1024);
        for (;;) {
            const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                                                     static_cast<DWORD>(buffer.size()), path.c_str());
            if (n + 2 < buffer.size() || buffer.size() >= (1u << 24)) return std::string(buffer.data(), n);
            buffer.resize(buffer.size() * 4);
        }
    }

    Files& files_;
    FileStore& store_;
    PathSyntax syntax_;
};

}  // namespace

ProfileStore& systemProfileStore() {
    static Win32ProfileStore profiles(systemFiles(), systemFileStore(), systemPathSyntax());
    return profiles;
}

}  // namespace platform
