// The scenery files of a run: made on a pool of threads, stored all or none.
#pragma once

#include "platform.h"
#include "runplan.h"

/// Writes the scenery file of every cell of `plan`, all or none: every file
/// is first written whole to its temporary file, on up to plan.jobs threads,
/// and only when all are written are they renamed over their targets, in the
/// run's order. A failure before the renames replaces no file; the cell
/// reported is the first failing one in the run's order, as with one job.
/// 0, or -1 after the message of the first that fails.
int writeSceneryFiles(const RunPlan& plan, platform::Platform& system);
