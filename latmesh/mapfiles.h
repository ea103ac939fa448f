// The map files of a run (SVG, KML, GeoJSON), each streamed into its
// temporary file while the cells are planned one at a time.
#pragma once

#include "filestore.h"
#include "files.h"
#include "pathsyntax.h"
#include "runplan.h"

/// Writes the maps of `plan` in their order, each whole or not at all, so
/// that a map of any size needs the memory of one cell; 0, or -1 after the
/// message of the first that fails (the maps before it are stored).
int writeMaps(const RunPlan& plan, platform::Files& files, platform::FileStore& store,
              const platform::PathSyntax& syntax);
