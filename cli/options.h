// The command line: options applied over the settings.
#pragma once

#include <optional>
#include <string>

#include "console.h"
#include "filestore.h"
#include "files.h"
#include "pathsyntax.h"
#include "profilestore.h"
#include "runrequest.h"
#include "settings.h"

/// Applies the arguments after argument zero to `read` (the debug level of -d
/// among its settings) and `request`, left to right; a value an option sets
/// replaces a problem of the settings file's value. -b checks its path (in
/// `files`) and stores it under "bglcpath" in the settings file `read.file`
/// names (through `profiles`; its folders made and a stand-in started through
/// `store`) at once. Returns nothing to go on with the run, or the exit status
/// that ends it (help, version, an unknown argument, an invalid compiler
/// path, a value out of range). Every text and message goes to `console`.
std::optional<int> parseArguments(platform::Files& files, platform::FileStore& store,
                                  const platform::PathSyntax& syntax, platform::ProfileStore& profiles,
                                  platform::Console& console, int argc, char** argv, SettingsRead& read,
                                  RunRequest& request);
