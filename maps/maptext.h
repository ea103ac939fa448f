// Texts shared by the maps of a run's cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gridplan.h"
#include "region.h"

/// `text` with &, <, >, " and ' replaced by their entities, fit for element
/// content and for attribute values in either kind of quotes.
std::string escapeXml(std::string_view text);

/// An angle of a map's coordinates in decimal degrees rounded to seven
/// decimals (about a centimetre on the ground) without trailing zeros or a
/// lone point: "7.5", "-179.4166667", "0"; never "-0".
std::string formatCoordinate(double degrees);

/// The map label of a grid line at `degrees`: whole degrees, a degree sign,
/// two-digit minutes, a prime, seconds with a double prime only when its
/// degree text has any, then N or S for a latitude, E or W for a longitude:
/// "54°30′N", "7°05′E", "47°27′39.375″N"; no letter for 0° and for
/// longitude 180°. The numbers are those of its degree text.
std::string labelDegrees(LineKind kind, double degrees);

/// "cell 400, 100" for one cell, "cells 400-402, 100-101 (6 cells)" for
/// more: the rectangle that holds the run's cells and `count`, how many of
/// them it draws (fewer than the rectangle holds for an area's cover).
std::string describeCellRange(const CellRectangle& cells, int64_t count);
/// "step 0:5 (every 5 minutes)"; "minute" for a step of 1.
std::string describeStep(int32_t step);
/// "north <text>, south <text>, west <text>, east <text>" in degree text.
std::string describeEdges(double north, double south, double west, double east);
