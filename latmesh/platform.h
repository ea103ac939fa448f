// The services that differ between Windows and POSIX. platform_win32.cpp
// implements them with the Windows calls, platform_posix.cpp with our own
// code that behaves the same on the same files. Nothing else in the program
// touches the operating system directly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

/// The current directory, without a trailing separator.
std::string currentDirectory();

/// The full path of the program's own file; `argv0` is the fallback when the
/// system cannot tell.
std::string programPath(const char* argv0);

/// True when `path` names an existing file that can be opened for reading
/// (OpenFile with OF_EXIST on Windows). Nothing is read or kept open.
bool fileCanBeOpened(const std::string& path);

/// True when `path` names an existing folder.
bool isDirectory(const std::string& path);

/// The separator between a directory and a name when the program joins them.
char pathSeparator();

/// True when `c` is the lead byte of a double-byte character of the system's
/// code page (always false on POSIX, where paths are bytes or UTF-8).
bool isLeadByte(char c);

/// The value of `key` in `section` of the profile (INI) file at `path`, whole
/// and uncut, as GetPrivateProfileStringA reads it; `fallback` when the file,
/// the section or the key is missing.
std::string readProfileString(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& fallback);

/// Writes `value` under `key` in `section` of the profile file at `path`,
/// creating the file or the section when missing, as WritePrivateProfileStringA
/// does. Returns false when the file could not be written.
bool writeProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);

/// Creates a new, empty file with a name of its own in `directory` ("" is the
/// current directory) and opens it for writing in binary mode. Sets `path` to
/// its name. Returns nullptr when no file can be created there.
std::FILE* createTemporaryFile(const std::string& directory, std::string& path);

/// Renames `from` to `to`, replacing an existing `to` in one step.
bool replaceFile(const std::string& from, const std::string& to);

/// Outcome of starting the compiler.
struct StartResult {
    bool started = false;
    std::string error;  ///< why it could not be started, when it was not
};

/// Starts `program` as a detached process with `commandLine` (Windows
/// command-line form, without the program in front), sharing the console,
/// the environment and the current directory. Does not wait for it.
StartResult startDetached(const std::string& program, const std::string& commandLine);

/// Outcome of running a program to its end.
struct RunResult : StartResult {
    int exitStatus = 0;  ///< its exit status; on POSIX 128 + the signal that ended it
};

/// Starts `program` as startDetached does, but on POSIX in the launcher's own
/// process group, and waits until it has ended.
RunResult runAndWait(const std::string& program, const std::string& commandLine);

/// True when standard error is a terminal (a console on Windows).
bool standardErrorIsTerminal();

}  // namespace platform
