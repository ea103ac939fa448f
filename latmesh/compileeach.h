// Compiling the scenery files of a region, one after the other.
#pragma once

#include "console.h"
#include "files.h"
#include "pathsyntax.h"
#include "programs.h"
#include "runplan.h"
#include "tracesink.h"

/// Runs the compiler on the file of each cell of `plan` in the run's order,
/// each to its end before the next starts, telling on a terminal which file
/// it compiles. A file that fails to compile does not stop the others; a
/// compiler that cannot be started at all does. The macro files are looked
/// for before the first file only. Each command is traced into `trace`. 0
/// when every file compiled, else -1 after the messages.
int compileEach(const RunPlan& plan, platform::Files& files, platform::Programs& programs, platform::Console& console,
                const platform::PathSyntax& syntax, Trace trace);
