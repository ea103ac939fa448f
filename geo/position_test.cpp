/*
 * Checks how points and coordinate texts turn into cells and angles. The first tests tie the edge
 * functions to the grid arithmetic, then probe cellAt, rowAt, columnAt and their "ending at"
 * counterparts on the edges and one double to either side. The later ones feed readCoordinate and
 * readPosition with accepted and refused texts, comparing values exactly and messages word for
 * word. The two halves meet in the round trip of cell edges through degree text, which holds only
 * if both the edges and the reading are exact.
 */
#include "position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "gridlib.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The next double towards north or east, the smallest possible step across an edge. From 0.0 it
// gives the smallest positive subnormal number.
double above(double v) { return std::nextafter(v, inf); }
double below(double v) { return std::nextafter(v, -inf); }

// Both loops run one past the last index, because index 768 or 512 stands for the far edge of the
// last column or row. The comparison is exact: a difference of one unit in the last place would
// sort a point on an edge into a different cell than the planning assumes.
TEST(CellEdges, SameAsTheGridArithmetic) {
    for (int32_t x = 0; x <= 768; ++x) ASSERT_EQ(westEdgeOfColumn(x), getLongitudeOfCellX(x, noTrace)) << x;
    for (int32_t y = 0; y <= 512; ++y) ASSERT_EQ(northEdgeOfRow(y), getLatitudeOfCellY(y, noTrace)) << y;
}

// The expected indexes stand in the order of CellIndex, column before row, while the point gives
// latitude first.
struct PointCase {
    const char* what;
    double latitude, longitude;
    int32_t x, y;
};

TEST(CellAt, EveryKindOfEdge) {
    // Cell 400, 100: west 7.5, east 7.96875, north 54.84375, south 54.4921875.
    const PointCase cases[] = {
        {"inside", 54.6, 7.7, 400, 100},
        {"north-west corner", 54.84375, 7.5, 400, 100},
        {"north edge", 54.84375, 7.7, 400, 100},
        {"west edge", 54.6, 7.5, 400, 100},
        {"east edge: the next column", 54.6, 7.96875, 401, 100},
        {"south edge: the next row", 54.4921875, 7.7, 400, 101},
        {"north-east corner", 54.84375, 7.96875, 401, 100},
        {"south-west corner", 54.4921875, 7.5, 400, 101},
        {"south-east corner", 54.4921875, 7.96875, 401, 101},
        {"a hair north of the north edge", above(54.84375), 7.7, 400, 99},
        {"a hair south of the north edge", below(54.84375), 7.7, 400, 100},
        {"a hair west of the west edge", 54.6, below(7.5), 399, 100},
        {"a hair west of the east edge", 54.6, below(7.96875), 400, 100},
        {"a hair north of the south edge", above(54.4921875), 7.7, 400, 100},
        {"north pole", 90.0, 0.0, 384, 0},
        {"north pole on the antimeridian", 90.0, -180.0, 0, 0},
        {"south pole", -90.0, 0.0, 384, 511},
        {"a hair north of the south pole", above(-90.0), 0.0, 384, 511},
        {"a hair south of the north pole", below(90.0), 0.0, 384, 0},
        {"south-east corner of the world", -90.0, 180.0, 767, 511},
        {"antimeridian, east side", 0.0, 180.0, 767, 256},
        {"antimeridian, west side", 0.0, -180.0, 0, 256},
        {"a hair west of 180", 0.0, below(180.0), 767, 256},
        {"a hair east of -180", 0.0, above(-180.0), 0, 256},
        {"0,0", 0.0, 0.0, 384, 256},
        {"negative zero", -0.0, -0.0, 384, 256},
        {"a hair south-west of 0,0", below(0.0), below(0.0), 383, 256},
        {"a hair north-east of 0,0", above(0.0), above(0.0), 384, 255},
        {"equator, west of 0", 0.0, -0.2, 383, 256},
        {"southern and western hemisphere", -47.4609375, -8.55, 365, 391},
    };
    // The cases a hair from 0,0 depend on the stepping down in columnAt and rowAt. For the
    // longitude just below 0, adding 180 rounds to exactly 180, and 180 / 0.46875 guesses column
    // 384. Only the comparison with that column's west edge, 0, brings it down to 383. In the same
    // way the latitude just above 0 is guessed as row 256 and corrected to 255.
    for (const PointCase& c : cases) {
        const CellIndex cell = cellAt(c.latitude, c.longitude);
        EXPECT_EQ(cell.x, c.x) << c.what;
        EXPECT_EQ(cell.y, c.y) << c.what;
    }
}

// The north-west corner of every cell lies in that cell, and one step of a
// double north or west of it lies in the neighbour.
TEST(CellAt, EveryCornerOfTheGrid) {
    // Neighbouring rows share an edge: rowAt gives it to the row south of it, rowEndingAt to the
    // row north of it. Strictly inside a row both functions agree.
    for (int32_t y = 0; y <= 511; ++y) {
        const double north = northEdgeOfRow(y);
        ASSERT_EQ(rowAt(north), y);
        // Row 0 is left out because a latitude above 90 breaks the precondition of rowAt.
        if (y > 0) {
            ASSERT_EQ(rowAt(above(north)), y - 1);
        }
        ASSERT_EQ(rowAt(below(north)), y);
        // The south edge of row y, written as the north edge of row y + 1; for y = 511 this is the
        // pole at -90.
        ASSERT_EQ(rowEndingAt(northEdgeOfRow(y + 1)), y);
        ASSERT_EQ(rowEndingAt(below(north)), y);
        // Row 0 has no row before it, so rowEndingAt(90) stays at 0; the next test checks that.
        if (y > 0) {
            ASSERT_EQ(rowEndingAt(north), y - 1);
        }
    }
    // The same for columns, with west in the place of north: columnAt gives a shared edge to the
    // eastern column, columnEndingAt to the western one.
    for (int32_t x = 0; x <= 767; ++x) {
        const double west = westEdgeOfColumn(x);
        ASSERT_EQ(columnAt(west), x);
        // One double west of -180 would break the precondition of columnAt.
        if (x > 0) {
            ASSERT_EQ(columnAt(below(west)), x - 1);
        }
        ASSERT_EQ(columnAt(above(west)), x);
        // For column 767 this is longitude 180, the far edge of the grid.
        ASSERT_EQ(columnEndingAt(westEdgeOfColumn(x + 1)), x);
        ASSERT_EQ(columnEndingAt(above(west)), x);
        if (x > 0) {
            ASSERT_EQ(columnEndingAt(west), x - 1);
        }
    }
}

// At -180 and 90 no earlier column or row exists, so the stepping down stops at index 0. At 180
// and -90 the guess is capped at the last index, whose near edge lies before the point, and it
// stays there.
TEST(CellAt, EndingAtTheWorldsEdges) {
    EXPECT_EQ(columnEndingAt(-180.0), 0);
    EXPECT_EQ(columnEndingAt(180.0), 767);
    EXPECT_EQ(rowEndingAt(90.0), 0);
    EXPECT_EQ(rowEndingAt(-90.0), 511);
}

struct CoordinateCase {
    const char* text;
    Axis axis;
    // Compared exactly, so a result one unit off in the last place fails.
    double value;
};

TEST(ReadCoordinate, DecimalDegreesAndDegreeText) {
    const CoordinateCase cases[] = {
        {"47.4609375", Axis::latitude, 47.4609375},
        {"-8.55", Axis::longitude, -8.55},
        {"+7.5", Axis::longitude, 7.5},
        {"90", Axis::latitude, 90.0},
        {"-180", Axis::longitude, -180.0},
        {"4.75e1", Axis::latitude, 47.5},
        {"  7.5\t", Axis::longitude, 7.5},
        {".5", Axis::latitude, 0.5},
        {"47:27:39.3750", Axis::latitude, 47.4609375},
        {"47:27:39.375", Axis::latitude, 47.4609375},
        {"47:27:39.37500000000", Axis::latitude, 47.4609375},
        {"-8:33:0", Axis::longitude, -8.55},
        {"-0:28:7.5000", Axis::longitude, -0.46875},
        {"-0:28:7.5", Axis::longitude, -0.46875},
        {"47:30", Axis::latitude, 47.5},
        {"+47:30", Axis::latitude, 47.5},
        {"047:05:09", Axis::latitude, 169509.0 / 3600.0},
        {"5:37:30", Axis::latitude, 5.625},
        {"-5:37:30.0000", Axis::longitude, -5.625},
        {"14:31:52.5", Axis::longitude, 14.53125},
        {"-10:46:52.5000", Axis::longitude, -10.78125},
        {"90:0:0", Axis::latitude, 90.0},
        {"-180:0:0.0000", Axis::longitude, -180.0},
        {"0:0:0.0000", Axis::latitude, 0.0},
        {"47:29:60", Axis::latitude, 47.5},
        {"0:0:1.", Axis::latitude, 1.0 / 3600.0},
        {"0:0:.5", Axis::latitude, 0.5 / 3600.0},
    };
    for (const CoordinateCase& c : cases) {
        double value = 0.0;
        std::string reason;
        // The reason is printed with a failure, since it tells which check refused the text.
        ASSERT_TRUE(readCoordinate(c.text, c.axis, value, reason)) << c.text << ": " << reason;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// The degree text that the program writes for any cell edge reads back as
// exactly that edge, so a designer can paste it.
TEST(ReadCoordinate, EveryEdgeInDegreeTextIsExact) {
    // Row edges are multiples of 1265.625 seconds and column edges of 1687.5 seconds, so three
    // decimals of the seconds hold each edge without loss. The single division by 3600 then gives
    // back the very double it came from.
    std::string reason;
    // Includes index 768, longitude 180, which must be accepted as the end of the range.
    for (int32_t x = 0; x <= 768; ++x) {
        const double edge = westEdgeOfColumn(x);
        double value = 0.0;
        ASSERT_TRUE(readCoordinate(getDegreeString(edge), Axis::longitude, value, reason)) << reason;
        ASSERT_EQ(value, edge) << getDegreeString(edge);
    }
    for (int32_t y = 0; y <= 512; ++y) {
        const double edge = northEdgeOfRow(y);
        double value = 0.0;
        ASSERT_TRUE(readCoordinate(getDegreeString(edge), Axis::latitude, value, reason)) << reason;
        ASSERT_EQ(value, edge) << getDegreeString(edge);
    }
}

struct RefusedCase {
    const char* text;
    Axis axis;
    // The full sentence shown to the user; changing a message in position.cpp means changing it
    // here.
    const char* reason;
};

// The message depends on the order of the checks: shape of the text, degrees, minutes, seconds,
// and last the range of the whole angle. So 90:0:0.001 passes the check of its degrees and is
// refused only as a finished angle. Degrees too long for an int32_t count as outside the range,
// while overlong minutes must be reported as above 59. In 47:30:1:2 the text is split at the first
// two colons, which leaves 1:2 as seconds that are not digits.
TEST(ReadCoordinate, RefusedTexts) {
    const RefusedCase cases[] = {
        {"", Axis::latitude, "Latitude is missing"},
        {"  ", Axis::longitude, "Longitude is missing"},
        {"x", Axis::latitude, "Latitude x is not an angle in decimal degrees or degree text D:M:S"},
        {"47.5N", Axis::latitude, "Latitude 47.5N is not an angle in decimal degrees or degree text D:M:S"},
        {"inf", Axis::longitude, "Longitude inf is not an angle in decimal degrees or degree text D:M:S"},
        {"nan", Axis::longitude, "Longitude nan is not an angle in decimal degrees or degree text D:M:S"},
        {"0x10", Axis::longitude, "Longitude 0x10 is not an angle in decimal degrees or degree text D:M:S"},
        {"1 2", Axis::longitude, "Longitude 1 2 is not an angle in decimal degrees or degree text D:M:S"},
        {"90.000001", Axis::latitude, "Latitude 90.000001 is outside -90 to 90"},
        {"-90.5", Axis::latitude, "Latitude -90.5 is outside -90 to 90"},
        {"180.5", Axis::longitude, "Longitude 180.5 is outside -180 to 180"},
        {"1e999", Axis::longitude, "Longitude 1e999 is outside -180 to 180"},
        {"90:0:0.001", Axis::latitude, "Latitude 90:0:0.001 is outside -90 to 90"},
        {"-180:0:1", Axis::longitude, "Longitude -180:0:1 is outside -180 to 180"},
        {"91:0:0", Axis::latitude, "Latitude 91:0:0 is outside -90 to 90"},
        {"99999999999:0:0", Axis::latitude, "Latitude 99999999999:0:0 is outside -90 to 90"},
        {"47:60:0", Axis::latitude, "Latitude 47:60:0 has minutes above 59"},
        {"47:99999999999:0", Axis::latitude, "Latitude 47:99999999999:0 has minutes above 59"},
        {"47:0:60.5", Axis::latitude, "Latitude 47:0:60.5 has seconds above 60"},
        {"47:0:61", Axis::latitude, "Latitude 47:0:61 has seconds above 60"},
        {"47:", Axis::latitude, "Latitude 47: is not degree text D:M:S"},
        {":30:0", Axis::latitude, "Latitude :30:0 is not degree text D:M:S"},
        {"47::15", Axis::latitude, "Latitude 47::15 is not degree text D:M:S"},
        {"47:30:", Axis::latitude, "Latitude 47:30: is not degree text D:M:S"},
        {"47:30:1:2", Axis::latitude, "Latitude 47:30:1:2 is not degree text D:M:S"},
        {"47:-5:0", Axis::latitude, "Latitude 47:-5:0 is not degree text D:M:S"},
        {"47.5:30", Axis::latitude, "Latitude 47.5:30 is not degree text D:M:S"},
        {"--47:30", Axis::latitude, "Latitude --47:30 is not degree text D:M:S"},
        {"47:30:1e1", Axis::latitude, "Latitude 47:30:1e1 is not degree text D:M:S"},
        {"47:30:1.2.3", Axis::latitude, "Latitude 47:30:1.2.3 is not degree text D:M:S"},
        {"47:30:.", Axis::latitude, "Latitude 47:30:. is not degree text D:M:S"},
    };
    for (const RefusedCase& c : cases) {
        // None of the refused texts stands for 12, so finding it again shows that a refusal leaves
        // the caller's value untouched.
        double value = 12.0;
        std::string reason;
        EXPECT_FALSE(readCoordinate(c.text, c.axis, value, reason)) << c.text;
        EXPECT_EQ(reason, c.reason) << c.text;
        EXPECT_EQ(value, 12.0) << c.text;
    }
}

// The blanks around the comma are removed by readCoordinate, part by part. The two parts may take
// different forms, such as degree text before the comma and decimal degrees after it.
TEST(ReadPosition, LatitudeThenLongitude) {
    const struct {
        const char* text;
        double latitude, longitude;
    } cases[] = {
        {"47:27:39.375,-8:33:0", 47.4609375, -8.55},
        {"54.84375,7.5", 54.84375, 7.5},
        {" -90 , 180 ", -90.0, 180.0},
        {"0,0", 0.0, 0.0},
        {"-0:28:7.5,47.5", -0.46875, 47.5},
    };
    for (const auto& c : cases) {
        Position position{};
        std::string reason;
        ASSERT_TRUE(readPosition(c.text, position, reason)) << c.text << ": " << reason;
        EXPECT_EQ(position.latitude, c.latitude) << c.text;
        EXPECT_EQ(position.longitude, c.longitude) << c.text;
    }
}

// A text without exactly one comma is refused as a whole, but with one comma an empty part is
// reported as the missing coordinate. The pair 180,90 fixes the order: the first part is held to
// the latitude range, although the two numbers would fit the other way round.
TEST(ReadPosition, RefusedTexts) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"47.5", "Not a position LAT,LON"},
        {"", "Not a position LAT,LON"},
        {"1,2,3", "Not a position LAT,LON"},
        {",8", "Latitude is missing"},
        {"47,", "Longitude is missing"},
        {"91,0", "Latitude 91 is outside -90 to 90"},
        {"0,-180.0001", "Longitude -180.0001 is outside -180 to 180"},
        {"8:33:0,47:61:0", "Longitude 47:61:0 has minutes above 59"},
        {"180,90", "Latitude 180 is outside -90 to 90"},
    };
    for (const auto& c : cases) {
        // Must come back unchanged even when only the longitude is refused. In 0,-180.0001 the
        // latitude has already been read by then, and readPosition keeps it in a local until both
        // parts are accepted.
        Position position{1.0, 2.0};
        std::string reason;
        EXPECT_FALSE(readPosition(c.text, position, reason)) << c.text;
        EXPECT_EQ(reason, c.reason) << c.text;
        EXPECT_EQ(position.latitude, 1.0) << c.text;
        EXPECT_EQ(position.longitude, 2.0) << c.text;
    }
}

}  // namespace
