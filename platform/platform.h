// The services that differ between Windows and POSIX, as one small interface.
// platform_win32.cpp implements it with the Windows calls, platform_posix.cpp
// with our own code that behaves the same on the same files, and
// fakeplatform.cpp keeps files in memory and can fail any chosen call, so
// that every failure path can be tested without touching a disk. Nothing
// else in the program touches the operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// What a path names, after following symbolic links.
enum class PathKind { missing, regular, directory, fifo, characterDevice, blockDevice, socket, other };

/// What a write to a path finds there, symbolic links followed.
struct WriteTarget {
    PathKind kind = PathKind::missing;  ///< what the path finally names
    bool danglingLink = false;          ///< a symbolic link whose chain ends at no file
    /// No one may write it: no write bit in its permissions on POSIX (whoever
    /// runs the program, root included), the read-only attribute on Windows.
    bool readOnly = false;
    /// This process may open it for writing. Platform::inspectTarget may
    /// leave it false for a regular file with one name, which is replaced,
    /// not written (inspectTargetFully tells).
    bool writable = false;
    unsigned links = 1;  ///< the names of a regular file (hard links)
    /// The folder of `file` lets this process make a new file in it (on
    /// POSIX: write and search access; always on Windows, where trying tells).
    /// Platform::inspectTarget may leave it true where trying to make the
    /// file tells as much (inspectTargetFully tells).
    bool folderTakesFiles = true;
    /// The file itself: the path of the file a symbolic link finally points
    /// at, else the path as given. A file that replaces it is made beside it.
    std::string file;
};

/// How writing a whole file ended.
enum class StoreResult {
    written,
    cannotOpen,    ///< no file could be made or opened there
    cannotWrite,   ///< the bytes could not all be written, synced or put in place
    readOnly,      ///< refused: the file is read-only
    danglingLink,  ///< refused: a symbolic link that points to no file
    blockDevice,   ///< refused: a block device
    socket,        ///< refused: a socket
};

/// Says whether two paths name the same file. Two identities are equal when
/// the paths name one file, however they are spelled: an existing file is
/// known by its device and file number (volume serial and file index on
/// Windows), one that does not exist yet by its normalised absolute path.
struct FileIdentity {
    std::string key;  ///< "file:<device>:<number>" or "path:<absolute path>"
    bool operator==(const FileIdentity& other) const = default;
};

/// Outcome of starting a program.
struct StartResult {
    bool started = false;
    std::string error;  ///< why it could not be started, when it was not
};

/// Outcome of running a program to its end.
struct RunResult : StartResult {
    int exitStatus = 0;  ///< its exit status; on POSIX 128 + the signal that ended it
};

/// An open file that is being written; only the platform that opened it knows what it stands for.
using FileHandle = std::intptr_t;

class Platform {
public:
    virtual ~Platform() = default;

    // ---- Paths ----------------------------------------------------------------

    /// The current directory, without a trailing separator (except a root).
    virtual std::string currentDirectory() = 0;
    /// The full path of the program's own file; `argv0` when the system cannot tell.
    virtual std::string programPath(const char* argv0) = 0;
    /// The separator between a directory and a name when the program joins them.
    virtual char pathSeparator() const = 0;
    /// True when `c` is the lead byte of a double-byte character of the
    /// system's code page (always false on POSIX, where paths are bytes).
    virtual bool isLeadByte(char c) const = 0;

    // ---- Probing --------------------------------------------------------------

    /// True when `path` names an existing file that is not a folder and can
    /// be opened for reading (OpenFile with OF_EXIST on Windows).
    virtual bool fileCanBeOpened(const std::string& path) = 0;
    /// What `path` names.
    virtual PathKind probe(const std::string& path) = 0;
    /// What a write to `path` would find there.
    virtual WriteTarget inspectTarget(const std::string& path) = 0;
    /// What a write to `path` would find there, with `writable` and
    /// `folderTakesFiles` found out however the file is written: for a
    /// caller that could not make a temporary file beside the target.
    virtual WriteTarget inspectTargetFully(const std::string& path) { return inspectTarget(path); }
    /// The identity of the file `path` names or would name.
    virtual FileIdentity identify(const std::string& path) = 0;

    // ---- Reading --------------------------------------------------------------

    /// The whole content of the file at `path` as bytes, read once from its
    /// start to its end (a pipe works). False when it cannot be read.
    virtual bool readFile(const std::string& path, std::string& bytes) = 0;
    /// Hands the bytes of the file at `path` to `take` piece by piece, in order
    /// from its start, read once (a pipe works), until its end or until `take`
    /// returns false; only one piece is held at a time. False when it cannot be read.
    virtual bool readFileChunks(const std::string& path, const std::function<bool(std::string_view)>& take) = 0;
    /// At most `count` bytes from the start of the file at `path`, appended
    /// to `bytes`; fewer when the file is shorter. On POSIX it never waits
    /// for a writer (a pipe gives what it holds). False when it cannot be read.
    virtual bool readFileStart(const std::string& path, std::size_t count, std::string& bytes) = 0;

    // ---- Writing: the steps of a whole-file replace ------------------------------

    /// Creates a new, empty file with a name of its own in `directory` ("" is
    /// the current directory, otherwise it ends with a separator) and opens it
    /// for writing. The name starts with "~latmesh-", holds this process's id
    /// and ends with ".tmp"; until the file is renamed or removed, an
    /// interrupt of the program removes it. Sets `path` and `file`. False
    /// when no file can be made there.
    virtual bool createTemporary(const std::string& directory, std::string& path, FileHandle& file) = 0;
    /// Writes all of `bytes` at the end of `file`. False when not all could be written.
    virtual bool write(FileHandle file, std::string_view bytes) = 0;
    /// Hands what was written to `file` to the system, so that an error that
    /// shows only then is seen. False on such an error.
    virtual bool flush(FileHandle file) = 0;
    /// Makes the bytes written to `file` durable: on the disk, not only in
    /// the system's cache (fsync, FlushFileBuffers). False when the system fails to.
    virtual bool sync(FileHandle file) = 0;
    /// Closes `file`; the handle is gone whatever the result. False when the
    /// system reports an error that only closing shows.
    virtual bool close(FileHandle file) = 0;
    /// Renames the file `from` to `to`, replacing an existing `to` in one step
    /// and keeping its permission bits, owner and group (attributes and
    /// security descriptor on Windows) where the system allows. `to` is no
    /// symbolic link. False when it did not happen.
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    /// Makes the entry of `path` in its folder durable, as a rename left it
    /// (an fsync of the folder; nothing on Windows, whose renames write
    /// through). False when the system fails to.
    virtual bool syncFolder(const std::string& path) = 0;
    /// Makes durable, in one pass, the bytes of every file of `paths` and
    /// their entries in their folders: the way to sync many files written
    /// together (one syncfs per file system on Linux, else one sync each).
    virtual bool syncFiles(const std::vector<std::string>& paths) = 0;
    /// Makes durable the entries of every file of `paths` in their folders,
    /// for files whose bytes syncFiles made durable before they were renamed
    /// there. By default syncFiles over them; on POSIX one fsync of each
    /// folder, which costs less than a second pass over the file system.
    virtual bool syncFolderEntries(const std::vector<std::string>& paths) { return syncFiles(paths); }
    /// Opens the FIFO, device or terminal at `path` for writing as it is, so
    /// that what write() hands `file` goes straight to it; close() ends it.
    /// A FIFO may wait here for a reader, as a redirection of the shell does.
    /// False when it cannot be opened.
    virtual bool openStream(const std::string& path, FileHandle& file) = 0;
    /// Writes `bytes` as the whole of the existing file `path` in place, for
    /// a file that must not be replaced: a FIFO or a device gets the bytes as
    /// a stream; a regular file (hard-linked, or in a folder that takes no
    /// new file) is written from its start, cut to their length and synced,
    /// with room for them reserved first so that a full disk leaves it as it was.
    virtual bool writeInPlace(const std::string& path, std::string_view bytes) = 0;
    /// Removes the file `path`, if it can.
    virtual void remove(const std::string& path) = 0;

    // ---- Profile (INI) files ------------------------------------------------------

    /// The value of `key` in `section` of the profile file at `path`, whole
    /// and uncut, as GetPrivateProfileStringA reads it; `fallback` when the
    /// file, the section or the key is missing.
    virtual std::string readProfileString(const std::string& path, const std::string& section,
                                          const std::string& key, const std::string& fallback) = 0;
    /// The values of `keys` in `section` of the profile file at `path`, in the
    /// order of `keys`, each as readProfileString gives it with an empty
    /// fallback. A platform that can read the file once for all keys does.
    virtual std::vector<std::string> readProfileStrings(const std::string& path, const std::string& section,
                                                        const std::vector<std::string>& keys) {
        std::vector<std::string> values;
        values.reserve(keys.size());
        for (const std::string& key : keys) values.push_back(readProfileString(path, section, key, ""));
        return values;
    }
    /// Writes `value` under `key` in `section` of the profile file at `path`,
    /// creating the file or the section when missing, as
    /// WritePrivateProfileStringA does; how the file's store ended.
    virtual StoreResult writeProfileString(const std::string& path, const std::string& section, const std::string& key,
                                    const std::string& value) = 0;

    // ---- Programs -----------------------------------------------------------------

    /// True when the system starts Windows programs itself; false where a
    /// Windows program needs Wine to run (POSIX).
    virtual bool startsWindowsPrograms() const = 0;
    /// The program file that the bare name `name` stands for, searched in
    /// the folders of PATH as a shell finds a command; "" when there is none.
    virtual std::string findProgram(const std::string& name) = 0;

    /// Starts `program` as a detached process with `commandLine` (Windows
    /// command-line form, without the program in front), in a process group
    /// of its own, sharing the console, the environment and the current
    /// directory. Does not wait for it.
    virtual StartResult startDetached(const std::string& program, const std::string& commandLine) = 0;
    /// Starts `program` as startDetached does, but in the launcher's own
    /// process group (so that an interrupt stops both), and waits until it has ended.
    virtual RunResult runAndWait(const std::string& program, const std::string& commandLine) = 0;
    /// True when standard error is a terminal (a console on Windows).
    virtual bool standardErrorIsTerminal() = 0;
};

/// The platform of the system the program runs on.
Platform& systemPlatform();

}  // namespace platform
