// The services that differ between Windows and POSIX, as one small interface.
// platform_win32.cpp implements it with the Windows calls, platform_posix.cpp
// with our own code that behaves the same on the same files, and
// fakeplatform.cpp keeps files in memory and can fail any chosen call, so
// that every failure path can be tested without touching a disk. Nothing
// else in the program touches the operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// What a path names, after following symbolic links.
enum class PathKind { missing, regular, directory, fifo, characterDevice, blockDevice, socket, other };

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
    /// The identity of the file `path` names or would name.
    virtual FileIdentity identify(const std::string& path) = 0;

    // ---- Reading --------------------------------------------------------------

    /// The whole content of the file at `path` as bytes, read once from its
    /// start to its end (a pipe works). False when it cannot be read.
    virtual bool readFile(const std::string& path, std::string& bytes) = 0;
    /// At most `count` bytes from the start of the file at `path`, appended
    /// to `bytes`; fewer when the file is shorter. On POSIX it never waits
    /// for a writer (a pipe gives what it holds). False when it cannot be read.
    virtual bool readFileStart(const std::string& path, std::size_t count, std::string& bytes) = 0;

    // ---- Writing: the steps of a whole-file replace ------------------------------

    /// Creates a new, empty file with a name of its own in `directory` ("" is
    /// the current directory, otherwise it ends with a separator) and opens it
    /// for writing. Sets `path` and `file`. False when no file can be made there.
    virtual bool createTemporary(const std::string& directory, std::string& path, FileHandle& file) = 0;
    /// Writes all of `bytes` at the end of `file`. False when not all could be written.
    virtual bool write(FileHandle file, std::string_view bytes) = 0;
    /// Hands what was written to `file` to the system, so that an error that
    /// shows only then is seen. False on such an error.
    virtual bool flush(FileHandle file) = 0;
    /// Closes `file`; the handle is gone whatever the result. False when the
    /// system reports an error that only closing shows.
    virtual bool close(FileHandle file) = 0;
    /// Renames the file `from` to `to`, replacing an existing `to` in one step
    /// and keeping its permission bits. False when it did not happen.
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    /// Removes the file `path`, if it can.
    virtual void remove(const std::string& path) = 0;

    // ---- Profile (INI) files ------------------------------------------------------

    /// The value of `key` in `section` of the profile file at `path`, whole
    /// and uncut, as GetPrivateProfileStringA reads it; `fallback` when the
    /// file, the section or the key is missing.
    virtual std::string readProfileString(const std::string& path, const std::string& section,
                                          const std::string& key, const std::string& fallback) = 0;
    /// Writes `value` under `key` in `section` of the profile file at `path`,
    /// creating the file or the section when missing, as
    /// WritePrivateProfileStringA does. False when the file could not be written.
    virtual bool writeProfileString(const std::string& path, const std::string& section, const std::string& key,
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
    /// process group on POSIX, and waits until it has ended.
    virtual RunResult runAndWait(const std::string& program, const std::string& commandLine) = 0;
    /// True when standard error is a terminal (a console on Windows).
    virtual bool standardErrorIsTerminal() = 0;
};

/// The platform of the system the program runs on.
Platform& systemPlatform();

}  // namespace platform
