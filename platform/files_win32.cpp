// The files a run reads and inspects, through the Win32 ANSI functions, so
// that the program sees files and paths as every other program on the same
// Windows does.
#include "files.h"

#include <windows.h>

#include <functional>
#include <string_view>
#include <vector>

#include "paths.h"
#include "pathsyntax.h"
#include "win32paths.h"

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

/// Opens `path` for reading, shared with writers.
HANDLE openForReading(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

/// "<volume serial>:<file index>" of the open file or folder `file`; empty when the system does not tell.
std::string indexOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info) == FALSE) return "";
    return std::to_string(info.dwVolumeSerialNumber) + ":" +
           std::to_string((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

/// `text` in upper case, as the file system compares names.
std::string upper(std::string text) {
    CharUpperBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

/// The longest name, in UTF-16 units, that the file systems of Windows take.
constexpr int longestName = 255;

class Win32Files final : public Files {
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

    std::optional<std::string> environmentVariable(const std::string& name) override {
        // The first call gives the size with the terminator; the value may
        // change in between, so the second result is checked again. 0 is an
        // empty value or none, as the last error tells.
        std::vector<char> buffer(256);
        for (;;) {
            SetLastError(ERROR_SUCCESS);
            const DWORD n = GetEnvironmentVariableA(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
            if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            if (n < buffer.size()) return std::string(buffer.data(), n);
            buffer.resize(n);
        }
    }

    std::string homeFolder() override {
        const std::optional<std::string> profile = environmentVariable("USERPROFILE");
        return profile ? *profile : "";
    }

    bool folderTakesFiles(const std::string& folder) override {
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    bool fileCanBeOpened(const std::string& path) override {
        // OpenFile takes paths shorter than OFS_MAXPATHNAME (128) only; a longer
        // one is opened for reading the same way through CreateFileA, so that a
        // long path means the same as on other platforms.
        if (path.size() < OFS_MAXPATHNAME) {
            OFSTRUCT info{};
            return OpenFile(path.c_str(), &info, OF_EXIST) != HFILE_ERROR;
        }
        const HANDLE file =
            CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        CloseHandle(file);
        return true;
    }

    // A device (NUL, CON) or a pipe is told by the type of an open handle;
    // the rest by the attributes and the count of names of the file.
    WriteTarget inspectTarget(const std::string& path) override {
        WriteTarget target;
        target.file = path;
        const DWORD attributes = GetFileAttributesA(path.c_str());
        const HANDLE file = openForQuery(path);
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
        // A name Windows refuses, or would make as another, is told before anything is tried.
        switch (windowsNameProblem(path, systemPathSyntax())) {
            case WindowsNameProblem::none: break;
            case WindowsNameProblem::character: target.obstacle = Obstacle::nameCharacter; break;
            case WindowsNameProblem::nameEnd: target.obstacle = Obstacle::nameEnd; break;
        }
        return target;
    }

    // Whether a folder that is there takes a new file is known only by
    // trying; a folder that is not there takes none, and a name longer than
    // the file systems take is never made.
    WriteTarget inspectTargetFully(const std::string& path) override {
        WriteTarget target = inspectTarget(path);
        target.identity = identify(path);
        if (target.kind != PathKind::missing) return target;
        const PathParts parts = splitPath(path, systemPathSyntax());
        const std::string folderPath = parts.drive + parts.directory;
        const DWORD folder = GetFileAttributesA(folderPath.empty() ? "." : folderPath.c_str());
        target.folderTakesFiles = folder != INVALID_FILE_ATTRIBUTES && (folder & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A folder that is not there is a path that is not found, as CreateFileA would say of the file.
        if (folder == INVALID_FILE_ATTRIBUTES) {
            const SystemError error = lastSystemError();
            target.folderError =
                error.code == ERROR_FILE_NOT_FOUND ? SystemError::windows(ERROR_PATH_NOT_FOUND) : error;
        } else if (!target.folderTakesFiles) target.folderError = SystemError::windows(ERROR_DIRECTORY);
        const std::string name = parts.name + parts.extension;
        const int units = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
        if (units > longestName && target.obstacle == Obstacle::none) target.obstacle = Obstacle::nameTooLong;
        return target;
    }

    // An existing file is known by its volume and file index, so that two
    // spellings, a short name or a hard link of one file compare equal; one
    // that does not exist yet by its folder's volume and index and its name,
    // compared without regard to case (Windows reads ".." in a path as
    // text, so the folder is that of the full path).
    FileIdentity identify(const std::string& path) override {
        const HANDLE file = openForQuery(path);
        if (file != INVALID_HANDLE_VALUE) {
            const std::string index = indexOf(file);
            CloseHandle(file);
            if (!index.empty()) return {"file:" + index};
        }
        const std::string full = fullPath(path);
        const PathParts parts = splitPath(full, systemPathSyntax());
        const std::string folderPath = parts.drive + parts.directory;
        const HANDLE folder = openForQuery(folderPath.empty() ? "." : folderPath);
        if (folder != INVALID_HANDLE_VALUE) {
            const std::string index = indexOf(folder);
            CloseHandle(folder);
            if (!index.empty()) return {"name:" + index + "\\" + upper(parts.name + parts.extension)};
        }
        return {"path:" + upper(full)};
    }

    bool readFileStart(const std::string& path, std::size_t count, std::string& bytes) override {
        const HANDLE file = openForReading(path);
        if (file == INVALID_HANDLE_VALUE) return false;
        std::vector<char> buffer(count);
        DWORD n = 0;
        const bool ok = count == 0 || ReadFile(file, buffer.data(), static_cast<DWORD>(count), &n, nullptr) != FALSE;
        CloseHandle(file);
        bytes.append(buffer.data(), ok ? n : 0);
        return ok;
    }

    // A regular file only: a handle that is no file on a disk (a device such
    // as NUL or CON, a pipe) is not read. A folder cannot be opened this way at all.
    bool readPieces(const std::string& path, Reading reading,
                    const std::function<bool(std::string_view)>& take) override {
        struct Handle {
            HANDLE file;
            ~Handle() {
                if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
            }
        } opened{openForReading(path)};
        if (opened.file == INVALID_HANDLE_VALUE) return false;
        if (reading == Reading::regularOnly && GetFileType(opened.file) != FILE_TYPE_DISK) return false;
        char chunk[65536];
        for (;;) {
            DWORD n = 0;
            // A pipe whose writer has gone ends like a file.
            if (ReadFile(opened.file, chunk, sizeof chunk, &n, nullptr) == FALSE)
                return GetLastError() == ERROR_BROKEN_PIPE;
            if (n == 0 || !take(std::string_view(chunk, n))) return true;
        }
    }
};

}  // namespace

HANDLE openForQuery(const std::string& path) {
    return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::string fullPath(const std::string& path) {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (n == 0) return path;
        if (n < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(n);
    }
}

// Paths are joined with '\\'; the lead bytes are those of the system's code
// page, asked for once.
PathSyntax systemPathSyntax() {
    static const PathSyntax syntax = [] {
        PathSyntax made;
        made.separator = '\\';
        for (int c = 0; c < 256; ++c)
            made.leadBytes[static_cast<std::size_t>(c)] = IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE;
        return made;
    }();
    return syntax;
}

Files& systemFiles() {
    static Win32Files files;
    return files;
}

}  // namespace platform
