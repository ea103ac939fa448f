// The description that --where prints instead of writing the files.
#pragma once

#include <string>

#include "console.h"
#include "gridplan.h"
#include "tracesink.h"

/// Prints what the run would write for one cell: its index, the file it would
/// go to, its four edges in degree text and in decimal degrees, the step and
/// the number of lines, and one line per planned grid line in the form of the
/// traces of level 1, on `console`; each degree text is traced into `trace`
/// at level 3, which must print where the description goes. Writes no file.
void describeCell(const CellPlan& cell, const std::string& outputfile, platform::Console& console, Trace trace);
