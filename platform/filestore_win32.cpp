// The file store through the Win32 ANSI functions: temporary files listed as
// pending until renamed or removed (an interrupt removes those listed) and
// removed by a later run when nothing could remove them, replaces that keep
// a file's attributes, renames that write through.
#include "filestore.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "files.h"
#include "inplacewrite.h"
#include "interrupthold.h"
#include "keptcopies.h"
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
        std::string part = temporaryHostPart(
            GetComputerNameA(name, &size) != FALSE ? std::string_view(name, size) : std::string_view());
        const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return part + ".win";
        // Wine's own call for the POSIX path of a Windows one.
        using UnixName = char*(CDECL*)(const WCHAR*);
        const HMODULE kernel = GetModuleHandleA("kernel32.dll");
        const auto unixName = kernel == nullptr ? nullptr
                                                : reinterpret_cast<UnixName>(reinterpret_cast<void*>(
                                                      GetProcAddress(kernel, "wine_get_unix_file_name")));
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

class Win32FileStore final : public FileStore, public KeptCopies {
public:
    // CREATE_NEW fails when the name is taken, so a name is never shared
    // with another file. The file is in the list of pending files from the
    // moment it exists; when the list cannot take it, it goes again.
    SystemResult createTemporary(const std::string& directory, TemporaryUse use, std::string& path,
                                 FileHandle& file) override {
        removeLeftTemporariesOnce(directory);
        HANDLE created = INVALID_HANDLE_VALUE;
        SystemError why;
        std::optional<std::string> name = makeTemporaryFile(
            directory, hostPart(), GetCurrentProcessId(), [&created, &why](const std::string& candidate) {
                PendingFilesHold pending;
                created = CreateFileA(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
                if (created == INVALID_HANDLE_VALUE) {
                    why = lastSystemError();
                    return why.code == ERROR_FILE_EXISTS ? NameTry::taken : NameTry::failed;
                }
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
            const SystemResult failed = SystemResult::failed(why);
            // A buffer may wait anywhere: in the system's folder for temporary files.
            const std::string elsewhere = use == TemporaryUse::buffer ? systemTemporaryFolder() : std::string();
            if (!elsewhere.empty() && elsewhere != directory && createTemporary(elsewhere, use, path, file)) return {};
            return failed;
        }
        path = std::move(*name);
        file = reinterpret_cast<FileHandle>(created);
        return {};
    }

    // WriteFile hands every byte to the system at once: nothing is held back.
    SystemResult write(FileHandle file, std::string_view bytes) override {
        return SystemResult::ofLast(writeAll(toHandle(file), bytes));
    }

    SystemResult sync(FileHandle file) override {
        return SystemResult::ofLast(FlushFileBuffers(toHandle(file)) != FALSE);
    }

    SystemResult close(FileHandle file) override { return SystemResult::ofLast(CloseHandle(toHandle(file)) != FALSE); }

    // An existing file is replaced by ReplaceFileA, which gives the new file
    // the old one's attributes and security descriptor; a new name is made
    // by a move that returns only once it is on the disk. ReplaceFileA gets
    // full paths (Wine's fails on a bare name), and the attributes that say
    // how a file is shown are set again where it did not keep them (Wine's
    // does not).
    SystemResult rename(const std::string& from, const std::string& to) override {
        const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        const DWORD old = GetFileAttributesA(to.c_str());
        PendingFilesHold pending;
        const bool moved = old != INVALID_FILE_ATTRIBUTES
                               ? ReplaceFileA(fullPath(to).c_str(), fullPath(from).c_str(), nullptr,
                                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != FALSE
                               : MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
        if (!moved) return SystemResult::failed(lastSystemError());
        pending.drop(from);
        const DWORD now = GetFileAttributesA(to.c_str());
        if (old != INVALID_FILE_ATTRIBUTES && now != INVALID_FILE_ATTRIBUTES && (now & old & kept) != (old & kept))
            SetFileAttributesA(to.c_str(), now | (old & kept));
        return {};
    }

    // A move without MOVEFILE_REPLACE_EXISTING fails on a file of that name.
    NameResult nameFile(const std::string& temporary, FileHandle, const std::string& to) override {
        // Every temporary file has a name here.
        if (temporary.empty()) return {Naming::failed, SystemError::windows(ERROR_INVALID_PARAMETER)};
        PendingFilesHold pending;
        if (MoveFileExA(temporary.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) == FALSE) {
            const DWORD error = GetLastError();
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return {Naming::taken};
            return {Naming::failed, SystemError::windows(error)};
        }
        pending.drop(temporary);
        return {Naming::named};
    }

    // The renames write through: the folder holds the new name when they return.
    SystemResult syncFolder(const std::string&) override { return {}; }

    // Each file is opened by its name while the list is held, so that an
    // interrupt never removes it in between: that would look like a failure
    // of the disk.
    SystemResult syncFiles(const std::vector<std::string>& paths) override {
        SystemResult synced;
        for (const std::string& path : paths) {
            if (path.empty()) continue;
            const PendingFilesHold pending;
            const HANDLE file =
                CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            const SystemResult one =
                SystemResult::ofLast(file != INVALID_HANDLE_VALUE && FlushFileBuffers(file) != FALSE);
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
            if (synced && !one) synced = one;
        }
        return synced;
    }

    // As syncFolder: the renames wrote the entries through, and the bytes
    // were flushed before them, so the files are not opened a second time.
    SystemResult syncFolderEntries(const std::vector<std::string>&) override { return {}; }

    SystemResult openStream(const std::string& path, FileHandle& file) override {
        const HANDLE opened = openForWriting(path);
        if (opened == INVALID_HANDLE_VALUE) return SystemResult::failed(lastSystemError());
        file = reinterpret_cast<FileHandle>(opened);
        return {};
    }

    StoreOutcome writeInPlace(const InPlaceWrite& write, const std::string& temporary, FileHandle,
                              std::string& keptCopy) override;

    std::vector<KeptCopy> recoverKeptCopies(const std::string& folder, bool sync) override;

    // The mode has no Windows meaning: a new folder takes the security of its
    // parent. Folder entries need no sync here (see syncFolder).
    SystemResult makeFolder(const std::string& path, unsigned) override {
        if (CreateDirectoryA(path.c_str(), nullptr) != FALSE) return {};
        const SystemResult failed = SystemResult::failed(lastSystemError());
        const DWORD attributes = GetFileAttributesA(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? SystemResult()
                   : failed;
    }

    void remove(const std::string& path) override {
        PendingFilesHold pending;
        DeleteFileA(path.c_str());
        pending.drop(path);
    }
};

/// Moves the pointer of `file` to `offset`.
bool seek(HANDLE file, unsigned long long offset) {
    LONG high = static_cast<LONG>(offset >> 32);
    return SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN) !=
               INVALID_SET_FILE_POINTER ||
           GetLastError() == NO_ERROR;
}

/// The size of `file`; false when the system does not tell.
bool sizeOf(HANDLE file, std::uint64_t& size) {
    LARGE_INTEGER bytes{};
    if (GetFileSizeEx(file, &bytes) == FALSE) return false;
    size = static_cast<std::uint64_t>(bytes.QuadPart);
    return true;
}

/// The calls on open files of a write in place, through handles.
class Win32InPlaceFiles final : public InPlaceFiles {
public:
    explicit Win32InPlaceFiles(Win32FileStore& store) : store_(store) {}

    // A reparse point (a symbolic link, a junction) is opened as itself,
    // not followed, and refused; so is anything but a file on a disk, and
    // a file of another index than the one inspected.
    Opened openTarget(const std::string& path, const std::string& identity, Handle& file,
                      std::uint64_t& size) override {
        const HANDLE opened =
            CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (opened == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Opened::changed : Opened::failed;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = GetFileType(opened) == FILE_TYPE_DISK && GetFileInformationByHandle(opened, &info) != FALSE;
        const unsigned long long index =
            (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        if (!known || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
            (!identity.empty() && existingFileKey(info.dwVolumeSerialNumber, index) != identity) ||
            !sizeOf(opened, size)) {
            CloseHandle(opened);
            return Opened::changed;
        }
        file = reinterpret_cast<Handle>(opened);
        return Opened::opened;
    }

    bool openForReading(const std::string& path, Handle& file, std::uint64_t& size) override {
        const HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened == INVALID_HANDLE_VALUE) return false;
        if (GetFileType(opened) != FILE_TYPE_DISK || !sizeOf(opened, size)) {
            CloseHandle(opened);
            return false;
        }
        file = reinterpret_cast<Handle>(opened);
        return true;
    }

    bool makeTemporary(const std::string& folder, std::string& path, Handle& file) override {
        FileHandle made = 0;
        if (!store_.createTemporary(folder, TemporaryUse::replacement, path, made)) return false;
        file = made;
        return true;
    }

    bool readAt(Handle file, std::uint64_t offset, std::size_t count, std::string& bytes) override {
        bytes.assign(count, '\0');
        if (!seek(toHandle(file), offset)) return false;
        std::size_t got = 0;
        while (got < count) {
            DWORD n = 0;
            if (ReadFile(toHandle(file), bytes.data() + got, static_cast<DWORD>(count - got), &n, nullptr) == FALSE)
                return false;
            if (n == 0) break;
            got += n;
        }
        bytes.resize(got);
        return true;
    }

    bool writeAt(Handle file, std::uint64_t offset, std::string_view bytes) override {
        return seek(toHandle(file), offset) && writeAll(toHandle(file), bytes);
    }

    bool copy(Handle from, std::uint64_t fromOffset, Handle to, std::uint64_t toOffset, std::uint64_t size) override {
        char block[64 * 1024];
        if (!seek(toHandle(from), fromOffset) || !seek(toHandle(to), toOffset)) return false;
        for (std::uint64_t done = 0; done < size;) {
            const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(size - done, sizeof block));
            DWORD got = 0;
            if (ReadFile(toHandle(from), block, want, &got, nullptr) == FALSE || got == 0) return false;
            if (!writeAll(toHandle(to), std::string_view(block, got))) return false;
            done += got;
        }
        return true;
    }

    // Setting the end of a file allocates its room on the disk; a file
    // longer already has the room of the new bytes where they go.
    bool reserve(Handle file, std::uint64_t size) override {
        std::uint64_t now = 0;
        if (!sizeOf(toHandle(file), now)) return false;
        return size <= now || setEnd(toHandle(file), size);
    }

    bool setLength(Handle file, std::uint64_t size) override { return setEnd(toHandle(file), size); }

    bool sync(Handle file) override { return FlushFileBuffers(toHandle(file)) != FALSE; }

    bool close(Handle file) override { return CloseHandle(toHandle(file)) != FALSE; }

    Naming giveName(const std::string& temporary, const std::string& to) override {
        return store_.nameFile(temporary, 0, to).naming;
    }

    bool exists(const std::string& path) override {
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        const DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }

    void remove(const std::string& path) override { store_.remove(path); }

    // The moves write through.
    bool syncFolderOf(const std::string&) override { return true; }

    std::vector<std::string> keptCopiesIn(const std::string& folder) override {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        const HANDLE listing = FindFirstFileA((folder + "*" + std::string(keptCopySuffix)).c_str(), &found);
        if (listing == INVALID_HANDLE_VALUE) return names;
        const std::string_view suffix = keptCopySuffix;
        do {
            const std::string_view name = found.cFileName;
            // The pattern also finds the short names that match it.
            if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
                names.emplace_back(name);
        } while (FindNextFileA(listing, &found) != FALSE);
        FindClose(listing);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string temporaryFolder() override { return systemTemporaryFolder(); }

private:
    Win32FileStore& store_;
};

// Held from its opening to its last byte: an interrupt waits until the file
// is whole, or has its old bytes back.
StoreOutcome Win32FileStore::writeInPlace(const InPlaceWrite& write, const std::string& temporary, FileHandle,
                                          std::string& keptCopy) {
    const HANDLE source = CreateFileA(temporary.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    StoreResult result = StoreResult::cannotWrite;
    std::uint64_t size = 0;
    if (source != INVALID_HANDLE_VALUE && sizeOf(source, size)) {
        const InterruptsHeld held(systemInterruptHold());
        Win32InPlaceFiles files(*this);
        result = writeThroughKeptCopy(files, write, reinterpret_cast<InPlaceFiles::Handle>(source), size, keptCopy);
    }
    if (source != INVALID_HANDLE_VALUE) CloseHandle(source);
    // The buffer has served.
    remove(temporary);
    return result;
}

std::vector<KeptCopy> Win32FileStore::recoverKeptCopies(const std::string& folder, bool sync) {
    const InterruptsHeld held(systemInterruptHold());
    Win32InPlaceFiles files(*this);
    return platform::recoverKeptCopies(files, folder, sync);
}

}  // namespace

FileStore& systemFileStore() {
    static Win32FileStore store;
    return store;
}

KeptCopies& systemKeptCopies() { return static_cast<Win32FileStore&>(systemFileStore()); }

void prepareForThreads() {}

// A process's handles and its 2 GB of address space leave room for the most
// threads a run starts.
std::size_t writersAllowed(std::size_t wanted) { return wanted > 0 ? wanted : 1; }

std::optional<std::uint64_t> systemRandomBits() {
    try {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        return std::nullopt;
    }
}

// Windows has no unnamed files: every store is the same.
std::unique_ptr<FileStore> makeSystemFileStore(std::size_t) { return std::make_unique<Win32FileStore>(); }

}  // namespace platform
