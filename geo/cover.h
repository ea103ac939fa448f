// Which cells the polygons of an area cover. Pure: polygons in, cells out,
// no console output and no files.
//
// A cell is covered when its open inside shares a point with the open inside
// of the area. The area is the union of its polygons; a polygon's inside is
// read by the even-odd rule over all its rings (a point is inside when a ray
// from it crosses the polygon's rings an odd number of times), so a hole takes
// its area out of its polygon, a ring that crosses itself covers its lobes
// but not the middle it winds around twice, a stretch that a polygon's rings
// run along twice (a spike out and back, a side a ring and its hole share)
// bounds nothing, and polygons that overlap add up.
// A side that lies on a cell edge does not reach the cell beyond it, and a
// polygon that only touches a cell at a point or along an edge does not cover
// it. Every decision is exact for the doubles given: positions are compared
// with the cell edges by exact arithmetic where rounding could decide.
#pragma once

#include <span>
#include <vector>

#include "region.h"

/// A position of a ring, in decimal degrees exactly as read.
struct GeoPoint {
    double longitude;
    double latitude;
};

/// A polygon: its outer ring and its holes, each ring closed (its last
/// position equal to its first) and inside -180 to 180 and -90 to 90.
struct GeoPolygon {
    std::vector<std::vector<GeoPoint>> rings;
};

/// The cells that `polygons` cover, as runs of cells in the order of every
/// run over several cells (row by row from north to south, west to east).
/// Time grows with the edges and the rows they cross, memory with the edges
/// and the runs, never with the cells a run holds.
std::vector<CellRun> cellsCoveredBy(std::span<const GeoPolygon> polygons);

/// The sign (-1, 0 or 1) of the longitude at `latitude` of the line through
/// `a` and `b` (a.latitude < b.latitude) less `longitude`, exactly.
int compareLongitudeAt(GeoPoint a, GeoPoint b, double latitude, double longitude);
