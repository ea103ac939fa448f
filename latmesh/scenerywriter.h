// The scenery files of a run: made on a pool of threads, stored all or none.
#pragma once

#include "console.h"
#include "filestore.h"
#include "files.h"
#include "interrupthold.h"
#include "pathsyntax.h"
#include "runplan.h"
#include "tracesink.h"

/// Writes the scenery file of every cell of `plan`, all or none: every file
/// is first written whole to its temporary file, on up to plan.jobs threads,
/// and only when all are written are they renamed over their targets, in the
/// run's order. A failure before the renames replaces no file; the cell
/// reported is the first failing one in the run's order, as with one job.
/// The traces of each cell (at the plan's debug level) are kept by the
/// thread that makes it and handed to `traces` in the run's order, those of
/// the failing cell last, so that they are the bytes one job makes. 0, or -1
/// after the message of the first that fails. The progress line is shown
/// when `console` says standard error is a terminal. A target that is no
/// longer as the checks `found` it is refused. `interrupts` are held off
/// from the first rename to the last.
int writeSceneryFiles(const RunPlan& plan, const TargetsFound& found, platform::Files& files,
                      platform::FileStore& store, platform::InterruptHold& interrupts, platform::Console& console,
                      const platform::PathSyntax& syntax, TraceSink& traces);
