// The file store through the Win32 ANSI functions: temporary files listed as
// pending until renamed or removed (an interrupt removes those listed) and
// removed by a later run when nothing could remove them, replaces that keep
// a file's attributes, renames that write through.
#include "filestore.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "interrupthold.h"
#include "pendingfiles.h"
#include "temporaryfile.h"
#include "win32paths.h"

namespace platform {
namespace {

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

/// Opens the existing file `path` for writing, shared with readers and writers.
HANDLE openForWriting(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

/// The machine part of the temporary files' names: the computer's name, and
/// which numbering of processes the ids come from: Windows' own (".win"), or
/// under Wine that of the Wine prefix, which numbers its processes by itself
/// (".wine" and a hash of the prefix's folder), so that no id is looked up
/// where another system gave it out.
const std::string& hostPart() {
    static const std::string part = [] {
        char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD size = sizeof name;
        std::string part = temporaryHostPart(GetComputerNameA(name, &size) != FALSE ? std::string_view(name, size)
                                                                                      : std::string_view());
        const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return part + ".win";
        // Wine's own call for the POSIX path of a Windows one.
        using UnixName = char*(CDECL*)(const WCHAR*);
        const HMODULE kernel = GetModuleHandleA("kernel32.dll");
        const auto unixName =
            kernel == nullptr ? nullptr
                              : reinterpret_cast<UnixName>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
        char* prefix = unixName != nullptr ? unixName(L"C:\\") : nullptr;
        part += ".wine";
        if (prefix != nullptr) {
            part += shortHash(prefix);
            HeapFree(GetProcessHeap(), 0, prefix);
        }
        return part;
    }();
    return part;
}

/// True unless the system says that no process has the id `pid`, or that it has ended.
bool processRuns(unsigned long pid) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return !ended;
}

/// Removes from `folder` (a prefix: empty or ending with a separator) the
/// files that temporaryFileName named for a process of this machine that no
/// longer runs. What cannot be read or removed stays.
void removeLeftTemporaries(const std::string& folder) {
    WIN32_FIND_DATAA found;
    const HANDLE listing = FindFirstFileA((folder + "~latmesh-*.tmp").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    const unsigned long self = GetCurrentProcessId();
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            leftByEndedProcess(found.cFileName, hostPart(), self, processRuns))
            DeleteFileA((folder + found.cFileName).c_str());
    } while (FindNextFileA(listing, &found) != FALSE);
    FindClose(listing);
}

/// Before the first temporary file is made in a folder, what ended runs left there goes.
void removeLeftTemporariesOnce(const std::string& folder) {
    static std::mutex guard;
    static std::set<std::string>* seen = new std::set<std::string>;  // never destroyed
    {
        const std::lock_guard<std::mutex> lock(guard);
        if (!seen->insert(folder).second) return;
    }
    removeLeftTemporaries(folder);
}

/// The system's folder for temporary files, ending with a separator.
std::string systemTemporaryFolder() {
    std::vector<char> buffer(MAX_PATH + 1);
    const DWORD n = GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0 || n >= buffer.size()) return "";
    return std::string(buffer.data(), n);
}

/// Copies the file `source` to the pointer of `file` as it comes, in a block
/// on the stack: a region writes thousands of files in place one after the other.
bool copyAll(HANDLE source, HANDLE file) {
    char block[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (ReadFile(source, block, sizeof block, &got, nullptr) == FALSE) return false;
        if (got == 0) return true;
        if (!writeAll(file, std::string_view(block, got))) return false;
    }
}

class Win32FileStore final : public FileStore {
public:
    // CREATE_NEW fails when the name is taken, so a name is never shared
    // with another file. The file is in the list of pending files from the
    // moment it exists; when the list cannot take it, it goes again.
    bool createTemporary(const std::string& directory, TemporaryUse use, std::string& path,
                         FileHandle& file) override {
        removeLeftTemporariesOnce(directory);
        HANDLE created = INVALID_HANDLE_VALUE;
        std::optional<std::string> name = makeTemporaryFile(
            directory, hostPart(), GetCurrentProcessId(), [&created](const std::string& candidate) {
                PendingFilesHold pending;
                created = CreateFileA(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
                if (created == INVALID_HANDLE_VALUE)
                    return GetLastError() == ERROR_FILE_EXISTS ? NameTry::taken : NameTry::failed;
                try {
                    pending.add(candidate);
                } catch (...) {
                    CloseHandle(created);
                    DeleteFileA(candidate.c_str());
                    throw;
                }
                return NameTry::made;
            });
        if (!name) {
            // A buffer may wait anywhere: in the system's folder for temporary files.
            const std::string elsewhere = use == TemporaryUse::buffer ? systemTemporaryFolder() : std::string();
            return !elsewhere.empty() && elsewhere != directory && createTemporary(elsewhere, use, path, file);
        }
        path = std::move(*name);
        file = reinterpret_cast<FileHandle>(created);
        return true;
    }

    // WriteFile hands every byte to the system at once: nothing is held back.
    bool write(FileHandle file, std::string_view bytes) override { return writeAll(toHandle(file), bytes); }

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

    // A move without MOVEFILE_REPLACE_EXISTING fails on a file of that name.
    Naming nameFile(const std::string& temporary, FileHandle, const std::string& to) override {
        if (temporary.empty()) return Naming::failed;  // every temporary file has a name here
        PendingFilesHold pending;
        if (MoveFileExA(temporary.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) == FALSE) {
            const DWORD error = GetLastError();
            return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Naming::taken : Naming::failed;
        }
        pending.drop(temporary);
        return Naming::named;
    }

    // The renames write through: the folder holds the new name when they return.
    bool syncFolder(const std::string&) override { return true; }

    // Each file is opened by its name while the list is held, so that an
    // interrupt never removes it in between: that would look like a failure
    // of the disk.
    bool syncFiles(const std::vector<std::string>& paths) override {
        bool synced = true;
        for (const std::string& path : paths) {
            if (path.empty()) continue;
            const PendingFilesHold pending;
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

    // As syncFolder: the renames wrote the entries through, and the bytes
    // were flushed before them, so the files are not opened a second time.
    bool syncFolderEntries(const std::vector<std::string>&) override { return true; }

    bool openStream(const std::string& path, FileHandle& file) override {
        const HANDLE opened = openForWriting(path);
        if (opened == INVALID_HANDLE_VALUE) return false;
        file = reinterpret_cast<FileHandle>(opened);
        return true;
    }

    bool writeInPlace(const std::string& path, const std::string& temporary, FileHandle) override {
        const HANDLE source = CreateFileA(temporary.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (source == INVALID_HANDLE_VALUE) {
            remove(temporary);
            return false;
        }
        const HANDLE file = openForWriting(path);
        bool written = file != INVALID_HANDLE_VALUE;
        if (written && GetFileType(file) == FILE_TYPE_DISK) {
            // An interrupt waits until the file is whole.
            const InterruptsHeld held(systemInterruptHold());
            // Room for the bytes first, so that a full disk leaves the file as
            // it was; then the bytes from the start, the rest cut off, synced.
            LARGE_INTEGER size{};
            LARGE_INTEGER bytes{};
            written = GetFileSizeEx(file, &size) != FALSE && GetFileSizeEx(source, &bytes) != FALSE;
            const unsigned long long length = static_cast<unsigned long long>(bytes.QuadPart);
            if (written && length > static_cast<unsigned long long>(size.QuadPart) && !setEnd(file, length)) {
                setEnd(file, static_cast<unsigned long long>(size.QuadPart));
                written = false;
            }
            written = written && SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && copyAll(source, file) &&
                      setEnd(file, length) && FlushFileBuffers(file) != FALSE;
        } else if (written) {
            std::fflush(stdout);
            written = copyAll(source, file);
        }
        CloseHandle(source);
        written = file != INVALID_HANDLE_VALUE && CloseHandle(file) != FALSE && written;
        // The buffer has served.
        remove(temporary);
        return written;
    }

    // The mode has no Windows meaning: a new folder takes the security of its
    // parent. Folder entries need no sync here (see syncFolder).
    bool makeFolder(const std::string& path, unsigned) override {
        if (CreateDirectoryA(path.c_str(), nullptr) != FALSE) return true;
        const DWORD attributes = GetFileAttributesA(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    void remove(const std::string& path) override {
        PendingFilesHold pending;
        DeleteFileA(path.c_str());
        pending.drop(path);
    }
};

}  // namespace

FileStore& systemFileStore() {
    static Win32FileStore store;
    return store;
}

// Windows has no unnamed files: every store is the same.
std::unique_ptr<FileStore> makeSystemFileStore(std::size_t) { return std::make_unique<Win32FileStore>(); }

}  // namespace platform
