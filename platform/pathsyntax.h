// How the system spells a path, as a plain value: what the program needs to
// split a path and to join a folder and a name.
#pragma once

#include <bitset>

namespace platform {

/// The separator the program puts between a folder and a name, and the lead
/// bytes of the system's double-byte code page (none on POSIX, where paths
/// are bytes). Both '\\' and '/' separate when a path is split.
struct PathSyntax {
    char separator = '/';
    std::bitset<256> leadBytes;

    /// True when `c` is the lead byte of a double-byte character.
    bool isLeadByte(char c) const { return leadBytes[static_cast<unsigned char>(c)]; }
};

/// The path syntax of the system the program runs on.
PathSyntax systemPathSyntax();

}  // namespace platform
