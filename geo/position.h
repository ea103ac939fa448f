// Positions on the globe and the terrain cells that hold them. Pure: no
// console output and no files.
//
// Which cell holds a point: a cell's north and west edges belong to it, its
// south and east edges to the next cell; latitude 90 lies in row 0,
// latitude -90 in row 511 and longitude 180 in column 767. The edges are
// those of westEdgeOfColumn and northEdgeOfRow (gridlib), which the planning
// uses too, so a point that lies exactly on an edge is sorted by this rule
// and not by a rounding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "types.h"

/// A point in decimal degrees: latitude positive north, longitude positive east.
struct Position {
    double latitude;
    double longitude;
};

/// The column whose west edge or inside holds `longitude`; 180 gives 767. Requires -180 to 180.
int32_t columnAt(double longitude);
/// The row whose north edge or inside holds `latitude`; -90 gives 511. Requires -90 to 90.
int32_t rowAt(double latitude);
/// The cell that holds the point (see the rule above). Requires a point of the world.
CellIndex cellAt(double latitude, double longitude);

/// The column whose inside or east edge holds `longitude`: the last column that
/// a stretch ending there covers; -180 gives 0. Requires -180 to 180.
int32_t columnEndingAt(double longitude);
/// The row whose inside or south edge holds `latitude`: the last row that a
/// stretch ending there covers; 90 gives 0. Requires -90 to 90.
int32_t rowEndingAt(double latitude);

/// The two coordinates of a position, for their ranges and messages.
enum class Axis { latitude, longitude };

/// Reads one coordinate: decimal degrees (47.4609375, -8.55) or degree text
/// ([-]D:M:S with any count of decimals of the seconds, or [-]D:M), with blanks
/// around it allowed. Minutes run 0 to 59 and seconds 0 to 60. The value must
/// lie within -90 to 90 (latitude) or -180 to 180 (longitude). Degree text is
/// rounded once, to the double nearest to its exact value. False, with
/// `reason` set to a sentence for the user, when the text is none of these.
bool readCoordinate(std::string_view text, Axis axis, double& value, std::string& reason);

/// Reads "LAT,LON", each part as readCoordinate reads it. False with `reason` set otherwise.
bool readPosition(std::string_view text, Position& position, std::string& reason);
