// The help and version texts.
#pragma once

#include "console.h"

/// Prints the version text and then the list of options on `console`.
void usage(platform::Console& console);

/// Prints the version, author and contact lines and an empty line on `console`.
void printVersion(platform::Console& console);
