// The files a run reads and inspects: where it runs, where the user keeps
// settings, which files are one, what they hold and what a write would find. files_posix.cpp and
// files_win32.cpp implement it for their systems; the fake one keeps files
// in memory (test-only library).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "systemerror.h"

namespace platform {

/// Which files a read takes.
enum class Reading {
    anyFile,      ///< whatever opens for reading: a regular file, a pipe, a device (never a folder)
    regularOnly,  ///< a regular file only: anything else is refused at once, no writer waited for
};

/// What a path names, after following symbolic links.
enum class PathKind { missing, regular, directory, fifo, characterDevice, blockDevice, socket, other };

/// Says whether two paths name the same file. Two identities are equal when
/// the paths name one file, however they are spelled: an existing file is
/// known by its device and file number (volume serial and file index on
/// Windows); a name that holds no file yet by the identity of the folder it
/// would be made in (links followed, as the system follows them) and the
/// name; a symbolic link that points to no file by the name its chain
/// finally reaches. Only a name whose folder cannot be found is known by its
/// normalised absolute path.
struct FileIdentity {
    std::string key;  ///< "file:<device>:<number>", "name:<device>:<number>/<name>" or "path:<absolute path>"
    bool operator==(const FileIdentity& other) const = default;
};

/// The FileIdentity::key of the existing file numbered `number` on the
/// device (the volume serial on Windows) `device`.
inline std::string existingFileKey(unsigned long long device, unsigned long long number) {
    return "file:" + std::to_string(device) + ":" + std::to_string(number);
}

/// What stops a file from being replaced or written, where the system tells
/// before anything is tried.
enum class Obstacle {
    none,
    nameTooLong,    ///< the name, or that of the temporary file beside it, is longer than its folder takes
    immutable,      ///< the file may not be changed, renamed over or removed (chattr +i)
    appendOnly,     ///< the file may only grow at its end (chattr +a)
    stickyFolder,   ///< another user's file in a folder where only its owner may rename over it (mode 1777)
    nameCharacter,  ///< the path holds a character that the system takes in no name (Windows: < > : " | ? *)
    nameEnd,        ///< the system would drop the end of a name (Windows: a dot or blank), making another file
};

/// What a write to a path finds there, symbolic links followed.
struct WriteTarget {
    PathKind kind = PathKind::missing;  ///< what the path finally names
    bool danglingLink = false;          ///< a symbolic link whose chain ends at no file
    bool link = false;                  ///< the path itself is a symbolic link
    /// The path names a descriptor that the run holds (/dev/stdout,
    /// /dev/stderr, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N on
    /// POSIX): it is written into as it stands, at its position and in its
    /// append mode, whatever `kind` of file it stands for; `file` is then
    /// "/dev/fd/<N>".
    bool held = false;
    /// No one may write it: no write bit in its permissions on POSIX (whoever
    /// runs the program, root included), the read-only attribute on Windows.
    bool readOnly = false;
    /// This process may open it for writing. It may be left false for a
    /// regular file with one name, which is replaced, not written: by
    /// Files::inspectTarget always, by inspectTargetFully where the folder
    /// takes the new file.
    bool writable = false;
    unsigned links = 1;  ///< the names of a regular file (hard links)
    /// A file mounted over its name (a bind mount on Linux): no rename may
    /// replace it, so it is written in place, as a file with other names is.
    bool mountPoint = false;
    /// The folder of `file` lets this process make a new file in it (on
    /// POSIX: write and search access; always on Windows, where trying tells).
    /// Files::inspectTarget may leave it true where trying to make the file
    /// tells as much (inspectTargetFully tells).
    bool folderTakesFiles = true;
    /// Why the folder takes no new file, where the system told: the folder is
    /// not there, is no folder, or may not be written.
    SystemError folderError;
    /// Why this process may not open the file for writing, where `writable`
    /// was asked and the system told.
    SystemError writeError;
    /// What stops the write before it is tried; inspectTarget may leave it
    /// none (inspectTargetFully tells).
    Obstacle obstacle = Obstacle::none;
    /// The file itself: the path of the file a symbolic link finally points
    /// at, else the path as given. A file that replaces it is made beside it.
    std::string file;
    /// The identity of the file the path names or would name, as identify()
    /// gives it; inspectTarget may leave it empty (inspectTargetFully tells).
    FileIdentity identity;

    /// A regular file that is replaced by renaming a new file over its name:
    /// one with a single name that is no mount point.
    bool renamedOver() const { return kind == PathKind::regular && links <= 1 && !mountPoint; }
};

class Files {
public:
    virtual ~Files() = default;

    /// The current directory, without a trailing separator (except a root).
    virtual std::string currentDirectory() = 0;
    /// The full path of the program's own file; `argv0` when the system cannot tell.
    virtual std::string programPath(const char* argv0) = 0;
    /// The value of the environment variable `name`; nothing when it is not set.
    virtual std::optional<std::string> environmentVariable(const std::string& name) = 0;
    /// The home folder of the user running the program: $HOME (%USERPROFILE% on Windows), empty when
    /// it is unset; never the password database.
    virtual std::string homeFolder() = 0;
    /// True when this process may make a new file in the folder `folder` (write and search access
    /// on POSIX, root's too; on Windows when it is a folder, since only trying tells more).
    virtual bool folderTakesFiles(const std::string& folder) = 0;
    /// True when `path` names an existing file that is not a folder and can
    /// be opened for reading (OpenFile with OF_EXIST on Windows).
    virtual bool fileCanBeOpened(const std::string& path) = 0;
    /// What a write to `path` would find there; see WriteTarget for what it may leave out.
    virtual WriteTarget inspectTarget(const std::string& path) = 0;
    /// What a write to `path` would find there, all of it (`folderTakesFiles`,
    /// `obstacle`, `identity`, and `writable` wherever the file would be
    /// written in place): for the checks before a run writes anything, and
    /// for a caller that could not make a temporary file beside the target.
    virtual WriteTarget inspectTargetFully(const std::string& path) = 0;
    /// The identity of the file `path` names or would name.
    virtual FileIdentity identify(const std::string& path) = 0;
    /// Hands the bytes of the file at `path` to `take` piece by piece (at
    /// most 64 KiB each), in order from its start, read once, until its end or
    /// until `take` returns false; only one piece is held at a time. With
    /// Reading::regularOnly a path that names no regular file (a FIFO, a
    /// device, a folder) is told at once: no writer is waited for (POSIX opens
    /// it without blocking), and no endless device is read. False when it
    /// cannot be read; the file is closed however `take` ends, a throw included.
    virtual bool readPieces(const std::string& path, Reading reading,
                            const std::function<bool(std::string_view)>& take) = 0;
    /// At most `count` bytes from the start of the file at `path`, appended
    /// to `bytes`; fewer when the file is shorter. On POSIX it never waits
    /// for a writer (a pipe gives what it holds). False when it cannot be read.
    virtual bool readFileStart(const std::string& path, std::size_t count, std::string& bytes) = 0;

    /// readPieces of any file that opens for reading (a pipe works).
    bool readFileChunks(const std::string& path, const std::function<bool(std::string_view)>& take) {
        return readPieces(path, Reading::anyFile, take);
    }
    /// The whole content of the regular file at `path`, appended to `bytes`.
    /// False when it cannot be read or is no regular file, told at once as
    /// readPieces tells it.
    bool readRegularFile(const std::string& path, std::string& bytes);
};

/// A piece taker for Files::readPieces that appends every piece to `bytes`.
inline std::function<bool(std::string_view)> appendingTo(std::string& bytes) {
    return [&bytes](std::string_view piece) {
        bytes.append(piece);
        return true;
    };
}

inline bool Files::readRegularFile(const std::string& path, std::string& bytes) {
    return readPieces(path, Reading::regularOnly, appendingTo(bytes));
}

/// The files of the system the program runs on.
Files& systemFiles();

}  // namespace platform
