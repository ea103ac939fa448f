// Path services of the front end.
#pragma once

#include <string>

#include "files.h"
#include "pathsyntax.h"

/// A path split into its four parts (see splitPath).
struct PathParts {
    std::string drive;      ///< "C:" when the second character is ':', else empty
    std::string directory;  ///< up to and including the last '\' or '/'
    std::string name;       ///< up to, not including, the last '.' of the rest
    std::string extension;  ///< from that '.' on; empty without one
};

/// Splits `path` into drive, directory, name and extension. Backslash and slash
/// both separate; a leading '.' of the name starts the extension. A double-byte
/// character of `syntax`'s code page is never split.
PathParts splitPath(const std::string& path, const platform::PathSyntax& syntax);

/// -1 when `filename` has no name part, 1 when it names an existing file that
/// can be opened for reading, 0 otherwise. Prints nothing.
int checkFile(platform::Files& files, const platform::PathSyntax& syntax, const char* filename);

/// `path` (a POSIX path) made absolute against `currentDirectory`, with "."
/// and ".." steps and repeated slashes taken out, read as the text it is:
/// links are not followed.
std::string normalisedAbsolute(const std::string& path, const std::string& currentDirectory);

/// The folder that holds the POSIX path `path`, as a path that can be
/// opened: "." for a bare name, "/" for a file at the root.
std::string folderOf(const std::string& path);

/// What keeps Windows from making a file of a path as it is spelled.
enum class WindowsNameProblem {
    none,
    character,  ///< a name holds one of < > : " | ? * or a control character
    nameEnd,    ///< the file's name ends with a dot or a blank, or a folder's with one dot: Windows drops them
};

/// Whether Windows would refuse `path`, or make it under another name: a
/// character it does not take in any part (a drive's colon, and the prefixes
/// \\?\ and \\.\, are no part), a dot or blank at the end of the last
/// part, or a single dot at the end of a folder's name ("." and ".." are
/// steps, not names). The parts of a \\.\ path (devices, pipes) are not
/// looked at, nor the ends of a \\?\ path's, which Windows takes as spelled.
/// A double-byte character of `syntax`'s code page is never split.
WindowsNameProblem windowsNameProblem(const std::string& path, const platform::PathSyntax& syntax);

/// Drive, directory and name of `filename` followed by ".asm".
std::string getOutputFilename(const platform::PathSyntax& syntax, const char* filename);
