// What the Win32 pieces of the platform share about paths.
#pragma once

#include <string>

namespace platform {

/// `path` made absolute by GetFullPathNameA, whatever its length; `path` when the system cannot.
std::string fullPath(const std::string& path);

}  // namespace platform
