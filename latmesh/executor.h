// Carrying out a checked run plan over the platform: the scenery files, the
// maps, the compiler.
#pragma once

#include "console.h"
#include "filestore.h"
#include "files.h"
#include "interrupthold.h"
#include "keptcopies.h"
#include "pathsyntax.h"
#include "programs.h"
#include "runplan.h"

/// Carries out `plan`, which checkRunPlan has passed: either describes each
/// cell (--where), or writes the scenery files of all cells, up to plan.jobs
/// at once, to temporary files and only then renames them into place, so
/// that a failure before the renames replaces none of them; then the maps;
/// then, when compiling is asked for, starts the compiler detached on the one
/// file of a single run, or runs it on each file of a region in turn, waiting
/// for each. Every file is written whole or not at all, and refused when it
/// is no longer as the checks `found` it (when they are given). Returns the
/// exit status, 0 or -1, after a message for a failure. Before anything is
/// written, the old bytes that `keptCopies` holds for the run's folders are put back.
int executeRunPlan(const RunPlan& plan, platform::Files& files, platform::FileStore& store,
                   platform::KeptCopies& keptCopies, platform::InterruptHold& interrupts, platform::Programs& programs,
                   platform::Console& console, const platform::PathSyntax& syntax, const TargetsFound* found = nullptr);
