// The part of a run after the settings are resolved: the cells to draw, each
// planned, and then described or written and compiled. A run without a
// region draws its one cell to the output file itself; a region run draws
// each cell to a file of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plan.h"
#include "settings.h"

/// The most cells a region may hold without --force.
constexpr int64_t maxCellsWithoutForce = 100000;

/// The cells of the run: every cell of the region in the order of listCells,
/// or the one cell of the settings.
std::vector<CellIndex> getRunCells(const Settings& settings);

/// Each of `cells` planned at `step`, in the same order. Requires valid cells
/// and step; prints nothing but the traces of the grid arithmetic.
std::vector<CellPlan> planCells(const std::vector<CellIndex>& cells, int32_t step);

/// The file the run writes for `cell`: the output file of a run without a
/// region, getCellFilename of it in a region run.
std::string getRunFilename(const Settings& settings, CellIndex cell);

/// Runs on `settings`, whose output file name is set: refuses a region of more
/// than maxCellsWithoutForce cells unless forced (a forced one tells its
/// count first) and any value out of range; plans every cell; then either
/// describes each (--where) or writes each file, then the maps asked for by
/// --svg and --kml, and, when compiling is asked for, starts the compiler (one cell: detached) or runs it on each file in
/// turn, waiting for each (a region). Returns the exit status, 0 or -1.
int runCells(const Settings& settings);
