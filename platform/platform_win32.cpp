// Windows side of the platform seam: the Win32 ANSI functions themselves, so
// that the program sees files, paths and settings as every other program on
// the same Windows does.
#include "platform.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include "pendingfiles.h"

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
// handles are inherited; the new process gets the system's default error
// mode, with `ownGroup` a process group of its own (so that the console's
// Ctrl+C does not reach it), shares the console, the environment and the
// current directory, and no busy cursor is shown while it starts.
/// Starts the process; false with `error` set to the system's text when it cannot.
bool createProcess(const std::string& program, const std::string& commandLine, bool ownGroup,
                   PROCESS_INFORMATION& process, std::string& error) {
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

    const DWORD flags = CREATE_DEFAULT_ERROR_MODE | (ownGroup ? CREATE_NEW_PROCESS_GROUP : 0);
    if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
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

/// Writes all of `bytes` to `file` where its pointer stands.
bool writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (WriteFile(file, bytes.data(), chunk, &written, nullptr) == FALSE || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

/// Moves the pointer of `file` to `offset` and ends the file there.
bool setEnd(HANDLE file, unsigned long long offset) {
    LONG high = static_cast<LONG>(offset >> 32);
    if (SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR)
        return false;
    return SetEndOfFile(file) != FALSE;
}

// On Ctrl+C, Ctrl+Break or the console's closing the run's temporary files
// are removed; then the next handler, the system's, ends the process as it
// always does. The handler runs on a thread of its own while the others go
// on: a file still open for writing (opened with FILE_SHARE_DELETE) goes when
// the process closes it at its end.
BOOL WINAPI removeTemporariesOnInterrupt(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT)
        removePendingFiles([](const char* path) { DeleteFileA(path); });
    return FALSE;
}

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

    // A device (NUL, CON) or a pipe is told by the type of an open handle;
    // the rest by the attributes and the count of names of the file.
    WriteTarget inspectTarget(const std::string& path) override {
        WriteTarget target;
        target.file = path;
        const DWORD attributes = GetFileAttributesA(path.c_str());
        const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            const DWORD type = GetFileType(file);
            BY_HANDLE_FILE_INFORMATION info{};
            if (type == FILE_TYPE_CHAR) {
                target.kind = PathKind::characterDevice;
            } else if (type == FILE_TYPE_PIPE) {
                target.kind = PathKind::fifo;
            } else if (GetFileInformationByHandle(file, &info) != FALSE) {
                target.links = info.nNumberOfLinks;
            }
            CloseHandle(file);
        }
        if (target.kind == PathKind::missing && attributes != INVALID_FILE_ATTRIBUTES) {
            target.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::directory : PathKind::regular;
            target.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        }
        target.writable = target.kind != PathKind::missing && !target.readOnly;
        return target;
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
        return readFileChunks(path, [&bytes](std::string_view piece) {
            bytes.append(piece);
            return true;
        });
    }

    bool readFileChunks(const std::string& path, const std::function<bool(std::string_view)>& take) override {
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
            if (n == 0 || !take(std::string_view(chunk, n))) break;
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
        // The name holds the process id and a count of this process's
        // temporary files, so that it says which run it belongs to.
        // CREATE_NEW fails when the name is taken (by a file an earlier
        // process of the same id left), so a name is never shared with another
        // file; the next count is tried.
        static std::atomic<unsigned long> made{0};
        static std::once_flag handled;
        std::call_once(handled, [] { SetConsoleCtrlHandler(removeTemporariesOnInterrupt, TRUE); });
        for (int attempt = 0; attempt < 1000; ++attempt) {
            char name[48];
            std::snprintf(name, sizeof name, "~latmesh-%lu-%lu.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                          made++);
            const std::string candidate = directory + name;
            PendingFilesHold pending;
            const HANDLE created = CreateFileA(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (created == INVALID_HANDLE_VALUE) {
                if (GetLastError() == ERROR_FILE_EXISTS) continue;
                return false;
            }
            pending.add(candidate);
            path = candidate;
            file = reinterpret_cast<FileHandle>(created);
            return true;
        }
        return false;
    }

    bool write(FileHandle file, std::string_view bytes) override { return writeAll(toHandle(file), bytes); }

    // WriteFile hands every byte to the system at once: nothing is held back to flush.
    bool flush(FileHandle) override { return true; }

    bool sync(FileHandle file) override { return FlushFileBuffers(toHandle(file)) != FALSE; }

    bool close(FileHandle file) override { return CloseHandle(toHandle(file)) != FALSE; }

    // An existing file is replaced by ReplaceFileA, which gives the new file
    // the old one's attributes and security descriptor; a new name is made
    // by a move that returns only once it is on the disk. ReplaceFileA gets
    // full paths (Wine's fails on a bare name), and the attributes that say
    // how a file is shown are set again where it did not keep them (Wine's
    // does not).
    bool rename(const std::string& from, const std::string& to) override {
        const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        const DWORD old = GetFileAttributesA(to.c_str());
        PendingFilesHold pending;
        const bool moved = old != INVALID_FILE_ATTRIBUTES
                               ? ReplaceFileA(fullPath(to).c_str(), fullPath(from).c_str(), nullptr,
                                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != FALSE
                               : MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
        if (!moved) return false;
        pending.drop(from);
        const DWORD now = GetFileAttributesA(to.c_str());
        if (old != INVALID_FILE_ATTRIBUTES && now != INVALID_FILE_ATTRIBUTES && (now & old & kept) != (old & kept))
            SetFileAttributesA(to.c_str(), now | (old & kept));
        return true;
    }

    // The renames write through: the folder holds the new name when they return.
    bool syncFolder(const std::string&) override { return true; }

    bool syncFiles(const std::vector<std::string>& paths) override {
        bool synced = true;
        for (const std::string& path : paths) {
            if (path.empty()) continue;
            const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                synced = false;
                continue;
            }
            synced = FlushFileBuffers(file) != FALSE && synced;
            CloseHandle(file);
        }
        return synced;
    }

    bool openStream(const std::string& path, FileHandle& file) override {
        const HANDLE opened = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened == INVALID_HANDLE_VALUE) return false;
        file = reinterpret_cast<FileHandle>(opened);
        return true;
    }

    bool writeInPlace(const std::string& path, std::string_view bytes) override {
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        bool written = true;
        if (GetFileType(file) == FILE_TYPE_DISK) {
            // Room for the bytes first, so that a full disk leaves the file as
            // it was; then the bytes from the start, the rest cut off, synced.
            LARGE_INTEGER size{};
            const unsigned long long length = bytes.size();
            written = GetFileSizeEx(file, &size) != FALSE;
            if (written && length > static_cast<unsigned long long>(size.QuadPart) && !setEnd(file, length)) {
                setEnd(file, static_cast<unsigned long long>(size.QuadPart));
                written = false;
            }
            written = written && SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && writeAll(file, bytes) &&
                      setEnd(file, length) && FlushFileBuffers(file) != FALSE;
        } else {
            std::fflush(stdout);
            written = writeAll(file, bytes);
        }
        return CloseHandle(file) != FALSE && written;
    }

    void remove(const std::string& path) override {
        PendingFilesHold pending;
        DeleteFileA(path.c_str());
        pending.drop(path);
    }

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

    // The system's profile function rewrites the file in place; a read-only
    // file is refused before, as every other file the program writes.
    StoreResult writeProfileString(const std::string& path, const std::string& section, const std::string& key,
                                   const std::string& value) override {
        const WriteTarget target = inspectTarget(path);
        if (target.readOnly) return StoreResult::readOnly;
        return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path.c_str()) != FALSE
                   ? StoreResult::written
                   : StoreResult::cannotWrite;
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
        result.started = createProcess(program, commandLine, true, process, result.error);
        return result;
    }

    RunResult runAndWait(const std::string& program, const std::string& commandLine) override {
        RunResult result;
        PROCESS_INFORMATION process;
        result.started = createProcess(program, commandLine, false, process, result.error);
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
