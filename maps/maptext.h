// Texts shared by the maps of a run's cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "region.h"

/// `text` with &, <, >, " and ' replaced by their entities, fit for element
/// content and for attribute values in either kind of quotes.
std::string escapeXml(std::string_view text);

/// An angle of a map's coordinates in decimal degrees with ten decimals,
/// within 1e-10 degree of its double; never "-0.0000000000".
std::string formatCoordinate(double degrees);

/// "cell 400, 100" for one cell, "cells 400-402, 100-101 (6 cells)" for more.
std::string describeCellRange(const CellRectangle& cells);
/// "step 0:5 (every 5 minutes)"; "minute" for a step of 1.
std::string describeStep(int32_t step);
/// "north <text>, south <text>, west <text>, east <text>" in degree text.
std::string describeEdges(double north, double south, double west, double east);
