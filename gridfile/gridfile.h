// The scenery source writer: every line of the BGLC source file. It knows
// the text of each line and nothing of geography; the caller decides which
// records are written and in which order. Preconditions are assertions of
// module gridfile.
#pragma once

#include <cstdint>

#include "textsink.h"
#include "tracesink.h"
#include "types.h"

/// Header block (15 lines): banners, includes, GridCellDefine of the cell.
void writeHeader(TextSink* filepointer, const CellIndex* cellpointer);
/// VTP area start (7 lines) announcing `NumPolys` records; traces the IDs at level 2.
void writeVTPStart(TextSink* filepointer, int32_t LayerID, int32_t TextureID, int32_t NumPolys, Trace trace);
/// One latitude-line record (11 lines), `VTPCoordinate` in the north-south field.
void writeLatitudeLine(TextSink* filepointer, int32_t VTPCoordinate);
/// One longitude-line record (11 lines), `VTPCoordinate` in the east-west field.
void writeLongitudeLine(TextSink* filepointer, int32_t VTPCoordinate);
/// One comment line "; <comment>", the text copied unchanged.
void writeComment(TextSink* filepointer, const char* comment);
/// Trailer (3 lines): LatmeshEnd of the cell.
void writeFileEnd(TextSink* filepointer, const CellIndex* cellpointer);
