// Writing one planned cell as scenery source.
#pragma once

#include <cstdint>

#include "gridplan.h"
#include "textsink.h"
#include "tracesink.h"
#include "types.h"

/// Writes the whole source of `cell` from `plan` into `sink`: header, VTP
/// area start, one record per line, trailer. When `trace` is at level 1 the
/// source also holds the run information and a comment before each record,
/// and each line is traced with its decimal degrees and VTP coordinate (its
/// degree text at level 3, the VTP area's IDs at level 2).
/// Requires LayerID, TextureID >= 0 and plan.numPolys() > 0.
void writeGridSource(TextSink& sink, CellIndex cell, const GridPlan& plan, int32_t layerid, int32_t textureid,
                     Trace trace);
