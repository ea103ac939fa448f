// Starting the BGL compiler on the file just written.
#pragma once

#include <string>

#include "settings.h"

/// The compiler's command line: `bglc_arguments` with its first "%s" replaced
/// by `outputfile` when it holds one (nothing else changed or added), else
/// "/BGL \"<outputfile>\" <bglc_arguments>" (with its trailing blank when the
/// arguments are empty). Built whole, never cut.
std::string buildCompilerCommandLine(const std::string& outputfile, const std::string& bglc_arguments);

/// Starts the compiler `settings.bglcpath` on `settings.outputfile` as a
/// detached process and returns at once without waiting for it. Returns 0 when
/// it was started; -1 after a message when the path is not an existing file or
/// the system could not start it. Prints the command line at DebugLevel > 1.
int startCompiler(const Settings& settings);

/// Runs the compiler `settings.bglcpath` on `settings.outputfile` as
/// startCompiler starts it, and waits until it has ended. Returns 0 when it
/// ended with exit status 0; 1 after a message naming the file when it ended
/// with another; -1 after a message when it could not be started at all.
int runCompiler(const Settings& settings);
