#include "cover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gridlib.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

double above(double v) { return std::nextafter(v, inf); }
double below(double v) { return std::nextafter(v, -inf); }

/// A closed ring through `points`.
std::vector<GeoPoint> ring(std::vector<GeoPoint> points) {
    points.push_back(points.front());
    return points;
}

/// The ring of the box from west to east and south to north, counter-clockwise.
std::vector<GeoPoint> box(double west, double south, double east, double north) {
    return ring({{west, south}, {east, south}, {east, north}, {west, north}});
}

/// The ring of the rectangle of cells x1 to x2, y1 to y2, along their edges.
std::vector<GeoPoint> cellBox(int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
    return box(westEdgeOfColumn(x1), northEdgeOfRow(y2 + 1), westEdgeOfColumn(x2 + 1), northEdgeOfRow(y1));
}

/// The covered cells as "x,y" texts in the run order, for readable failures.
std::vector<std::string> cellsOf(const std::vector<GeoPolygon>& polygons) {
    std::vector<std::string> cells;
    for (const CellRun& run : cellsCoveredBy(polygons))
        for (int32_t x = run.minX; x <= run.maxX; ++x) cells.push_back(std::to_string(x) + "," + std::to_string(run.y));
    return cells;
}

std::vector<std::string> rectangleCells(int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
    std::vector<std::string> cells;
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x) cells.push_back(std::to_string(x) + "," + std::to_string(y));
    return cells;
}

struct CoverCase {
    const char* name;
    std::vector<GeoPolygon> polygons;
    std::vector<std::string> cells;
};

/// Every ring of every polygon turned round, started at each of its
/// positions, and the polygons in reverse order: none changes the cells.
void expectSameInEveryOrder(const CoverCase& c) {
    EXPECT_EQ(cellsOf(c.polygons), c.cells) << c.name;
    for (const bool reverse : {false, true}) {
        for (std::size_t shift = 0; shift < 5; ++shift) {
            std::vector<GeoPolygon> changed = c.polygons;
            std::reverse(changed.begin(), changed.end());
            for (GeoPolygon& polygon : changed) {
                for (std::vector<GeoPoint>& r : polygon.rings) {
                    std::vector<GeoPoint> open(r.begin(), r.end() - 1);
                    if (reverse) std::reverse(open.begin(), open.end());
                    std::rotate(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(shift % open.size()),
                                open.end());
                    r = ring(open);
                }
            }
            EXPECT_EQ(cellsOf(changed), c.cells) << c.name << " reversed " << reverse << " shifted " << shift;
        }
    }
}

TEST(CellsCoveredBy, PolygonsAlongCellEdgesCoverExactlyTheirCells) {
    const double n100 = northEdgeOfRow(100), n101 = northEdgeOfRow(101), n102 = northEdgeOfRow(102);
    const double w400 = westEdgeOfColumn(400), w401 = westEdgeOfColumn(401), w402 = westEdgeOfColumn(402);
    const CoverCase cases[] = {
        {"one cell", {{{cellBox(400, 400, 100, 100)}}}, {"400,100"}},
        {"a rectangle", {{{cellBox(400, 402, 100, 101)}}}, rectangleCells(400, 402, 100, 101)},
        {"the whole world", {{{box(-180.0, -90.0, 180.0, 90.0)}}}, rectangleCells(0, 767, 0, 511)},
        {"an L",
         {{{ring({{w400, n102}, {w402, n102}, {w402, n101}, {w401, n101}, {w401, n100}, {w400, n100}})}}},
         {"400,100", "400,101", "401,101"}},
        {"a ring with a hole of one cell",
         {{{cellBox(400, 402, 100, 102), cellBox(401, 401, 101, 101)}}},
         {"400,100", "401,100", "402,100", "400,101", "402,101", "400,102", "401,102", "402,102"}},
        {"a hole a hair smaller than its cell",
         {{{cellBox(400, 402, 100, 102), box(above(w401), above(northEdgeOfRow(102)), below(w402), below(n101))}}},
         rectangleCells(400, 402, 100, 102)},
        {"two cells meeting at a corner",
         {{{cellBox(400, 400, 100, 100)}}, {{cellBox(401, 401, 101, 101)}}},
         {"400,100", "401,101"}},
        {"overlapping polygons add up",
         {{{cellBox(400, 401, 100, 100)}}, {{cellBox(401, 402, 100, 100)}}},
         rectangleCells(400, 402, 100, 100)},
        {"a polygon inside another's hole",
         {{{cellBox(400, 402, 100, 102), cellBox(401, 401, 101, 101)}}, {{cellBox(401, 401, 101, 101)}}},
         rectangleCells(400, 402, 100, 102)},
    };
    for (const CoverCase& c : cases) expectSameInEveryOrder(c);
}

TEST(CellsCoveredBy, TouchingIsNotCoveringButAHairBeyondIs) {
    const double w400 = westEdgeOfColumn(400), w401 = westEdgeOfColumn(401);
    const double n100 = northEdgeOfRow(100), n101 = northEdgeOfRow(101);
    const double midLat = (n100 + n101) / 2.0;
    const CoverCase cases[] = {
        // A triangle inside cell 400,100 whose vertex is the cell's south-east corner.
        {"a vertex on a corner",
         {{{ring({{w400 + 0.1, midLat}, {w401, n101}, {w400 + 0.1, n100 - 0.01}})}}},
         {"400,100"}},
        // A triangle whose long side lies on the east edge of column 400.
        {"a side on a cell edge", {{{ring({{w401, n101}, {w401, n100}, {w400 + 0.2, midLat}})}}}, {"400,100"}},
        {"a side one double beyond a cell edge",
         {{{ring({{above(w401), n101}, {above(w401), n100}, {w400 + 0.2, midLat}})}}},
         {"400,100", "401,100"}},
        {"a side one double short of a cell edge",
         {{{ring({{w400 + 0.2, n101}, {w400 + 0.3, n101}, {w400 + 0.3, below(n100)}})}}},
         {"400,100"}},
        {"a side one double beyond a row edge",
         {{{ring({{w400 + 0.2, n101}, {w400 + 0.3, n101}, {w400 + 0.3, above(n100)}})}}},
         {"400,99", "400,100"}},
        // A sliver along the diagonal from the north-west corner of cell
        // 400,100 to the south-east corner of 401,101, on its south-western
        // side: at their shared corner it is a hair wide, and reaches into 400,101.
        {"a sliver past a corner",
         {{{ring({{w400, n100},
                  {westEdgeOfColumn(402), northEdgeOfRow(102)},
                  {below(westEdgeOfColumn(402)), northEdgeOfRow(102)}})}}},
         {"400,100", "400,101", "401,101"}},
        // The side from P to Q passes exactly through the corner 0, 0 of
        // four cells, where interpolating in doubles misses it by 1e-18.
        {"a side exactly through a corner, above it",
         {{{ring({{-0.0068359375, -0.0068359375}, {0.017578125, 0.017578125}, {-0.0068359375, 0.017578125}})}}},
         {"383,255", "384,255", "383,256"}},
        {"a side exactly through a corner, below it",
         {{{ring({{-0.0068359375, -0.0068359375}, {0.017578125, -0.0068359375}, {0.017578125, 0.017578125}})}}},
         {"384,255", "383,256", "384,256"}},
        // Here the doubles miss the corner by -2e-18, to the west.
        {"a side exactly through a corner, missed to the west",
         {{{ring({{-0.0126953125, -0.0126953125}, {0.009765625, -0.0126953125}, {0.009765625, 0.009765625}})}}},
         {"384,255", "383,256", "384,256"}},
        {"a point-thin spike into the next cell cancels",
         {{{ring({{w400 + 0.1, n101 + 0.1},
                  {w400 + 0.3, n101 + 0.1},
                  {w400 + 0.3, midLat},
                  {w401 + 0.2, midLat},
                  {w400 + 0.3, midLat},
                  {w400 + 0.3, n100 - 0.1},
                  {w400 + 0.1, n100 - 0.1}})}}},
         {"400,100"}},
        // The ring runs east along its south side into column 401 and back
        // over part of the same stretch: only the part run once bounds the area.
        {"a spike along a side, out and partly back",
         {{{ring({{w400 + 0.1, n101 + 0.1},
                  {w401 + 0.2, n101 + 0.1},
                  {w400 + 0.3, n101 + 0.1},
                  {w400 + 0.3, n100 - 0.1},
                  {w400 + 0.1, n100 - 0.1}})}}},
         {"400,100"}},
        // A hole that takes all of the ring's part in column 401: it shares
        // the ring's east side and the eastern parts of its north and south sides.
        {"a hole sharing a side and parts of two",
         {{{box(w400 + 0.1, n101 + 0.05, w401 + 0.2, n100 - 0.05),
            box(w401 - 0.05, n101 + 0.05, w401 + 0.2, n100 - 0.05)}}},
         {"400,100"}},
        {"a polygon of no area", {{{ring({{w400 + 0.1, midLat}, {w401 + 0.1, midLat}})}}}, {}},
    };
    for (const CoverCase& c : cases) expectSameInEveryOrder(c);
}

TEST(CellsCoveredBy, AntimeridianAndPolesAreEdges) {
    const CoverCase cases[] = {
        // RFC 7946 splits a polygon across the antimeridian into two meeting at 180 and -180.
        {"split at the antimeridian",
         {{{box(179.8, northEdgeOfRow(101), 180.0, northEdgeOfRow(100))}},
          {{box(-180.0, northEdgeOfRow(101), -179.8, northEdgeOfRow(100))}}},
         {"0,100", "767,100"}},
        {"a cap on the north pole", {{{box(-180.0, 89.9, 180.0, 90.0)}}}, rectangleCells(0, 767, 0, 0)},
        {"a cap on the south pole", {{{box(-180.0, -90.0, 180.0, -89.9)}}}, rectangleCells(0, 767, 511, 511)},
    };
    for (const CoverCase& c : cases) expectSameInEveryOrder(c);
}

TEST(CellsCoveredBy, SelfCrossingRingsByTheEvenOddRule) {
    // A bow tie over cells 400 to 403 of row 100: its two lobes cross at the
    // middle of the shared edge of 401 and 402, and cover all four cells.
    const double n = northEdgeOfRow(100) - 0.01, s = northEdgeOfRow(101) + 0.01;
    const double w = westEdgeOfColumn(400) + 0.01, e = westEdgeOfColumn(404) - 0.01;
    // A five-pointed star of about 4 degrees around cell 400,100's centre:
    // the pentagon in its middle winds twice and is outside, so the cell
    // at its centre is not covered while the cells under the points are.
    const double cx = westEdgeOfColumn(400) + cellWidthDegrees / 2, cy = northEdgeOfRow(100) - cellHeightDegrees / 2;
    std::vector<GeoPoint> star;
    for (int k = 0; k < 5; ++k) {
        const double angle = 1.5707963267948966 + k * 2.5132741228718345;
        star.push_back({cx + 4.0 * std::cos(angle), cy + 4.0 * std::sin(angle)});
    }
    const std::vector<GeoPolygon> starPolygon = {{{ring(star)}}};
    const std::vector<std::string> starCells = cellsOf(starPolygon);
    EXPECT_EQ(std::count(starCells.begin(), starCells.end(), "400,100"), 0);
    EXPECT_EQ(std::count(starCells.begin(), starCells.end(), "400,90"), 1);  // under the northern point
    expectSameInEveryOrder({"star", starPolygon, starCells});
    expectSameInEveryOrder(
        {"bow tie", {{{ring({{w, s}, {e, n}, {e, s}, {w, n}})}}}, rectangleCells(400, 403, 100, 100)});
}

TEST(CompareLongitudeAt, ExactWhereRoundingWouldDecide) {
    const struct {
        GeoPoint a, b;
        double latitude, longitude;
        int sign;
    } cases[] = {
        {{0.0, 0.0}, {1.0, 1.0}, 0.5, 0.5, 0},
        {{0.0, 0.0}, {1.0, 1.0}, 0.5, above(0.5), -1},
        {{0.0, 0.0}, {1.0, 1.0}, 0.5, below(0.5), 1},
        // Not binary fractions: the rounded products leave a remainder, the exact ones none.
        {{0.1, 0.1}, {0.3, 0.3}, 0.2, 0.2, 0},
        {{0.1, 0.1}, {0.3, 0.3}, 0.2, above(0.2), -1},
        // Coordinates so small that their products underflow a double.
        {{0.0, 0.0}, {4e-300, 4e-300}, 1e-300, 1e-300, 0},
        {{0.0, 0.0}, {4e-300, 4e-300}, 1e-300, 2e-300, -1},
        {{-5e-324, 0.0}, {5e-324, 1.0}, 0.5, 0.0, 0},
        {{-5e-324, 0.0}, {5e-324, 1.0}, 0.25, 0.0, -1},
        {{179.0, -90.0}, {180.0, 90.0}, 0.0, 179.5, 0},
        {{179.0, -90.0}, {180.0, 90.0}, 0.0, below(179.5), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareLongitudeAt(c.a, c.b, c.latitude, c.longitude), c.sign)
            << c.a.longitude << "," << c.a.latitude << " " << c.b.longitude << "," << c.b.latitude << " at "
            << c.latitude << " vs " << c.longitude;
}

TEST(CellRuns, CellsByIndexAndBounds) {
    const CellRuns runs({{100, 400, 402}, {101, 399, 399}, {103, 401, 402}, {103, 767, 767}});
    EXPECT_EQ(runs.count(), 7);
    const CellRectangle bounds = runs.bounds();
    EXPECT_EQ(bounds.minX, 399);
    EXPECT_EQ(bounds.maxX, 767);
    EXPECT_EQ(bounds.minY, 100);
    EXPECT_EQ(bounds.maxY, 103);
    const int32_t expected[7][2] = {{400, 100}, {401, 100}, {402, 100}, {399, 101}, {401, 103}, {402, 103}, {767, 103}};
    for (int64_t i = 0; i < 7; ++i) {
        EXPECT_EQ(runs.cell(i).x, expected[i][0]) << i;
        EXPECT_EQ(runs.cell(i).y, expected[i][1]) << i;
    }
}

}  // namespace
