// Windows side of the platform seam: the Win32 ANSI functions themselves, so
// that the program sees files, paths and settings as every other program on
// the same Windows does.
#include "platform.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace platform {
namespace {

/// True when the last character of `text` is a single-byte backslash or slash,
/// not the trail byte of a double-byte character.
bool endsWithSeparator(const std::string& text) {
    bool separator = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        separator = false;
        if (IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size()) {
            ++i;
        } else {
            separator = text[i] == '\\' || text[i] == '/';
        }
    }
    return separator;
}

// CreateProcessA with `program` as the module to run and `commandLine`,
// exactly as given, as its command line (in a buffer of our own, because
// CreateProcessA may write into it). No security attributes; inheritable
// handles are inherited; the new process gets a process group of its own and
// the system's default error mode, shares the console, the environment and
// the current directory, and no busy cursor is shown while it starts.
/// Starts the process; false with `error` set to the system's text when it cannot.
bool createProcess(const std::string& program, const std::string& commandLine, PROCESS_INFORMATION& process,
                   std::string& error) {
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_FORCEOFFFEEDBACK;
#ifndef _WIN64
    static_assert(sizeof(STARTUPINFOA) == 68, "the 32-bit STARTUPINFOA is 68 bytes");
#endif
    ZeroMemory(&process, sizeof process);

    if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                       &process) != FALSE) {
        return true;
    }
    // The system's own text for the failure, with the program in the place of
    // its "%1", without its closing period and line end; the error number when
    // the system has no text for it.
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    error.clear();
    if (length > 0 && text != nullptr) error.assign(text, length);
    if (text != nullptr) LocalFree(text);
    const std::size_t insert = error.find("%1");
    if (insert != std::string::npos) error.replace(insert, 2, program);
    while (!error.empty() && (error.back() == '\r' || error.back() == '\n' || error.back() == ' ' ||
                              error.back() == '.')) {
        error.pop_back();
    }
    if (error.empty()) error = "error " + std::to_string(code);
    return false;
}

/// `path` made absolute by GetFullPathNameA, whatever its length.
std::string fullPath(const std::string& path) {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (n == 0) return path;
        if (n < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(n);
    }
}

HANDLE toHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

class Win32Platform final : public Platform {
public:
    std::string currentDirectory() override {
        // The first call gives the size with the terminator; the directory may
        // change in between, so the second result is checked again.
        std::vector<char> buffer(MAX_PATH);
        for (;;) {
            const DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
            if (n == 0) return ".";
            if (n < buffer.size()) {
                std::string directory(buffer.data(), n);
                // Only a root ("C:\") ends with a separator; the caller adds its own.
                if (endsWithSeparator(directory)) directory.pop_back();
                return directory;
            }
            buffer.resize(n);
        }
    }

    std::string programPath(const char* argv0) override {
        // GetModuleFileNameA fills the whole buffer when the path does not fit.
        std::vector<char> buffer(MAX_PATH);
        for (;;) {
            const DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
            if (n == 0) return argv0 != nullptr ? argv0 : "";
            if (n < buffer.size()) return std::string(buffer.data(), n);
            if (buffer.size() >= 32768) return argv0 != nullptr ? argv0 : "";
            buffer.resize(buffer.size() * 2);
        }
    }

    char pathSeparator() const override { return '\\'; }

    bool isLeadByte(char c) const override { return IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE; }

    bool fileCanBeOpened(const std::string& path) override {
        // OpenFile takes paths shorter than OFS_MAXPATHNAME (128) only; a longer
        // one is opened for reading the same way through CreateFileA, so that a
        // long path means the same as on other platforms.
        if (path.size() < OFS_MAXPATHNAME) {
            OFSTRUCT info{};
            return OpenFile(path.c_str(), &info, OF_EXIST) != HFILE_ERROR;
        }
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        CloseHandle(file);
        return true;
    }

    PathKind probe(const std::string& path) override {
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::directory;
        return PathKind::regular;
    }

    // An existing file is known by its volume and file index, so that two
    // spellings, a short name or a hard link of one file compare equal; one
    // that does not exist yet by its full path, compared without regard to case.
    FileIdentity identify(const std::string& path) override {
        const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION info{};
            const BOOL known = GetFileInformationByHandle(file, &info);
            CloseHandle(file);
            if (known != FALSE) {
                return {"file:" + std::to_string(info.dwVolumeSerialNumber) + ":" +
                        std::to_string((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
                                       info.nFileIndexLow)};
            }
        }
        std::string full = fullPath(path);
        CharUpperBuffA(full.data(), static_cast<DWORD>(full.size()));
        return {"path:" + full};
    }

    bool readFile(const std::string& path, std::string& bytes) override {
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        char chunk[65536];
        bool ok = true;
        for (;;) {
            DWORD n = 0;
            if (ReadFile(file, chunk, sizeof chunk, &n, nullptr) == FALSE) {
                // A pipe whose writer has gone ends like a file.
                ok = GetLastError() == ERROR_BROKEN_PIPE;
                break;
            }
            if (n == 0) break;
            bytes.append(chunk, n);
        }
        CloseHandle(file);
        return ok;
    }

    bool readFileStart(const std::string& path, std::size_t count, std::string& bytes) override {
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        std::vector<char> buffer(count);
        DWORD n = 0;
        const bool ok = count == 0 || ReadFile(file, buffer.data(), static_cast<DWORD>(count), &n, nullptr) != FALSE;
        CloseHandle(file);
        bytes.append(buffer.data(), ok ? n : 0);
        return ok;
    }

    bool createTemporary(const std::string& directory, std::string& path, FileHandle& file) override {
        // CREATE_NEW fails when the name is taken, so a name is never shared
        // with another file; the next candidate is tried.
        DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
        for (int attempt = 0; attempt < 1000; ++attempt, seed = seed * 1664525u + 1013904223u) {
            char name[32];
            std::snprintf(name, sizeof name, "~latmesh-%06lX.tmp",
                          static_cast<unsigned long>((seed >> 8) & 0xFFFFFF));
            const std::string candidate = directory + name;
            const HANDLE created = CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr);
            if (created == INVALID_HANDLE_VALUE) {
                if (GetLastError() == ERROR_FILE_EXISTS) continue;
                return false;
            }
            path = candidate;
            file = reinterpret_cast<FileHandle>(created);
            return true;
        }
        return false;
    }

    bool write(FileHandle file, std::string_view bytes) override {
        while (!bytes.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            DWORD written = 0;
            if (WriteFile(toHandle(file), bytes.data(), chunk, &written, nullptr) == FALSE || written == 0)
                return false;
            bytes.remove_prefix(written);
        }
        return true;
    }

    // WriteFile hands every byte to the system at once: nothing is held back to flush.
    bool flush(FileHandle) override { return true; }

    bool close(FileHandle file) override { return CloseHandle(toHandle(file)) != FALSE; }

    bool rename(const std::string& from, const std::string& to) override {
        return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    }

    void remove(const std::string& path) override { DeleteFileA(path.c_str()); }

    std::string readProfileString(const std::string& path, const std::string& section, const std::string& key,
                                  const std::string& fallback) override {
        // The function cuts a value at its buffer and then gives the buffer's
        // size less one; the buffer grows until the whole value fits, so that
        // the front end sees an over-long value and can refuse it.
        std::vector<char> buffer(1024);
        for (;;) {
            const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                                                     static_cast<DWORD>(buffer.size()), path.c_str());
            if (n + 1 < buffer.size() || buffer.size() >= (1u << 24)) return std::string(buffer.data(), n);
            buffer.resize(buffer.size() * 4);
        }
    }

    bool writeProfileString(const std::string& path, const std::string& section, const std::string& key,
                            const std::string& value) override {
        return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path.c_str()) != FALSE;
    }

    bool startsWindowsPrograms() const override { return true; }

    // The search of the command prompt: the current folder, then PATH, ".exe" added to a name without extension.
    std::string findProgram(const std::string& name) override {
        std::vector<char> buffer(MAX_PATH + 1);
        for (;;) {
            const DWORD n = SearchPathA(nullptr, name.c_str(), ".exe", static_cast<DWORD>(buffer.size()),
                                        buffer.data(), nullptr);
            if (n == 0) return "";
            if (n < buffer.size()) return std::string(buffer.data(), n);
            buffer.resize(n + 1);
        }
    }

    // The handles returned are neither waited for nor closed: they go with the
    // end of this process.
    StartResult startDetached(const std::string& program, const std::string& commandLine) override {
        StartResult result;
        PROCESS_INFORMATION process;
        result.started = createProcess(program, commandLine, process, result.error);
        return result;
    }

    RunResult runAndWait(const std::string& program, const std::string& commandLine) override {
        RunResult result;
        PROCESS_INFORMATION process;
        result.started = createProcess(program, commandLine, process, result.error);
        if (!result.started) return result;
        DWORD exitCode = 0;
        if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
            GetExitCodeProcess(process.hProcess, &exitCode) == FALSE) {
            result.error = "error " + std::to_string(GetLastError());
            exitCode = static_cast<DWORD>(-1);
        }
        result.exitStatus = static_cast<int>(exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return result;
    }

    // A console, not just any character device: _isatty would also say yes for NUL.
    bool standardErrorIsTerminal() override {
        DWORD mode = 0;
        return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
    }
};

}  // namespace

Platform& systemPlatform() {
    static Win32Platform system;
    return system;
}

}  // namespace platform
