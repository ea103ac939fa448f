// One run of latmesh, from the command line to the exit status.
#pragma once

#include "system.h"

/// Runs the program on `argv` (argument zero is the program's own path) over
/// the pieces of `system`, each part of the run given those it uses, and
/// returns the exit status: 0 for a finished run, -1 for a failure.
/// An exception (std::bad_alloc among them) ends the run with a message and
/// -1: the files being written are removed and no compiler is started.
/// When standard output could not take all that the run printed, the run
/// ends with "latmesh: write error: <reason>" on standard error and -1.
int runLatmesh(const platform::System& system, int argc, char** argv);
