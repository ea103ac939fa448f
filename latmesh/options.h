// The command line: options applied over the settings, and the help and
// version texts.
#pragma once

#include <optional>
#include <string>

#include "settings.h"

/// Applies the arguments after argument zero to `settings` and DebugLevel,
/// left to right; -b checks its path and stores it under "bglcpath" in the
/// settings file at `settingsPath` at once. Returns nothing to go on with the
/// run, or the exit status that ends it (help, version, an unknown argument,
/// an invalid compiler path, a value out of range).
std::optional<int> parseArguments(int argc, char** argv, const std::string& settingsPath, Settings& settings);

/// Prints the version text and then the list of options.
void usage();

/// Prints the version, author and contact lines and an empty line.
void printVersion();
