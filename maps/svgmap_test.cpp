// The SVG picture: every planned line at its VTP coordinate with its degree
// text, cells placed in grid order, the same bytes on every platform.
#include "svgmap.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "maptest.h"

namespace {

// Rendering goes through the `renderMap` helper, so these tests check a whole document, while the
// tests further down drive an `SvgMapWriter` by hand to look at its bytes between two calls.
constexpr auto renderSvgMap = &renderMap<SvgMapWriter>;

TEST(RenderSvgMap, DrawsEveryLineAtItsVtpCoordinateWithItsDegreeText) {
    const std::string svg = renderSvgMap(planCells({{1, 2}}, 5), 5);
    // Cell 1, 2 starts at -179:31:52.5 in the west, and one minute of longitude spans 8160 /
    // 28.125 = 290.13 units. The line at -179:30 lies 1.875 minutes in, 544 units, so x = 4080 +
    // 544 = 4624. The next one, at 6.875 minutes, comes to 6074.67 and is expected as 6074:
    // fractions are cut off, not rounded. Latitudes count down from the north edge, so 89:15 has
    // the smallest y.
    const struct {
        const char* line;
        // The leading ">" ties the match to the start of the text; without it a longer text such
        // as "-89:5:0.0000" would pass for "89:5:0.0000".
        const char* label;
    } expected[] = {
        {"<line x1=\"4080\" y1=\"10970\" x2=\"12240\" y2=\"10970\"/>", ">89:0:0.0000</text>"},
        {"<line x1=\"4080\" y1=\"9036\" x2=\"12240\" y2=\"9036\"/>", ">89:5:0.0000</text>"},
        {"<line x1=\"4080\" y1=\"7102\" x2=\"12240\" y2=\"7102\"/>", ">89:10:0.0000</text>"},
        {"<line x1=\"4080\" y1=\"5168\" x2=\"12240\" y2=\"5168\"/>", ">89:15:0.0000</text>"},
        {"<line x1=\"4624\" y1=\"4080\" x2=\"4624\" y2=\"12240\"/>", ">-179:30:0.0000</text>"},
        {"<line x1=\"6074\" y1=\"4080\" x2=\"6074\" y2=\"12240\"/>", ">-179:25:0.0000</text>"},
        {"<line x1=\"7525\" y1=\"4080\" x2=\"7525\" y2=\"12240\"/>", ">-179:20:0.0000</text>"},
        {"<line x1=\"8976\" y1=\"4080\" x2=\"8976\" y2=\"12240\"/>", ">-179:15:0.0000</text>"},
        {"<line x1=\"10426\" y1=\"4080\" x2=\"10426\" y2=\"12240\"/>", ">-179:10:0.0000</text>"},
        {"<line x1=\"11877\" y1=\"4080\" x2=\"11877\" y2=\"12240\"/>", ">-179:5:0.0000</text>"},
    };
    for (const auto& e : expected) {
        const std::size_t at = svg.find(e.line);
        // Must stop the test here: `substr` throws when its start is npos.
        ASSERT_NE(at, std::string::npos) << e.line;
        // The label belongs to the line: it closes the line's group.
        const std::string group = svg.substr(at, svg.find("</g>", at) - at);
        const std::string label = e.label;
        // Keeps the unsigned subtraction on the next line from wrapping round when the group is
        // shorter than the label.
        ASSERT_GE(group.size(), label.size());
        EXPECT_EQ(group.substr(group.size() - label.size()), label) << e.line;
    }
    // The loop only proves that the expected lines are present; the two counts prove that no
    // others are drawn. Here 89:20 already lies north of the cell and -179:0 east of it.
    EXPECT_EQ(countOf(svg, "<g class=\"lat\">"), 4u);
    EXPECT_EQ(countOf(svg, "<g class=\"lon\">"), 6u);
}

TEST(RenderSvgMap, IsOneDocumentWithLfLineEnds) {
    const std::string svg = renderSvgMap(planCells({{400, 100}}, 1), 1);
    // `rfind` with position 0 can match only at the very start, so this is a prefix test that does
    // not search the rest of the document.
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0),
              0u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    EXPECT_EQ(svg.find('\r'), std::string::npos);
    EXPECT_NE(svg.find("<title>latmesh grid lines: cell 400, 100</title>"), std::string::npos);
    // The edges follow from the cell's index: west is -180 + 400 * 0.46875 = 7.5 degrees, north is
    // 90 - 100 * 0.3515625 = 54.84375 degrees, which is 54:50:37.5.
    EXPECT_NE(svg.find(">step 0:1 (every 1 minute); north 54:50:37.5000, south 54:29:31.8750, west 7:30:0.0000, "
                       "east 7:58:7.5000</text>"),
              std::string::npos);
    EXPECT_NE(svg.find("width=\"992\" height=\"1152\" viewBox=\"0 0 992 1152\""), std::string::npos);
    EXPECT_EQ(countOf(svg, "<g class=\"lat\">"), 21u);
    // 7:30 to 7:58 makes 29 lines, because a line that falls exactly on the west edge counts as
    // part of the cell.
    EXPECT_EQ(countOf(svg, "<g class=\"lon\">"), 29u);
}

TEST(RenderSvgMap, PlacesCellsInGridOrderWhateverTheirOrderInTheRun) {
    const std::string svg =
        renderSvgMap(planCells({{402, 101}, {400, 100}, {401, 101}, {402, 100}, {400, 101}, {401, 100}}, 5), 5);
    // Panels are 944 pixels wide and 996 high; a cell's frame starts 104 and 96 pixels into its panel.
    const char* placements[] = {
        "id=\"cell_400_100\" transform=\"translate(128 228) scale(0.1) translate(-4080 -4080)\"",
        "id=\"cell_401_100\" transform=\"translate(1072 228) scale(0.1) translate(-4080 -4080)\"",
        "id=\"cell_402_100\" transform=\"translate(2016 228) scale(0.1) translate(-4080 -4080)\"",
        "id=\"cell_400_101\" transform=\"translate(128 1224) scale(0.1) translate(-4080 -4080)\"",
        "id=\"cell_401_101\" transform=\"translate(1072 1224) scale(0.1) translate(-4080 -4080)\"",
        "id=\"cell_402_101\" transform=\"translate(2016 1224) scale(0.1) translate(-4080 -4080)\"",
    };
    // Looks for each panel anywhere in the document, so only its place in the picture is checked,
    // not its position in the text.
    for (const char* placement : placements) EXPECT_NE(svg.find(placement), std::string::npos) << placement;
    EXPECT_NE(svg.find("width=\"2880\" height=\"2148\""), std::string::npos);
    EXPECT_NE(svg.find("<title>latmesh grid lines: cells 400-402, 100-101 (6 cells)</title>"), std::string::npos);
    // South and east are the far edges of the last row and column: 90 - 102 * 0.3515625 =
    // 54.140625 and -180 + 403 * 0.46875 = 8.90625 degrees.
    EXPECT_NE(svg.find("north 54:50:37.5000, south 54:8:26.2500, west 7:30:0.0000, east 8:54:22.5000"),
              std::string::npos);
    EXPECT_NE(svg.find(">cell 401, 101</text>"), std::string::npos);
}

// The picture's size, its viewBox (the frame every coordinate is given in) and
// the widths of its strokes, from the rectangle alone.
struct SizeCase {
    const char* name;
    // Given as minX, maxX, minY, maxY, both ends included: {0, 16, 0, 0} is 17 columns in one row.
    CellRectangle cells;
    const char* size;     // the svg element's width, height and viewBox
    const char* strokes;  // the frame's and the lines' stroke widths in the style
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// `SizeCase`; without it a failing case is printed as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SvgPictureSize : public testing::TestWithParam<SizeCase> {};

TEST_P(SvgPictureSize, NeverExceeds16384PixelsAndKeepsTheFrame) {
    const SizeCase& c = GetParam();
    StringMapSink sink;
    SvgMapWriter writer(sink, c.cells, c.cells.count(), 5);
    const std::string head = sink.bytes();
    // The text on both sides pins the whole of width, height and viewBox. Eighteen columns need 18
    // * 944 + 48 = 17040 pixels, so the factor is 17040 / 16384 = 1.04 and the height 1152 becomes
    // 1107.65, rounded to the nearest pixel, 1108.
    EXPECT_NE(head.find(std::string("version=\"1.1\" ") + c.size + " font-family="), std::string::npos) << head;
    // Stroke widths grow by the same factor but are rounded up: for seventeen rows 24 * 17088 /
    // 16384 = 25.03 gives 26.
    EXPECT_NE(head.find(c.strokes), std::string::npos) << head;
    // The panels stay where the frame puts them, whatever the size shown.
    const std::vector<CellPlan> cells = planCells({{c.cells.maxX, c.cells.maxY}}, 5);
    // The south-east corner cell lies farthest from the origin, where a coordinate wrongly scaled
    // would be off the most.
    writer.addCell(cells.front());
    const int left = 24 + (c.cells.maxX - c.cells.minX) * 944 + 104;
    const int top = 132 + (c.cells.maxY - c.cells.minY) * 996 + 96;
    EXPECT_NE(sink.bytes().find("transform=\"translate(" + std::to_string(left) + " " + std::to_string(top) +
                                ") scale(0.1) translate(-4080 -4080)\""),
              std::string::npos);
}

// A panel is 944 pixels wide and 996 high; the margins and the header add 48
// to the width and 156 to the height.
INSTANTIATE_TEST_SUITE_P(
    Cases, SvgPictureSize,
    testing::Values(
        SizeCase{"OneCell",
                 {400, 400, 100, 100},
                 "width=\"992\" height=\"1152\" viewBox=\"0 0 992 1152\"",
                 ".frame{fill:#ffffff;stroke:#222222;stroke-width:24}\n.index{font-size:560px;font-weight:bold;"
                 "fill:#ececec}\n.lat line,.lon line{stroke-width:16}\n"},
        SizeCase{"SeventeenColumnsFit",
                 {0, 16, 0, 0},
                 "width=\"16096\" height=\"1152\" viewBox=\"0 0 16096 1152\"",
                 "stroke-width:24}\n.index{font-size:560px;font-weight:bold;fill:#ececec}\n"
                 ".lat line,.lon line{stroke-width:16}\n"},
        SizeCase{"EighteenColumnsShrink",
                 {0, 17, 0, 0},
                 "width=\"16384\" height=\"1108\" viewBox=\"0 0 17040 1152\"",
                 "stroke-width:25}\n.index{font-size:560px;font-weight:bold;fill:#ececec}\n"
                 ".lat line,.lon line{stroke-width:17}\n"},
        SizeCase{"SixteenRowsFit",
                 {5, 5, 0, 15},
                 "width=\"992\" height=\"16092\" viewBox=\"0 0 992 16092\"",
                 "stroke-width:24}\n.index{font-size:560px;font-weight:bold;fill:#ececec}\n"
                 ".lat line,.lon line{stroke-width:16}\n"},
        SizeCase{"SeventeenRowsShrink",
                 {5, 5, 0, 16},
                 "width=\"951\" height=\"16384\" viewBox=\"0 0 992 17088\"",
                 "stroke-width:26}\n.index{font-size:560px;font-weight:bold;fill:#ececec}\n"
                 ".lat line,.lon line{stroke-width:17}\n"},
        SizeCase{"TwoHundredColumnsByTwoRows",
                 {400, 599, 100, 101},
                 "width=\"16384\" height=\"186\" viewBox=\"0 0 188848 2148\"",
                 "stroke-width:277}\n.index{font-size:560px;font-weight:bold;fill:#ececec}\n"
                 ".lat line,.lon line{stroke-width:185}\n"},
        SizeCase{"WholeWorld",
                 {0, 767, 0, 511},
                 "width=\"16384\" height=\"11527\" viewBox=\"0 0 725040 510108\"",
                 "stroke-width:1063}\n.index{font-size:560px;font-weight:bold;fill:#ececec}\n"
                 ".lat line,.lon line{stroke-width:709}\n"}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// The picture's size and title come from the rectangle, so they are written
// before the first cell; each cell then follows as it comes.
TEST(SvgMapWriter, WritesItsHeadFromTheRectangleBeforeAnyCell) {
    StringMapSink sink;
    SvgMapWriter writer(sink, {400, 402, 100, 101}, 6, 5);
    // A copy, not a reference, since the sink goes on growing and the checks below compare against
    // the bytes as they are now.
    const std::string head = sink.bytes();
    EXPECT_NE(head.find("width=\"2880\" height=\"2148\""), std::string::npos);
    EXPECT_NE(head.find("<title>latmesh grid lines: cells 400-402, 100-101 (6 cells)</title>"), std::string::npos);
    EXPECT_EQ(head.find("<g class=\"cell\""), std::string::npos);
    const std::vector<CellPlan> cells = planCells({{401, 101}}, 5);
    writer.addCell(cells.front());
    // The head must still be there unchanged: a sink takes bytes in order, and nothing already
    // written is revised once cells arrive.
    EXPECT_EQ(sink.bytes().rfind(head, 0), 0u);
    // Found exactly at the end of the head, so nothing is written between the two.
    EXPECT_EQ(sink.bytes().find("<g class=\"cell\" id=\"cell_401_101\" transform=\"translate(1072 1224) "),
              head.size());
    writer.finish();
    EXPECT_EQ(sink.bytes().substr(sink.bytes().size() - 12), "</g>\n</svg>\n");
}

}  // namespace
