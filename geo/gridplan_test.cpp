/*
 * Checks the lines that planGrid lays over a terrain cell, and the label that labelGridLine builds
 * for one line. A PlanCase carries a cell, a step and the expected result of both passes into one
 * parameterized test, which hands each pass to expectPass. The plain tests compare doubles with
 * exact equality, because a difference in the last digits decides whether a line near an edge is
 * drawn and which VTP it gets. The last test passes a real sink to show that tracing leaves the
 * compared results and standard output alone. No state is shared between tests.
 */
#include "gridplan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "gridlib.h"
#include "tracesink.h"

namespace {

// What one pass must give. Latitudes run from south to north, so their VTP values fall (12058 down
// to 4321); longitudes run from west to east, so theirs rise (4080 up to 11333).
struct PassExpectation {
    std::size_t count;
    const char* firstText;     ///< degree text of the first line
    const char* lastText;      ///< degree text of the last line
    std::vector<int32_t> vtp;  ///< every coordinate, or just the first and the last
};

struct PlanCase {
    CellIndex cell;
    // In minutes of arc: 5 becomes the step text "0:5" and 5/60 of a degree.
    int32_t step;
    PassExpectation latitudes;
    PassExpectation longitudes;
    // The lines of both passes together, such as 5 + 6 = 11.
    int32_t numPolys;
};

void expectPass(const std::vector<GridLine>& lines, const PassExpectation& expected, bool latitude) {
    // A fatal failure leaves only this function, before front() and back() could touch an empty
    // vector; the caller still goes on to its other pass.
    ASSERT_EQ(lines.size(), expected.count);
    // The text hides the drift of the value: 89.99999999999999 still reads 90:0:0.0000. Only the
    // VTP values and the exact comparisons further down can show it.
    auto text = [&](double v) { return latitude ? getLatString(v, noTrace) : getLongString(v, noTrace); };
    EXPECT_EQ(text(lines.front().value), expected.firstText);
    EXPECT_EQ(text(lines.back().value), expected.lastText);
    std::vector<int32_t> vtp;
    for (const GridLine& line : lines) vtp.push_back(line.vtp);
    // Two expected values for a longer pass stand for its ends alone, so the list is cut down to
    // match. With more than two expected values every coordinate is compared.
    if (expected.vtp.size() == 2 && lines.size() > 2) vtp = {vtp.front(), vtp.back()};
    EXPECT_EQ(vtp, expected.vtp);
    // The numbers start again at 1 in each pass.
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].number, static_cast<int32_t>(i + 1));
}

// GoogleTest finds this overload through the namespace of PlanCase, so it must stay beside the
// type; without it a failure would show the parameter as raw bytes.
void PrintTo(const PlanCase& c, std::ostream* out) {
    *out << "cell " << c.cell.x << ", " << c.cell.y << " at step " << c.step;
}

class PlanGridTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanGridTest, LinesCountsAndCoordinates) {
    const PlanCase& c = GetParam();
    const GridPlan plan = planGrid(c.cell, c.step, noTrace);
    expectPass(plan.latitudes, c.latitudes, true);
    expectPass(plan.longitudes, c.longitudes, false);
    EXPECT_EQ(plan.numPolys(), c.numPolys);
}

// VTP is 4080 at a cell's north or west edge, grows by 8160 across the cell and loses its
// fraction. Latitude 54:30 in row 100 lies 0.34375 below the north edge 54.84375: 4080 + 0.34375 /
// 0.3515625 * 8160 = 12058.67, which gives 12058.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, PlanGridTest,
    testing::Values(
        PlanCase{{400, 100},
                 5,
                 {5, "54:30:0.0000", "54:50:0.0000", {12058, 10124, 8190, 6255, 4321}},
                 {6, "7:30:0.0000", "7:55:0.0000", {4080, 5530, 6981, 8431, 9882, 11333}},
                 11},
        PlanCase{{0, 0},
                 5,
                 {5, "89:40:0.0000", "90:0:0.0000", {11816, 9882, 7948, 6014, 4080}},
                 {5, "-179:55:0.0000", "-179:35:0.0000", {5530, 6981, 8432, 9882, 11333}},
                 10},
        PlanCase{{1, 2},
                 5,
                 {4, "89:0:0.0000", "89:15:0.0000", {10970, 9036, 7102, 5168}},
                 {6, "-179:30:0.0000", "-179:5:0.0000", {4624, 6074, 7525, 8976, 10426, 11877}},
                 10},
        PlanCase{{400, 100},
                 1,
                 {21, "54:30:0.0000", "54:50:0.0000", {12058, 4321}},
                 {29, "7:30:0.0000", "7:58:0.0000", {4080, 12203}},
                 50},
        PlanCase{{7, 0},
                 1,
                 {22, "89:39:0.0000", "90:0:0.0000", {12203, 4080}},
                 {28, "-176:43:0.0000", "-176:16:0.0000", {4116, 11949}},
                 50},
        PlanCase{{767, 511},
                 1,
                 {21, "-89:59:0.0000", "-89:39:0.0000", {11853, 4116}},
                 {28, "179:32:0.0000", "179:59:0.0000", {4116, 11949}},
                 49},
        PlanCase{{383, 255},
                 5,
                 {5, "0:0:0.0000", "0:20:0.0000", {12240, 10305, 8371, 6437, 4503}},
                 {6, "-0:25:0.0000", "-0:0:0.0000", {4986, 6437, 7887, 9338, 10789, 12239}},
                 11},
        // A latitude line exactly on the north edge is drawn: the last of four, at VTP 4080.
        PlanCase{{0, 384},
                 7,
                 {4, "-45:21:0.0000", "-45:0:0.0000", {12203, 9495, 6787, 4080}},
                 {4, "-179:53:0.0000", "-179:32:0.0000", {6110, 8141, 10172, 12203}},
                 8},
        // At step 2 the first line rounds up to the next even minute: 54:8:26 gives 54:10.
        PlanCase{{400, 101},
                 2,
                 {10, "54:10:0.0000", "54:28:0.0000", {11635, 4672}},
                 {15, "7:30:0.0000", "7:58:0.0000", {4080, 12203}},
                 25}),
    [](const testing::TestParamInfo<PlanCase>& info) {
        const PlanCase& c = info.param;
        // Test names must be unique within the suite. The step belongs in the name because cell
        // 400, 100 occurs with steps 5 and 1.
        return "Cell" + std::to_string(c.cell.x) + "_" + std::to_string(c.cell.y) + "Step" + std::to_string(c.step);
    });

TEST(PlanGrid, EdgesStepAndFirstValues) {
    const GridPlan plan = planGrid({1, 2}, 5, noTrace);
    // The cell sizes 0.46875 and 0.3515625 are exact in binary, so the edges are too: -180 + 1 *
    // 0.46875 and 90 - 2 * 0.3515625.
    EXPECT_EQ(plan.west, -179.53125);
    EXPECT_EQ(plan.east, -179.0625);
    EXPECT_EQ(plan.north, 89.296875);
    EXPECT_EQ(plan.south, 88.9453125);
    EXPECT_EQ(plan.stepText, "0:5");
    EXPECT_EQ(plan.stepDegrees, 0.08333333333333333);
    // The south edge is 88:56:43.125, and the next multiple of 5 minutes to the north is 89:0.
    // Likewise the west edge -179:31:52.5 leads to -179:30.
    EXPECT_EQ(plan.firstLatitude, 89.0);
    EXPECT_EQ(plan.firstLongitude, -179.5);
    EXPECT_EQ(planGrid({0, 0}, 1, noTrace).stepDegrees, 0.016666666666666666);
}

// The drift of the repeated additions decides the lines on the north and east edges.
TEST(PlanGrid, AccumulatedValuesDecideEdgeLines) {
    EXPECT_EQ(planGrid({0, 0}, 5, noTrace).latitudes.back().value, 89.99999999999999);
    const GridPlan cell7 = planGrid({7, 0}, 1, noTrace);
    // The next longitude would lie just past the east edge -176.25, so the pass ends at -176:16
    // with 28 lines.
    EXPECT_EQ(cell7.longitudes.back().value + cell7.stepDegrees, -176.24999999999963);
    const GridPlan cell767 = planGrid({767, 511}, 1, noTrace);
    EXPECT_EQ(cell767.longitudes.back().value + cell767.stepDegrees, 180.00000000000037);
    // Just short of the east edge 0, so this line is drawn, at VTP 12239 and not 12240.
    EXPECT_EQ(planGrid({383, 255}, 5, noTrace).longitudes.back().value, -8.326672684688674e-17);
    // At exactly 7.75 the coordinate would be 4080 + 0.25 / 0.46875 * 8160 = 8432; the drift below
    // it makes 8431.
    EXPECT_EQ(planGrid({400, 100}, 5, noTrace).longitudes[3].value, 7.749999999999999);
    EXPECT_EQ(planGrid({0, 0}, 5, noTrace).longitudes[2].value, -179.74999999999997);  // its third line, at 8432
}

TEST(PlanGrid, LargeStepCanLeaveACellWithoutLines) {
    // Row 10 spans 86.1328125 to 86.484375 and holds no whole degree, and no line is planned on
    // the west edge -180. Both passes are empty, so their front() and back() must not be used.
    const GridPlan plan = planGrid({0, 10}, 60, noTrace);
    EXPECT_EQ(plan.numPolys(), 0);
}

}  // namespace

namespace {

// One label for the scenery comment, the maps and the console, each adding its detail.
TEST(LabelGridLine, NamesTheLineThenAddsWhatItsFormAsks) {
    const GridLine latitude{3, 54.666666666666664, 7102};
    // A value a hair below zero, like the last longitude of cell 383, 255. Its degree text keeps
    // the minus sign.
    const GridLine longitude{6, -8.3e-17, 12239};
    const struct {
        LineKind kind;
        const GridLine& line;
        const char* text;
        LabelDetail detail;
        const char* label;
    } cases[] = {
        {LineKind::latitude, latitude, "54:40:0.0000", LabelDetail::none, "3) Latitude : 54:40:0.0000"},
        {LineKind::latitude, latitude, "54:40:0.0000", LabelDetail::vtp, "3) Latitude : 54:40:0.0000 - VTP : 7102"},
        {LineKind::latitude, latitude, "54:40:0.0000", LabelDetail::decimalAndVtp,
         "3) Latitude : 54:40:0.0000, 54.667 - VTP : 7102"},
        {LineKind::longitude, longitude, "-0:0:0.0000", LabelDetail::none, "6) Longitude : -0:0:0.0000"},
        {LineKind::longitude, longitude, "-0:0:0.0000", LabelDetail::vtp, "6) Longitude : -0:0:0.0000 - VTP : 12239"},
        // The decimal value is "%3.3f": at least three wide, and no minus sign on a value that prints as zero.
        {LineKind::longitude, longitude, "-0:0:0.0000", LabelDetail::decimalAndVtp,
         "6) Longitude : -0:0:0.0000, 0.000 - VTP : 12239"},
    };
    for (const auto& c : cases) EXPECT_EQ(labelGridLine(c.kind, c.line, c.text, c.detail), c.label) << c.label;
}

// The arithmetic of a cell's edges, its step and its first lines is traced
// from level 2, in the order planned, into the caller's sink alone; the plan
// is the same traced or not.
TEST(PlanGrid, TracesItsArithmeticIntoTheCallersSink) {
    // The east and south edges are traced as the west edge of column 401 and the north edge of row
    // 101.
    const std::string atLevel2 =
        "Coord: 7.50000000 - CellX: 400\n"
        "Coord: 7.96875000 - CellX: 401\n"
        "Coord: 54.84375000 - CellY: 100\n"
        "Coord: 54.49218750 - CellY: 101\n"
        "[getDoubleFromString] 0:5 -> 0.08333333\n"
        "[getDoubleFromString] 54:30:0.0000 -> 54.50000000\n"
        "[getDoubleFromString] 7:30:0.0000 -> 7.50000000\n";
    const GridPlan untraced = planGrid({400, 100}, 5, noTrace);
    // Level 1 is the last silent one; level 3 shows that a higher level adds nothing.
    for (const int level : {0, 1, 2, 3}) {
        SCOPED_TRACE(level);
        // A new sink for each level, so that the text of one round does not run into the next.
        StringTraceSink traces;
        testing::internal::CaptureStdout();
        const GridPlan plan = planGrid({400, 100}, 5, Trace(level, traces));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(traces.text(), level >= 2 ? atLevel2 : "");
        EXPECT_EQ(plan.latitudes.size(), untraced.latitudes.size());
        EXPECT_EQ(plan.longitudes.size(), untraced.longitudes.size());
        EXPECT_EQ(plan.firstLatitude, untraced.firstLatitude);
    }
}

}  // namespace
