// Starting the BGL compiler on a file just written.
#pragma once

#include <string>

#include "platform.h"

/// The compiler's command line: `bglc_arguments` with its first "%s" replaced
/// by `outputfile` when it holds one (nothing else changed or added), else
/// "/BGL \"<outputfile>\" <bglc_arguments>" (with its trailing blank when the
/// arguments are empty). Built whole, never cut.
std::string buildCompilerCommandLine(const std::string& outputfile, const std::string& bglc_arguments);

/// One start of the compiler: its file and its command line.
struct Compilation {
    std::string bglcpath;     ///< the compiler's file
    std::string outputfile;   ///< the file it compiles
    std::string commandLine;  ///< from buildCompilerCommandLine
};

/// Starts the compilation as a detached process and returns at once without
/// waiting for it. Returns 0 when it was started; -1 after a message when the
/// path is not an existing file or the system could not start it. Prints the
/// command line at DebugLevel > 1.
int startCompiler(platform::Platform& system, const Compilation& compilation);

/// Runs the compilation as startCompiler starts it, and waits until it has
/// ended. Returns 0 when it ended with exit status 0; 1 after a message naming
/// the file when it ended with another; -1 after a message when it could not
/// be started at all.
int runCompiler(platform::Platform& system, const Compilation& compilation);
