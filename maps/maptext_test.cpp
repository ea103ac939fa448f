// Texts shared by the picture and the overlay: escaping and the run's summary.
#include "maptext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maptest.h"

namespace {

// The last case shows that text which already looks like an entity gets no special treatment: its
// & is escaped like any other.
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
    for (const auto& c : cases) EXPECT_EQ(escapeXml(c.text), c.escaped) << c.text;
}

TEST(AreaOfCells, SpansTheCellsInAnyOrder) {
    // Four cells, unsorted, with two places of their rectangle left empty. The count below is
    // still 6, because it is that of the rectangle, 3 columns by 2 rows.
    const CellRectangle range = spanOf(planCells({{401, 101}, {400, 100}, {402, 100}, {400, 101}}, 5));
    const Area area = areaOf(range);
    EXPECT_EQ(range.minX, 400);
    EXPECT_EQ(range.maxX, 402);
    EXPECT_EQ(range.minY, 100);
    EXPECT_EQ(range.maxY, 101);
    // Exact comparison works because a cell's sides, 0.46875 and 0.3515625 degree, are exact in
    // binary. The east edge is that of column 402: -180 + 403 * 0.46875 = 8.90625.
    EXPECT_EQ(area.west, 7.5);
    EXPECT_EQ(area.east, 8.90625);
    EXPECT_EQ(area.north, 54.84375);
    EXPECT_EQ(area.south, 54.140625);
    EXPECT_EQ(range.count(), 6);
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
    };
    // Only the cells' indices reach the text, so the step of 5 has no effect here.
    for (const auto& c : cases) EXPECT_EQ(describeCellRange(spanOf(planCells(c.cells, 5))), c.text);
}

TEST(DescribeStep, SaysMinuteOrMinutes) {
    EXPECT_EQ(describeStep(1), "step 0:1 (every 1 minute)");
    EXPECT_EQ(describeStep(5), "step 0:5 (every 5 minutes)");
}

TEST(DescribeEdges, GivesDegreeTextsWithoutTraces) {
    // The capture ends before the first expectation, because a failing one prints to the same
    // stream.
    testing::internal::CaptureStdout();
    const std::string text = describeEdges(54.84375, 54.4921875, 7.5, 7.96875);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text, "north 54:50:37.5000, south 54:29:31.8750, west 7:30:0.0000, east 7:58:7.5000");
    EXPECT_EQ(printed, "");
}

}  // namespace
