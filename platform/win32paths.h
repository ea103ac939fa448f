// What the Win32 pieces of the platform share about paths.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

/// Opens `path` (a folder too) for asking what it is, sharing it with everyone.
HANDLE openForQuery(const std::string& path);

/// `path` made absolute by GetFullPathNameA, whatever its length; `path` when the system cannot.
std::string fullPath(const std::string& path);

}  // namespace platform
