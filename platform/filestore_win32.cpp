// The file store through the Win32 ANSI functions: temporary files listed as
// pending until renamed or removed (an interrupt removes those listed),
// replaces that keep a file's attributes, renames that write through.
#include "filestore.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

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

class Win32FileStore final : public FileStore {
public:
    // CREATE_NEW fails when the name is taken, so a name is never shared with another file.
    bool createTemporary(const std::string& directory, std::string& path, FileHandle& file) override {
        static std::atomic<unsigned long> made{0};
        HANDLE created = INVALID_HANDLE_VALUE;
        const std::optional<std::string> name = makeTemporaryFile(
            directory, static_cast<unsigned long>(GetCurrentProcessId()), made, [&created](const std::string& candidate) {
                PendingFilesHold pending;
                created = CreateFileA(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
                if (created == INVALID_HANDLE_VALUE)
                    return GetLastError() == ERROR_FILE_EXISTS ? NameTry::taken : NameTry::failed;
                pending.add(candidate);
                return NameTry::made;
            });
        if (!name) return false;
        path = *name;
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

    bool writeInPlace(const std::string& path, std::string_view bytes) override {
        const HANDLE file = openForWriting(path);
        if (file == INVALID_HANDLE_VALUE) return false;
        bool written = true;
        if (GetFileType(file) == FILE_TYPE_DISK) {
            // An interrupt waits until the file is whole.
            const InterruptsHeld held(*this);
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

    void holdInterrupts() override { pendingFiles().holdInterrupts(); }

    // An interrupt that waited for the hold ends the process: this thread goes no further.
    void releaseInterrupts() override {
        pendingFiles().releaseInterrupts();
        pendingFiles().stopIfEnding();
    }
};

}  // namespace

FileStore& systemFileStore() {
    static Win32FileStore store;
    return store;
}

}  // namespace platform
