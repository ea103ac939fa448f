// The KML overlay of a run's planned grid lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gridplan.h"

/// A KML 2.2 document (UTF-8, LF line ends) of `cells` planned at `step`
/// minutes: styles for latitude lines, longitude lines and cell outlines,
/// then one Folder per cell, in the order given, holding the cell's outline
/// and one Placemark with a LineString per planned line, named with its
/// degree text. Coordinates are WGS84 "longitude,latitude" with ten decimals:
/// a latitude line runs at its value from the west edge to the east edge, a
/// longitude line from the south edge to the north edge. Requires at least one cell.
std::string renderKmlMap(const std::vector<CellPlan>& cells, int32_t step);
