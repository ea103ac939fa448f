// Texts shared by the SVG picture and the KML overlay of a run's cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gridplan.h"

/// `text` with &, <, >, " and ' replaced by their entities, fit for element
/// content and for attribute values in either kind of quotes.
std::string escapeXml(std::string_view text);

/// The rectangle of grid cells that a run covers, and its outer edges.
struct CellRange {
    int32_t minX, maxX, minY, maxY;     ///< smallest and largest column and row
    double west, east, north, south;    ///< outer edges in decimal degrees
    std::size_t count;                  ///< number of cells in the run
};

/// The range of `cells`; requires at least one cell.
CellRange getCellRange(const std::vector<CellPlan>& cells);

/// "cell 400, 100" for one cell, "cells 400-402, 100-101 (6 cells)" for more.
std::string describeCellRange(const CellRange& range);

/// "step 0:5 (every 5 minutes)"; "minute" for a step of 1.
std::string describeStep(int32_t step);

/// "north <text>, south <text>, west <text>, east <text>" in degree text.
std::string describeEdges(double north, double south, double west, double east);
