// Geographic arithmetic of the terrain grid: cell edges, degree text in both
// directions, and snapping a cell edge to the minute grid. Traces go where
// the caller's Trace says; preconditions are assertions of module gridlib.
#pragma once

#include <cstdint>
#include <string>

#include "tracesink.h"

/// The terrain grid: columns 0 to lastCellX west to east from longitude -180,
/// rows 0 to lastCellY north to south from latitude 90.
constexpr int32_t lastCellX = 767;
constexpr int32_t lastCellY = 511;
constexpr double cellWidthDegrees = 0.46875;
constexpr double cellHeightDegrees = 0.3515625;
/// VTP units across a cell on both axes: vtpNearEdge at its north or west
/// edge, vtpFarEdge at its south or east edge.
constexpr int32_t vtpNearEdge = 4080;
constexpr int32_t vtpFarEdge = 12240;

/// Longitude of the west edge of column `x`, 0 to 768 (768 gives the east
/// edge of 767). No trace: every cell edge of the program comes from here.
double westEdgeOfColumn(int32_t x);
/// Latitude of the north edge of row `y`, 0 to 512 (512 gives the south edge of 511). No trace.
double northEdgeOfRow(int32_t y);

/// Longitude of the west edge of column `CellX` (768 gives the east edge of 767), traced at level 2.
double getLongitudeOfCellX(int32_t CellX, Trace trace);
/// Latitude of the north edge of row `CellY` (512 gives the south edge of 511), traced at level 2.
double getLatitudeOfCellY(int32_t CellY, Trace trace);

/// Degree text of an angle: [-]D:M:S.SSSS, no leading zeros, four decimals of seconds.
std::string getDegreeString(double angle);
/// Degree text of a latitude within -90..90, traced at level 3.
std::string getLatString(double X, Trace trace);
/// Degree text of a longitude within -180..180, traced at level 3.
std::string getLongString(double Y, Trace trace);

/// True when the minutes and seconds of a degree text lie within 0..60, so that
/// getMinutes, getSeconds and getDoubleFromString accept it. Outside text must
/// pass this check before it reaches them.
bool isDegreeTextInRange(const char* Degree);
/// Whole degrees of a degree text.
int getDegrees(const char* Degree);
/// Whole minutes of a degree text, 0 to 60.
int getMinutes(const char* Degree);
/// Seconds of a degree text, 0.0 to 60.0.
double getSeconds(const char* Degree);
/// Decimal degrees of a degree text, traced at level 2.
double getDoubleFromString(const char* Degree, Trace trace);

/// The first grid value at or beyond `value` on a grid of `MinuteDist` minutes;
/// the reading of its degree text is traced at level 2.
double getNextGridValue(double value, int32_t MinuteDist, Trace trace);
