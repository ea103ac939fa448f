// The map files of a run (SVG, KML, GeoJSON), each streamed into its
// temporary file while the cells are planned one at a time.
#pragma once

#include "console.h"
#include "filestore.h"
#include "files.h"
#include "pathsyntax.h"
#include "runplan.h"

/// Writes the maps of `plan` in their order, each whole or not at all, so
/// that a map of any size needs the memory of one cell; 0, or -1 after the
/// message of the first that fails on `console` (the maps before it are stored). A target
/// that is no longer as the checks `found` it is refused.
int writeMaps(const RunPlan& plan, platform::Files& files, platform::FileStore& store,
              const platform::PathSyntax& syntax, platform::Console& console, const TargetsFound& found);
