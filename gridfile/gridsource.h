// Writing one planned cell as scenery source.
#pragma once

#include <cstdint>

#include "gridplan.h"
#include "textsink.h"
#include "types.h"

/// Writes the whole source of `cell` from `plan` into `sink`: header, run
/// information and one comment and console line per grid line when
/// DebugLevel > 0, VTP area start, one record per line, trailer.
/// Requires LayerID, TextureID >= 0 and plan.numPolys() > 0.
void writeGridSource(TextSink& sink, CellIndex cell, const GridPlan& plan, int32_t layerid, int32_t textureid);
