// The SVG picture of a run's planned grid lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gridplan.h"

/// An SVG 1.1 document (UTF-8, LF line ends) of `cells` planned at `step`
/// minutes: a title with the cell range, the step and the outer edges, then
/// one panel per cell in grid order (west to east, north to south). Each
/// panel draws the cell in its VTP frame, 4080 to 12240 on both axes, north
/// up and west left: the outline with the cell's index, every latitude line
/// at y = its VTP coordinate and every longitude line at x = its VTP
/// coordinate, each labelled with its degree text. Requires at least one cell.
std::string renderSvgMap(const std::vector<CellPlan>& cells, int32_t step);
