// Texts shared by the maps: escaping, coordinates, labels and the run's summary.
#include "maptext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maptest.h"

namespace {

// These tables pin the exact texts that the map writers share, so a changed expectation here
// changes the maps as well. Most cases go straight to one function of maptext.h. The range tests
// first plan cells and reduce them to a rectangle with spanOf(), which reads only the cell
// indices, so the step of 5 does not affect their results. Degree values are chosen at rounding,
// sign and padding limits.
TEST(EscapeXml, ReplacesTheFiveMarkupCharacters) {
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"", ""},
        {"54:30:0.0000", "54:30:0.0000"},
        {"a&b", "a&amp;b"},
        {"<g>", "&lt;g&gt;"},
        {"\"x\" 'y'", "&quot;x&quot; &apos;y&apos;"},
        {"&amp;", "&amp;amp;"},
    };
    // The last case shows that existing entities are not recognised: escaping a text twice changes
    // it again, so it must be done once.
    for (const auto& c : cases) EXPECT_EQ(escapeXml(c.text), c.escaped) << c.text;
}

TEST(AreaOfCells, SpansTheCellsInAnyOrder) {
    // The first cell is neither the westernmost nor the northernmost, so the span has to grow from
    // it in both directions of x and towards smaller y.
    const CellRectangle range = spanOf(planCells({{401, 101}, {400, 100}, {402, 100}, {400, 101}}, 5));
    const Area area = areaOf(range);
    EXPECT_EQ(range.minX, 400);
    EXPECT_EQ(range.maxX, 402);
    EXPECT_EQ(range.minY, 100);
    EXPECT_EQ(range.maxY, 101);
    // Exact comparison works because cell sizes are whole fractions in binary: 7.5 + 3 * 0.46875
    // is exactly 8.90625.
    EXPECT_EQ(area.west, 7.5);
    EXPECT_EQ(area.east, 8.90625);
    EXPECT_EQ(area.north, 54.84375);
    EXPECT_EQ(area.south, 54.140625);
    // Six is what the rectangle of 3 by 2 holds, though only four cells were given.
    EXPECT_EQ(range.count(), 6);
}

TEST(FormatCoordinate, RoundsToSevenDecimalsWithoutTrailingZeros) {
    const struct {
        double degrees;
        const char* text;
    } cases[] = {
        {7.5, "7.5"},
        {89.296875, "89.296875"},
        {-179.0 - 25.0 / 60.0, "-179.4166667"},
        {-179.47265625, "-179.4726563"},  // an exact half: away from zero
        {180.0, "180"},
        {-90.0, "-90"},
        {0.0, "0"},
        {-8.3e-17, "0"},  // no "-0"
        {-0.00000004, "0"},
        {1e-7, "0.0000001"},
        {0.03125, "0.03125"},
    };
    // Zeros are trimmed only behind the point: "180.0000000" becomes "180." and then "180",
    // keeping its own zero.
    for (const auto& c : cases) EXPECT_EQ(formatCoordinate(c.degrees), c.text) << c.text;
}

TEST(LabelDegrees, GivesDegreesMinutesAndHemisphere) {
    const struct {
        LineKind kind;
        double degrees;
        const char* label;
    } cases[] = {
        {LineKind::latitude, 54.5, "54°30′N"},
        {LineKind::longitude, 7.0 + 35.0 / 60.0, "7°35′E"},
        {LineKind::longitude, 7.0 + 5.0 / 60.0, "7°05′E"},
        {LineKind::latitude, -33.5, "33°30′S"},
        {LineKind::longitude, -179.0 - 25.0 / 60.0, "179°25′W"},
        {LineKind::longitude, -0.5, "0°30′W"},
        {LineKind::latitude, 89.0, "89°00′N"},
        {LineKind::latitude, 90.0, "90°00′N"},
        {LineKind::latitude, -90.0, "90°00′S"},
        // No hemisphere on the equator, the prime meridian and the antimeridian.
        {LineKind::latitude, 0.0, "0°00′"},
        {LineKind::longitude, -8.3e-17, "0°00′"},
        {LineKind::longitude, 180.0, "180°00′"},
        {LineKind::longitude, -180.0, "180°00′"},
        // Seconds only where the degree text has them, without trailing zeros.
        {LineKind::latitude, 47.4609375, "47°27′39.375″N"},
        {LineKind::latitude, 47.0 + 27.0 / 60.0 + 9.5 / 3600.0, "47°27′09.5″N"},
        {LineKind::longitude, -0.46875, "0°28′07.5″W"},
        {LineKind::longitude, 12.0 + 5.0 / 3600.0, "12°00′05″E"},
    };
    // The sign is read from the degree text, not from the whole degrees, so -0.46875,
    // "-0:28:7.5000", still gets its W. Its seconds "7.5" are padded to "07.5" by the digits
    // before the point.
    for (const auto& c : cases) EXPECT_EQ(labelDegrees(c.kind, c.degrees), c.label) << c.label;
}

TEST(DescribeCellRange, NamesOneCellOrTheSpans) {
    const struct {
        std::vector<CellIndex> cells;
        const char* text;
    } cases[] = {
        {{{400, 100}}, "cell 400, 100"},
        {{{400, 100}, {401, 100}, {402, 100}, {400, 101}, {401, 101}, {402, 101}}, "cells 400-402, 100-101 (6 cells)"},
        {{{7, 0}, {7, 1}}, "cells 7, 0-1 (2 cells)"},
        {{{767, 511}, {766, 511}}, "cells 766-767, 511 (2 cells)"},
        // An area's cover: the cells drawn, not all that their rectangle holds.
        {{{400, 99}, {400, 100}, {401, 100}}, "cells 400-401, 99-100 (3 cells)"},
    };
    // The count is passed beside the rectangle because they can differ: the last case draws 3
    // cells in a rectangle of 4.
    for (const auto& c : cases)
        EXPECT_EQ(describeCellRange(spanOf(planCells(c.cells, 5)), static_cast<int64_t>(c.cells.size())), c.text);
}

TEST(DescribeStep, SaysMinuteOrMinutes) {
    EXPECT_EQ(describeStep(1), "step 0:1 (every 1 minute)");
    EXPECT_EQ(describeStep(5), "step 0:5 (every 5 minutes)");
}

TEST(DescribeEdges, GivesDegreeTextsWithoutTraces) {
    testing::internal::CaptureStdout();
    const std::string text = describeEdges(54.84375, 54.4921875, 7.5, 7.96875);
    // The capture ends before the checks, so that a failure message still reaches the console.
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text, "north 54:50:37.5000, south 54:29:31.8750, west 7:30:0.0000, east 7:58:7.5000");
    EXPECT_EQ(printed, "");
}

}  // namespace
