// The services that differ between Windows and POSIX. platform_win32.cpp
// implements them with the Windows calls, platform_posix.cpp with our own
// code that behaves the same on the same files. Nothing else in the program
// touches the operating system directly.
#pragma once

#include <cstdint>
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

/// The separator between a directory and a name when the program joins them.
char pathSeparator();

/// True when `c` is the lead byte of a double-byte character of the system's
/// code page (always false on POSIX, where paths are bytes or UTF-8).
bool isLeadByte(char c);

}  // namespace platform
