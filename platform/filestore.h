// The file store: the steps of a whole-file replace, streams, writes in
// place and syncs, each of which can fail on its own. AtomicFile puts the
// steps together; filestore_posix.cpp and filestore_win32.cpp implement them
// for their systems; the fake one keeps files in memory (test-only library).
// The spans in which an interrupt waits are interrupthold.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storeresult.h"
#include "systemerror.h"

namespace platform {

/// An open file that is being written; only the store that opened it knows what it stands for.
using FileHandle = std::intptr_t;

/// What a temporary file is made for, which tells whether it needs a name.
enum class TemporaryUse {
    newFile,      ///< the bytes of a file that does not exist yet, given its name by nameFile()
    replacement,  ///< the bytes of an existing file, renamed over it by rename()
    buffer,       ///< bytes that writeInPlace() copies into an existing file; never named
};

/// What giving a new file its name came to.
enum class Naming { named, taken, failed };

/// What giving a new file its name came to, and the system's reason when it failed.
struct NameResult {
    Naming naming = Naming::named;
    SystemError error;  ///< why it failed; none when it was named or the name was taken

    /// `naming`, for the reason `error` when it failed.
    constexpr NameResult(Naming naming, SystemError error = {}) : naming(naming), error(error) {}  // NOLINT
    constexpr bool operator==(Naming other) const { return naming == other; }
};

/// A file to be written in place, as FileStore::writeInPlace takes it.
struct InPlaceWrite {
    std::string path;      ///< the existing regular file, no symbolic link
    std::string identity;  ///< the FileIdentity::key of the file the run inspected there
    bool sync = true;      ///< wait for the disk: false for a run that syncs nothing
};

/// What became of a copy of old bytes that a run left (KeptCopies::recoverKeptCopies, keptcopies.h).
enum class KeptCopyFate {
    putBack,     ///< its bytes are the file's again, and the copy is gone
    leftAlone,   ///< not a whole copy, or its file is another now: both left as they are
    notPutBack,  ///< its file could not be written: both left as they are
};

/// A copy of old bytes found by KeptCopies::recoverKeptCopies.
struct KeptCopy {
    std::string copy;  ///< the copy's path
    std::string file;  ///< the path of the file it was taken of
    KeptCopyFate fate = KeptCopyFate::leftAlone;
};

class FileStore {
public:
    virtual ~FileStore() = default;

    /// Creates a new, empty temporary file for `use` in `directory` ("" is
    /// the current directory, otherwise it ends with a separator) and opens
    /// it for writing; sets `path` and `file`. Where the system allows
    /// (Linux's O_TMPFILE, for as many files at a time as the limit of open
    /// files leaves room for), a new file or a buffer has no name: `path` is
    /// then empty, and the file is gone when `file` is closed or the process
    /// ends, however it ends. Any other has a name of makeTemporaryFile, and
    /// an interrupt of the program removes it until it is renamed or removed.
    /// A buffer goes to the system's temporary folder when `directory` takes
    /// no new file. The first temporary file made in a folder removes the
    /// temporary files there that a process of this machine made and that no
    /// longer runs. Fails, with the system's reason, when no file can be made there.
    virtual SystemResult createTemporary(const std::string& directory, TemporaryUse use, std::string& path,
                                         FileHandle& file) = 0;
    /// Writes all of `bytes` at the end of `file`; they go straight to the
    /// system, nothing is held back. Fails when not all could be written.
    virtual SystemResult write(FileHandle file, std::string_view bytes) = 0;
    /// Makes the bytes written to `file` durable: on the disk, not only in
    /// the system's cache (fsync, FlushFileBuffers). Fails when the system fails to.
    virtual SystemResult sync(FileHandle file) = 0;
    /// Closes `file`, and drops it when it has no name; the handle is gone
    /// whatever the result. Fails when the system reports an error that only
    /// closing shows.
    virtual SystemResult close(FileHandle file) = 0;
    /// Renames the file `from` to `to`, replacing an existing `to` in one step
    /// and keeping its permission bits, owner and group (attributes and
    /// security descriptor on Windows) where the system allows. `to` is no
    /// symbolic link. Fails when it did not happen.
    virtual SystemResult rename(const std::string& from, const std::string& to) = 0;
    /// Gives the finished temporary file for a new file the name `to`, where
    /// no file may be: the unnamed one that `file` holds (when `temporary` is
    /// empty) is linked there and closed, the file `temporary` moved there.
    /// `taken` when a file has that name, made since the run looked: it stays
    /// as it is. An unnamed file is gone after the call whatever it gave; a
    /// named one that was not moved stays for remove().
    virtual NameResult nameFile(const std::string& temporary, FileHandle file, const std::string& to) = 0;
    /// Makes the entry of `path` in its folder durable, as a rename left it
    /// (an fsync of the folder; nothing on Windows, whose renames write
    /// through). Fails when the system fails to.
    virtual SystemResult syncFolder(const std::string& path) = 0;
    /// Makes durable, in one pass, the bytes of every file of `paths` (empty
    /// ones skipped) and their entries in their folders: the way to sync many
    /// files written together (one syncfs per file system on Linux, else one
    /// sync each). An unnamed temporary file is given as the file it will be
    /// linked as: its file system is synced (unnamed files exist on Linux only).
    virtual SystemResult syncFiles(const std::vector<std::string>& paths) = 0;
    /// Makes durable the entries of every file of `paths` (empty ones
    /// skipped) in their folders, for files whose bytes syncFiles made durable
    /// before they were renamed there: one fsync of each folder on POSIX,
    /// nothing on Windows, whose renames write through.
    virtual SystemResult syncFolderEntries(const std::vector<std::string>& paths) = 0;
    /// Opens the FIFO, device or terminal at `path` for writing as it is, so
    /// that what write() hands `file` goes straight to it; close() ends it.
    /// A FIFO may wait here for a reader, as a redirection of the shell does.
    /// "/dev/fd/<N>", as inspectTarget names a descriptor the run holds, is
    /// that descriptor: `file` is a copy of it, written at its position and
    /// in its append mode. Fails when it cannot be opened.
    virtual SystemResult openStream(const std::string& path, FileHandle& file) = 0;
    /// Writes the bytes of a finished buffer (the unnamed one that `file`
    /// holds when `temporary` is empty, else the closed file `temporary`) as
    /// the whole of the existing regular file `write.path` in place, for a
    /// file that must not be replaced (hard-linked, or in a folder that takes
    /// no new file). The file is opened once, without following a link, and
    /// proven to be `write.identity` (FileIdentity::key) before anything is
    /// written: `changed` when the name holds anything else, nothing touched.
    /// Its old bytes are kept first in a copy (see keptCopyPath), then room
    /// is reserved, the new bytes written, the length set and the file synced
    /// (the copy and the file synced only when `write.sync`), and the copy
    /// removed (made durable by the caller's sync of the file's folder, as
    /// after a rename). On a failure the old bytes are put back (`cannotWrite`,
    /// with the step and the system's reason);
    /// where that fails too, `oldBytesKept` with `keptCopy` naming the copy
    /// that holds them. The buffer is gone after the call, whatever it gave.
    virtual StoreOutcome writeInPlace(const InPlaceWrite& write, const std::string& temporary, FileHandle file,
                                      std::string& keptCopy) = 0;
    /// Makes the folder `path` with the permission bits `mode` (less the umask; Windows gives it the
    /// default security), its entry made durable in its parent. Succeeds when `path` is a folder
    /// afterwards: made now, or there already and left as it was; else fails with the system's
    /// reason, as it does when the entry of a folder made now cannot be made durable.
    virtual SystemResult makeFolder(const std::string& path, unsigned mode) = 0;
    /// Removes the file `path`, if it can.
    virtual void remove(const std::string& path) = 0;
};

/// The file store of the system the program runs on.
FileStore& systemFileStore();

/// Readies this process for the threads a run starts, which inherit what
/// is set here; once, before the first of them, while one thread runs. POSIX:
/// the table of open files is grown for the unnamed files a region keeps
/// (grown later, each step would wait for every processor), and each
/// thread's stack and the allocator's arenas are bounded. Windows: nothing.
void prepareForThreads();

/// How many threads may write files through the system's file store at
/// once: `wanted`, but at least 1 and no more than the limits of this
/// process leave room for, each thread holding one file open while it
/// writes it and needing a stack and the text of its file: the limit of open
/// files less the files open now, the unnamed files the store may keep open
/// and a few the run opens beside them; the limit of address space less
/// what is in use now, half of it kept for the rest of the run.
std::size_t writersAllowed(std::size_t wanted);

/// A file store of the running system of its own, which makes at most
/// `unnamedFiles` unnamed files at a time (none on Windows): for the tests of
/// what the store does when unnamed files are not to be had.
std::unique_ptr<FileStore> makeSystemFileStore(std::size_t unnamedFiles);

}  // namespace platform
