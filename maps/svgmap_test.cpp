// The SVG picture: every planned line at its VTP coordinate with its degree
// text, cells placed in grid order, the same bytes on every platform.
#include "svgmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maptest.h"

namespace {

constexpr auto renderSvgMap = &renderMap<SvgMapWriter>;

TEST(RenderSvgMap, DrawsEveryLineAtItsVtpCoordinateWithItsDegreeText) {
    const std::string svg = renderSvgMap(planCells({{1, 2}}, 5), 5);
    const struct {
        const char* line;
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
        ASSERT_NE(at, std::string::npos) << e.line;
        // The label belongs to the line: it closes the line's group.
        const std::string group = svg.substr(at, svg.find("</g>", at) - at);
        const std::string label = e.label;
        ASSERT_GE(group.size(), label.size());
        EXPECT_EQ(group.substr(group.size() - label.size()), label) << e.line;
    }
    EXPECT_EQ(countOf(svg, "<g class=\"lat\">"), 4u);
    EXPECT_EQ(countOf(svg, "<g class=\"lon\">"), 6u);
}

TEST(RenderSvgMap, IsOneDocumentWithLfLineEnds) {
    const std::string svg = renderSvgMap(planCells({{400, 100}}, 1), 1);
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0),
              0u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    EXPECT_EQ(svg.find('\r'), std::string::npos);
    EXPECT_NE(svg.find("<title>latmesh grid lines: cell 400, 100</title>"), std::string::npos);
    EXPECT_NE(svg.find(">step 0:1 (every 1 minute); north 54:50:37.5000, south 54:29:31.8750, west 7:30:0.0000, "
                       "east 7:58:7.5000</text>"),
              std::string::npos);
    EXPECT_NE(svg.find("width=\"992\" height=\"1152\" viewBox=\"0 0 992 1152\""), std::string::npos);
    EXPECT_EQ(countOf(svg, "<g class=\"lat\">"), 21u);
    EXPECT_EQ(countOf(svg, "<g class=\"lon\">"), 29u);
}

TEST(RenderSvgMap, PlacesCellsInGridOrderWhateverTheirOrderInTheRun) {
    const std::string svg = renderSvgMap(planCells({{402, 101}, {400, 100}, {401, 101}, {402, 100}, {400, 101},
                                                    {401, 100}}, 5), 5);
    // Panels are 944 pixels wide and 996 high; a cell's frame starts 104 and 96 pixels into its panel.
    const char* placements[] = {
        "id=\"cell_400_100\" transform=\"translate(128 228) scale(0.1) translate(-4080 -4080)\"",
        "id=\"cell_401_100\" transform=\"translate(1072 228) scale(0.1) translate(-4080 -4080)\"",
        "id=\"cell_402_100\" transform=\"translate(2016 228) scale(0.1) translate(-4080 -4080)\"",
        "id=\"cell_400_101\" transform=\"translate(128 1224) scale(0.1) translate(-4080 -4080)\"",
        "id=\"cell_401_101\" transform=\"translate(1072 1224) scale(0.1) translate(-4080 -4080)\"",
        "id=\"cell_402_101\" transform=\"translate(2016 1224) scale(0.1) translate(-4080 -4080)\"",
    };
    for (const char* placement : placements) EXPECT_NE(svg.find(placement), std::string::npos) << placement;
    EXPECT_NE(svg.find("width=\"2880\" height=\"2148\""), std::string::npos);
    EXPECT_NE(svg.find("<title>latmesh grid lines: cells 400-402, 100-101 (6 cells)</title>"), std::string::npos);
    EXPECT_NE(svg.find("north 54:50:37.5000, south 54:8:26.2500, west 7:30:0.0000, east 8:54:22.5000"),
              std::string::npos);
    EXPECT_NE(svg.find(">cell 401, 101</text>"), std::string::npos);
}

TEST(RenderSvgMap, PrintsNothing) {
    const std::vector<CellPlan> cells = planCells({{383, 255}}, 5);
    std::string printed;
    const std::string svg = renderMapPrinting<SvgMapWriter>(cells, 5, printed);
    EXPECT_EQ(printed, "");
    // The line at longitude 0 lies a hair west of it: its text keeps the sign, as the scenery comments do.
    EXPECT_NE(svg.find("<line x1=\"12239\" y1=\"4080\" x2=\"12239\" y2=\"12240\"/><text x=\"12239\" y=\"4020\" "
                       "dy=\"0.35em\" transform=\"rotate(-90 12239 4020)\">-0:0:0.0000</text>"),
              std::string::npos);
}

// The picture's size and title come from the rectangle, so they are written
// before the first cell; each cell then follows as it comes.
TEST(SvgMapWriter, WritesItsHeadFromTheRectangleBeforeAnyCell) {
    StringMapSink sink;
    SvgMapWriter writer(sink, {400, 402, 100, 101}, 5);
    const std::string head = sink.bytes();
    EXPECT_NE(head.find("width=\"2880\" height=\"2148\""), std::string::npos);
    EXPECT_NE(head.find("<title>latmesh grid lines: cells 400-402, 100-101 (6 cells)</title>"), std::string::npos);
    EXPECT_EQ(head.find("<g class=\"cell\""), std::string::npos);
    const std::vector<CellPlan> cells = planCells({{401, 101}}, 5);
    writer.addCell(cells.front());
    EXPECT_EQ(sink.bytes().rfind(head, 0), 0u);
    EXPECT_EQ(sink.bytes().find("<g class=\"cell\" id=\"cell_401_101\" transform=\"translate(1072 1224) "),
              head.size());
    writer.finish();
    EXPECT_EQ(sink.bytes().substr(sink.bytes().size() - 12), "</g>\n</svg>\n");
}

}  // namespace
