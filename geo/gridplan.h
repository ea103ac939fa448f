// Planning the grid lines of one cell: pure arithmetic, no files and no
// output; the arithmetic of its edges traces into the Trace of its caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tracesink.h"
#include "types.h"

/// One planned line of latitude or longitude.
struct GridLine {
    int32_t number;  ///< place within its pass, from 1
    double value;    ///< latitude or longitude in decimal degrees
    int32_t vtp;     ///< position across the cell in VTP units
};

/// Everything the writer needs to know about one cell's grid.
struct GridPlan {
    double west, east, north, south;  ///< the cell's edges in decimal degrees
    std::string stepText;             ///< "0:<step>"
    double stepDegrees;               ///< the step in decimal degrees
    double firstLatitude, firstLongitude;
    std::vector<GridLine> latitudes;   ///< south to north
    std::vector<GridLine> longitudes;  ///< west to east
    /// The number of line records, both passes together.
    int32_t numPolys() const { return static_cast<int32_t>(latitudes.size() + longitudes.size()); }
};

/// Which pass a line belongs to: lines of latitude or lines of longitude.
enum class LineKind { latitude, longitude };

/// What a line's label tells after its number, kind and degree text.
enum class LabelDetail {
    none,           ///< "3) Latitude : 54:40:0.0000", the scenery comment
    vtp,            ///< "... - VTP : 7102", the maps
    decimalAndVtp,  ///< "..., 54.667 - VTP : 7102", the console and the cell description
};

/// The label of `line`: its number, ") Latitude : " or ") Longitude : ",
/// `degreeText` (the caller's degree text of the line's value), then what
/// `detail` adds: the decimal degrees to three decimals and the VTP coordinate.
std::string labelGridLine(LineKind kind, const GridLine& line, std::string_view degreeText, LabelDetail detail);

/// One cell of a run together with its plan; a region run holds one per cell.
struct CellPlan {
    CellIndex cell;
    GridPlan plan;
};

/// Plans `cell` at a grid of `step` minutes, tracing its edges and the
/// reading of its step and first lines into `trace` at level 2. Requires
/// 0 <= x <= 767, 0 <= y <= 511 and 1 <= step.
GridPlan planGrid(CellIndex cell, int32_t step, Trace trace);
