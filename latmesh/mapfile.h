// Writing the picture and the overlay files of a run.
#pragma once

#include <string>

/// Writes `bytes` unchanged to `path`, whole or not at all, as the scenery
/// file is written. Returns 0, or -1 after "Can't open <kind> file <path>"
/// or "Can't write <kind> file <path>" and "Stop" on standard output.
int writeMapFile(const std::string& path, const std::string& bytes, const char* kind);
