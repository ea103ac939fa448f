// One run of latmesh, from the command line to the exit status.
#pragma once

/// Runs the program on `argv` (argument zero is the program's own path) and
/// returns the exit status: 0 for a finished run, -1 for a failure.
int runLatmesh(int argc, char** argv);
