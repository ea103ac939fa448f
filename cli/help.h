// The help and version texts.
#pragma once

/// Prints the version text and then the list of options.
void usage();

/// Prints the version, author and contact lines and an empty line.
void printVersion();
