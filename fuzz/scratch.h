// A scratch file of the fuzzer process's own, in $TMPDIR or /tmp.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

inline std::string scratchPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/latmesh-fuzz-" + std::to_string(getpid()) + name;
}
