/*
 * Checks how text becomes a rectangle of cells or a box of the globe, and how rectangles and boxes
 * convert into each other. Most tests walk a table of cases and attach the case's text or name to
 * each failure. The readers are tested for what they accept, for the exact sentence they give on
 * refusal, and for leaving the output as it was. The geometry tests compare doubles exactly, since
 * cell edges are exact and a point on an edge must fall on one definite side.
 */
#include "region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gridlib.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The neighbouring double, the smallest possible move off an edge; it proves that the edge
// comparisons have no tolerance. For below(7.5), adding 180 rounds back to 187.5 and the first
// guess is column 400; only the comparison with the exact edge 7.5 steps it down to 399.
double above(double v) { return std::nextafter(v, inf); }
double below(double v) { return std::nextafter(v, -inf); }

// The four sides are checked one by one without stopping, so a failure shows each side that is
// wrong, and `what` tells which case it was.
void expectRectangle(const CellRectangle& got, const CellRectangle& expected, const std::string& what) {
    EXPECT_EQ(got.minX, expected.minX) << what;
    EXPECT_EQ(got.maxX, expected.maxX) << what;
    EXPECT_EQ(got.minY, expected.minY) << what;
    EXPECT_EQ(got.maxY, expected.maxY) << what;
}

// Each pair is sorted after reading, so 401-400 equals 400-401. Leading zeros do not make a number
// octal: 007-08 is columns 7 to 8.
TEST(ReadCellRectangle, RangesInEitherOrder) {
    const struct {
        const char* text;
        CellRectangle cells;
    } cases[] = {
        {"400-401,100-101", {400, 401, 100, 101}},
        {"401-400,101-100", {400, 401, 100, 101}},
        {"400,100", {400, 400, 100, 100}},
        {"400,100-102", {400, 400, 100, 102}},
        {" 0 - 767 , 0 - 511 ", {0, 767, 0, 511}},
        {"767,511", {767, 767, 511, 511}},
        {"007-08,0", {7, 8, 0, 0}},
    };
    for (const auto& c : cases) {
        CellRectangle cells{};
        std::string reason;
        // Stops the test at a refusal, since the rectangle would hold nothing worth comparing.
        ASSERT_TRUE(readCellRectangle(c.text, cells, reason)) << c.text << ": " << reason;
        expectRectangle(cells, c.cells, c.text);
    }
}

// The form of both ends is checked before their range. The text is split at its first dash, so
// -400 has an empty first end and 1-2-3 leaves "2-3", which is not a number. An index too large
// for 32 bits saturates and is reported as out of range, quoted as it was typed.
TEST(ReadCellRectangle, RefusedTexts) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"400", "Not a cell range X1-X2,Y1-Y2"},
        {"", "Not a cell range X1-X2,Y1-Y2"},
        {"400,100,5", "Not a cell range X1-X2,Y1-Y2"},
        {"400-,100", "Not a cell range X1-X2,Y1-Y2"},
        {"-400,100", "Not a cell range X1-X2,Y1-Y2"},
        {"400--401,100", "Not a cell range X1-X2,Y1-Y2"},
        {"1-2-3,100", "Not a cell range X1-X2,Y1-Y2"},
        {"a-b,1", "Not a cell range X1-X2,Y1-Y2"},
        {"+4,1", "Not a cell range X1-X2,Y1-Y2"},
        {"4.5,1", "Not a cell range X1-X2,Y1-Y2"},
        {"768,0", "CellX 768 is out of range 0 to 767"},
        {"0-768,0", "CellX 768 is out of range 0 to 767"},
        {"0,512", "CellY 512 is out of range 0 to 511"},
        {"99999999999,0", "CellX 99999999999 is out of range 0 to 767"},
    };
    for (const auto& c : cases) {
        // Recognizable values, to show that a refused text changes nothing. In "0,512" the columns
        // are already read when the row fails, yet they must not reach the caller.
        CellRectangle cells{1, 2, 3, 4};
        std::string reason;
        EXPECT_FALSE(readCellRectangle(c.text, cells, reason)) << c.text;
        EXPECT_EQ(reason, c.reason) << c.text;
        expectRectangle(cells, {1, 2, 3, 4}, c.text);
    }
}

TEST(ReadArea, CornersInAnyOrder) {
    const char* texts[] = {"54.84375,7.5,54.4921875,7.96875", "54.4921875,7.96875,54.84375,7.5",
                           "54.84375,7.96875,54.4921875,7.5", "54.4921875,7.5,54.84375,7.96875",
                           "54:50:37.5,7:30:0,54:29:31.875,7:58:7.5"};
    for (const char* text : texts) {
        Area area{};
        std::string reason;
        ASSERT_TRUE(readArea(text, area, reason)) << text << ": " << reason;
        // Exact equality is meant: a side one unit off in the last place could pull in another row
        // or column of cells.
        EXPECT_EQ(area.south, 54.4921875) << text;
        EXPECT_EQ(area.north, 54.84375) << text;
        EXPECT_EQ(area.west, 7.5) << text;
        EXPECT_EQ(area.east, 7.96875) << text;
    }
}

// The number of parts is checked first. Then the coordinates are read in order and the first bad
// one gives the reason, so the empty third part of "1,2,,4" is reported as a latitude.
TEST(ReadArea, RefusedTexts) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"1,2,3", "Not an area LAT1,LON1,LAT2,LON2"},
        {"1,2,3,4,5", "Not an area LAT1,LON1,LAT2,LON2"},
        {"", "Not an area LAT1,LON1,LAT2,LON2"},
        {"1,2,,4", "Latitude is missing"},
        {"1,200,3,4", "Longitude 200 is outside -180 to 180"},
        {"1,2,-91,4", "Latitude -91 is outside -90 to 90"},
        {"1,2,3,x", "Longitude x is not an angle in decimal degrees or degree text D:M:S"},
    };
    for (const auto& c : cases) {
        Area area{1.0, 2.0, 3.0, 4.0};
        std::string reason;
        EXPECT_FALSE(readArea(c.text, area, reason)) << c.text;
        EXPECT_EQ(reason, c.reason) << c.text;
        // One member is enough here, because readArea assigns the whole box at once after all four
        // coordinates are read.
        EXPECT_EQ(area.south, 1.0) << c.text;
    }
}

// Cell 400, 100: west 7.5, east 7.96875, north 54.84375, south 54.4921875.
TEST(CellsOfArea, SharedInsideAreaOrThePointRule) {
    // The north and west sides are placed as a point is, while the south and east sides stop at an
    // edge they only reach. For 54.3 to 54.9 by 7.2 to 7.8, the offsets divided by the cell size
    // are 399.36 and 400.64 for columns, 99.84 and 101.55 for rows, which gives 399 to 400 and 99
    // to 101. A box without extent on an axis uses the point rule there, so a line on the east
    // edge belongs to column 401.
    const struct {
        const char* what;
        Area area;  // south, north, west, east
        CellRectangle cells;
    } cases[] = {
        {"a point inside", {54.6, 54.6, 7.7, 7.7}, {400, 400, 100, 100}},
        {"a point on the north-west corner", {54.84375, 54.84375, 7.5, 7.5}, {400, 400, 100, 100}},
        {"a point on the south-east corner", {54.4921875, 54.4921875, 7.96875, 7.96875}, {401, 401, 101, 101}},
        {"the cell exactly", {54.4921875, 54.84375, 7.5, 7.96875}, {400, 400, 100, 100}},
        {"a hair beyond the north edge", {54.4921875, above(54.84375), 7.5, 7.96875}, {400, 400, 99, 100}},
        {"a hair beyond the south edge", {below(54.4921875), 54.84375, 7.5, 7.96875}, {400, 400, 100, 101}},
        {"a hair beyond the west edge", {54.4921875, 54.84375, below(7.5), 7.96875}, {399, 400, 100, 100}},
        {"a hair beyond the east edge", {54.4921875, 54.84375, 7.5, above(7.96875)}, {400, 401, 100, 100}},
        {"a hair inside every edge",
         {above(54.4921875), below(54.84375), above(7.5), below(7.96875)},
         {400, 400, 100, 100}},
        {"two columns by three rows", {54.3, 54.9, 7.2, 7.8}, {399, 400, 99, 101}},
        {"a meridian line on the west edge", {54.6, 54.7, 7.5, 7.5}, {400, 400, 100, 100}},
        {"a meridian line on the east edge", {54.6, 54.7, 7.96875, 7.96875}, {401, 401, 100, 100}},
        {"a parallel line on the north edge", {54.84375, 54.84375, 7.6, 7.7}, {400, 400, 100, 100}},
        {"a parallel line on the south edge", {54.4921875, 54.4921875, 7.6, 7.7}, {400, 400, 101, 101}},
        {"a parallel line across a column edge", {54.6, 54.6, 7.4, 7.5}, {399, 399, 100, 100}},
        {"the whole world", {-90.0, 90.0, -180.0, 180.0}, {0, 767, 0, 511}},
        {"the south pole's parallel", {-90.0, -90.0, 0.0, 1.0}, {384, 386, 511, 511}},
        {"the north pole's parallel", {90.0, 90.0, 0.0, 1.0}, {384, 386, 0, 0}},
        {"the antimeridian, east", {0.0, 1.0, 180.0, 180.0}, {767, 767, 253, 255}},
        {"the antimeridian, west", {0.0, 1.0, -180.0, -180.0}, {0, 0, 253, 255}},
        {"around 0,0", {-0.1, 0.1, -0.1, 0.1}, {383, 384, 255, 256}},
        {"ending at 0,0 from the south-west", {-0.3515625, 0.0, -0.46875, 0.0}, {383, 383, 256, 256}},
        {"starting at 0,0 to the north-east", {0.0, 0.3515625, 0.0, 0.46875}, {384, 384, 255, 255}},
        {"the point 0,0", {0.0, 0.0, 0.0, 0.0}, {384, 384, 256, 256}},
    };
    for (const auto& c : cases) expectRectangle(cellsOfArea(c.area), c.cells, c.what);
}

// The one order of a region's cells: the run, its checks and its maps all
// take their cells from CellRectangle::cell.
TEST(CellRectangleCell, RowByRowNorthToSouthEachWestToEast) {
    // Three columns by two rows. Index 3 gives 3 % 3 = 0 and 3 / 3 = 1, the first column of the
    // second row.
    const CellRectangle cells{400, 402, 100, 101};
    const struct {
        int64_t index;
        int32_t x, y;
    } cases[] = {{0, 400, 100}, {1, 401, 100}, {2, 402, 100}, {3, 400, 101}, {5, 402, 101}};
    for (const auto& c : cases) {
        EXPECT_EQ(cells.cell(c.index).x, c.x) << c.index;
        EXPECT_EQ(cells.cell(c.index).y, c.y) << c.index;
    }
    const CellRectangle world{0, 767, 0, 511};
    // Index 767 ends the first row and 768 starts the second; 393215 is 768 * 512 - 1, the last
    // cell of the grid.
    EXPECT_EQ(world.cell(767).x, 767);
    EXPECT_EQ(world.cell(768).x, 0);
    EXPECT_EQ(world.cell(768).y, 1);
    EXPECT_EQ(world.cell(393215).x, 767);
    EXPECT_EQ(world.cell(393215).y, 511);
    // With a width of one column, each step of the index goes one row south.
    const CellRectangle column{7, 7, 9, 11};
    EXPECT_EQ(column.cell(2).x, 7);
    EXPECT_EQ(column.cell(2).y, 11);
}

TEST(CellRectangleCount, UpToTheWholeGrid) {
    // The outer parentheses are needed: the preprocessor would take the commas inside the braces
    // as separators between macro arguments.
    EXPECT_EQ((CellRectangle{400, 400, 100, 100}.count()), 1);
    EXPECT_EQ((CellRectangle{400, 401, 100, 102}.count()), 6);
    EXPECT_EQ((CellRectangle{0, 767, 0, 511}.count()), 393216);
}

// The east and south edges are taken as the near edges of the next column and row, so the last row
// asks for the edge of row 512, which is -90. For columns 400 to 402 the east edge is that of
// column 403: -180 + 403 * 0.46875 = 8.90625.
TEST(AreaOf, IsBoundedByTheOuterEdgesOfTheCornerCells) {
    const struct {
        CellRectangle cells;
        Area area;
    } cases[] = {
        {{0, 0, 0, 0}, {89.6484375, 90.0, -180.0, -179.53125}},
        {{400, 402, 100, 101}, {54.140625, 54.84375, 7.5, 8.90625}},
        {{767, 767, 511, 511}, {-90.0, -89.6484375, 179.53125, 180.0}},
        {{0, 767, 0, 511}, {-90.0, 90.0, -180.0, 180.0}},
    };
    for (const auto& c : cases) {
        const Area area = areaOf(c.cells);
        // Names the case in the same X1-X2,Y1-Y2 form that readCellRectangle accepts.
        const std::string name = std::to_string(c.cells.minX) + "-" + std::to_string(c.cells.maxX) + "," +
                                 std::to_string(c.cells.minY) + "-" + std::to_string(c.cells.maxY);
        EXPECT_EQ(area.south, c.area.south) << name;
        EXPECT_EQ(area.north, c.area.north) << name;
        EXPECT_EQ(area.west, c.area.west) << name;
        EXPECT_EQ(area.east, c.area.east) << name;
        // The same doubles as the traced edges that the planning uses.
        EXPECT_EQ(area.west, getLongitudeOfCellX(c.cells.minX, noTrace)) << name;
        EXPECT_EQ(area.south, getLatitudeOfCellY(c.cells.maxY + 1, noTrace)) << name;
    }
}

}  // namespace
