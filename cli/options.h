// The command line: options applied over the settings.
#pragma once

#include <optional>
#include <string>

#include "platform.h"
#include "runrequest.h"
#include "settings.h"

/// Applies the arguments after argument zero to `read` (the debug level of -d
/// among its settings) and `request`, left to right; a value an option sets
/// replaces a problem of the settings file's value. -b checks its path and
/// stores it under "bglcpath" in the settings file at `settingsPath` at once.
/// Returns nothing to go on with the run, or the exit status that ends it
/// (help, version, an unknown argument, an invalid compiler path, a value out
/// of range).
std::optional<int> parseArguments(platform::Platform& system, int argc, char** argv, const std::string& settingsPath,
                                  SettingsRead& read, RunRequest& request);
