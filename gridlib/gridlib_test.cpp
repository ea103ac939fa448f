/*
 * Checks the grid arithmetic with tables of cases: cell edges, degree text in both directions,
 * snapping to the minute grid, and the assertions that guard them. Most tests walk a table and run
 * the call through `tracedAt`, once below the level at which it traces and once at that level, so
 * that result and trace text are checked together. Numeric results are compared by `sameBits`,
 * because the order and kind of the floating-point steps are part of what is pinned. SCOPED_TRACE
 * names the table row in a failure message.
 */
#include "gridlib.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "numtext.h"
#include "tracesink.h"

namespace {

// Exact comparison of doubles, telling 0.0 from -0.0.
::testing::AssertionResult sameBits(double expected, double actual) {
    // Plain == would take 0.0 and -0.0 as equal, and GoogleTest's EXPECT_DOUBLE_EQ would let a
    // difference in the last bits pass.
    if (std::bit_cast<uint64_t>(expected) == std::bit_cast<uint64_t>(actual)) return ::testing::AssertionSuccess();
    // Twenty decimals make a last-bit difference visible: doubles near 47 lie about 7e-15 apart.
    return ::testing::AssertionFailure() << "expected " << formatFixed(expected, 20) << ", got "
                                         << formatFixed(actual, 20);
}

// Runs `call` with a Trace of `level` and returns what it traced; the call
// itself prints nothing on standard output.
std::string tracedAt(int level, const std::function<void(Trace)>& call) {
    // A new sink for each call keeps the traces of an earlier call out of the result.
    StringTraceSink traces;
    ::testing::internal::CaptureStdout();
    call(Trace(level, traces));
    // EXPECT and not ASSERT, because GoogleTest's fatal checks return without a value and so need
    // a void function.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    return traces.text();
}

// The text of a failed gridlib assertion as a death-test pattern. GoogleTest
// has POSIX regular expressions on Linux and a simple subset on Windows.
std::string assertionPattern(const std::string& expression) {
    // Characters special to a regular expression get a backslash, so "CellX < 769.0" is looked for
    // as "CellX < 769\.0" and its point matches nothing but a point.
    std::string escaped;
    for (char c : expression) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
#if GTEST_USES_SIMPLE_RE
    // The simple subset has no bracket classes, while \d is not part of POSIX syntax, so each
    // engine gets its own spelling of a digit.
    const char* digit = "\\d";
#else
    const char* digit = "[0-9]";
#endif
    // One digit is enough: the pattern may match anywhere in the message, so further digits of the
    // line number do not matter. The comma after the expression keeps "result >= 0" from matching
    // "result >= 0.0".
    return "Assertion failed: " + escaped + ", module gridlib, line " + digit;
}

struct CellEdgeCase {
    // Used twice, as a column for the longitude and as a row for the latitude.
    int32_t index;
    double longitude;
    const char* longitudeTrace;
    std::optional<double> latitude;  // none: the row index fails its assertion
    const char* latitudeTrace;
};

// Index 256 gives 256 * 15 / 32 - 180 = -60 as a column and 90 - 256 * 45 / 128 = 0 as a row.
// Columns may go to 768 and rows to 512, the far edges of the last cells, so the two largest
// indexes have no latitude. Index -1 is accepted on both axes, since the assertions bound the
// index from above.
const CellEdgeCase kCellEdges[] = {
    {0, -180.0, "-180.00000000", 90.0, "90.00000000"},   {1, -179.53125, "-179.53125000", 89.6484375, "89.64843750"},
    {256, -60.0, "-60.00000000", 0.0, "0.00000000"},     {384, 0.0, "0.00000000", -45.0, "-45.00000000"},
    {512, 60.0, "60.00000000", -90.0, "-90.00000000"},   {767, 179.53125, "179.53125000", std::nullopt, nullptr},
    {768, 180.0, "180.00000000", std::nullopt, nullptr}, {-1, -180.46875, "-180.46875000", 90.3515625, "90.35156250"},
};

TEST(CellEdges, LongitudeAndLatitudeOfIndex) {
    for (const CellEdgeCase& c : kCellEdges) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ("", tracedAt(1, [&](Trace trace) { getLongitudeOfCellX(c.index, trace); }));
        double longitude = 0.0;
        EXPECT_EQ("Coord: " + std::string(c.longitudeTrace) + " - CellX: " + std::to_string(c.index) + "\n",
                  tracedAt(2, [&](Trace trace) { longitude = getLongitudeOfCellX(c.index, trace); }));
        // The factors 15/32 and 45/128 are exact in binary, so these edges carry no rounding and
        // can be compared bit for bit.
        EXPECT_TRUE(sameBits(c.longitude, longitude));
        if (c.latitude) {
            double latitude = 0.0;
            EXPECT_EQ("Coord: " + std::string(c.latitudeTrace) + " - CellY: " + std::to_string(c.index) + "\n",
                      tracedAt(2, [&](Trace trace) { latitude = getLatitudeOfCellY(c.index, trace); }));
            EXPECT_TRUE(sameBits(*c.latitude, latitude));
        }
    }
}

struct DegreeTextCase {
    double angle;
    const char* text;
};

// 47.4609375 leaves 0.4609375 * 60 = 27.65625 minutes, and 0.65625 * 60 = 39.375 seconds. The
// nudge of 1e-08 minutes adds 6e-07 seconds, which four decimals normally hide. It decides the
// last two rows: -1.37e-08 comes to about 0.00004992 seconds and shows 0.0000, -1.38e-08 to about
// 0.00005028 and shows 0.0001.
const DegreeTextCase kDegreeTexts[] = {
    {47.4609375, "47:27:39.3750"},
    {-47.4609375, "-47:27:39.3750"},
    {47.5, "47:30:0.0000"},
    {-0.5, "-0:30:0.0000"},
    {-0.46875, "-0:28:7.5000"},
    {89.0, "89:0:0.0000"},
    {0.0, "0:0:0.0000"},
    {-0.0, "0:0:0.0000"},
    {-180.0, "-180:0:0.0000"},
    {88.9453125, "88:56:43.1250"},
    // The minute nudge: just below a whole minute counts as it, a little further shows 60 seconds.
    {47.49999999999, "47:30:0.0000"},
    {47.49999999, "47:29:60.0000"},
    // Carry of 60 minutes into the degrees.
    {47.99999999999, "48:0:0.0000"},
    {-47.99999999999, "-48:0:0.0000"},
    {-0.99999999999, "-1:0:0.0000"},
    // Tiny negatives keep their sign while the seconds show zero.
    {-1e-12, "-0:0:0.0000"},
    {-1.37e-08, "-0:0:0.0000"},
    {-1.38e-08, "-0:0:0.0001"},
};

TEST(DegreeText, FromDecimalDegrees) {
    for (const DegreeTextCase& c : kDegreeTexts) {
        SCOPED_TRACE(c.text);
        // getDegreeString takes no Trace; the wrapper is here for its check that nothing reaches
        // standard output.
        EXPECT_EQ("", tracedAt(3, [&](Trace) { EXPECT_EQ(c.text, getDegreeString(c.angle)); }));
    }
}

struct AxisTextCase {
    bool latitude;
    double angle;
    const char* text;
};

// The limits 90 and 180 themselves must be accepted with either sign; the next double beyond each
// is refused in the assertion table below.
const AxisTextCase kAxisTexts[] = {
    {true, 90.0, "90:0:0.0000"},    {true, -90.0, "-90:0:0.0000"},    {true, 47.4609375, "47:27:39.3750"},
    {false, 180.0, "180:0:0.0000"}, {false, -180.0, "-180:0:0.0000"}, {false, -0.46875, "-0:28:7.5000"},
};

TEST(DegreeText, LatitudeAndLongitudeTraceAtLevelThree) {
    for (const AxisTextCase& c : kAxisTexts) {
        SCOPED_TRACE(c.text);
        const auto call = [&](Trace trace) {
            EXPECT_EQ(c.text, c.latitude ? getLatString(c.angle, trace) : getLongString(c.angle, trace));
        };
        // Level 2 already traces cell edges and text readings, but the degree texts must wait for
        // level 3.
        EXPECT_EQ("", tracedAt(2, call));
        EXPECT_EQ(std::string(c.latitude ? "Lat-String: " : "Long-String: ") + c.text + "\n", tracedAt(3, call));
    }
}

struct ReadingCase {
    const char* text;
    int degrees;
    int minutes;
    double seconds;
};

// Without a separator all three readers start at the front, so "47" gives 47 three times. A ':' in
// first place does not separate: ":30:15" is read from its start and gives zeros, and in "47::15"
// the rest ":15" has neither minutes nor a second separator. The degrees of "-0:28:7.5000" are a
// plain 0; the sign is lost in the integer.
const ReadingCase kReadings[] = {
    {"47:27:39.3750", 47, 27, 39.375},
    {"-0:28:7.5000", 0, 28, 7.5},
    {"-47:25:0.0000", -47, 25, 0.0},
    {"0:5", 0, 5, 0.0},
    {"47:30", 47, 30, 0.0},
    {"47::15", 47, 0, 0.0},
    {":30:15", 0, 0, 0.0},
    {"47", 47, 47, 47.0},
    {"0:60:60.0000", 0, 60, 60.0},
    {" 47: 27:\t3.9375e1", 47, 27, 39.375},
    {"+1:+2:+3", 1, 2, 3.0},
    {"1:2:3:4", 1, 2, 3.0},
};

TEST(DegreeText, ReadsDegreesMinutesSeconds) {
    for (const ReadingCase& c : kReadings) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.degrees, getDegrees(c.text));
        EXPECT_EQ(c.minutes, getMinutes(c.text));
        EXPECT_TRUE(sameBits(c.seconds, getSeconds(c.text)));
    }
}

// Every text the readers accept passes the range check; the ones their
// assertions refuse do not.
TEST(DegreeText, RangeCheckMatchesTheReadersAssertions) {
    for (const ReadingCase& c : kReadings) EXPECT_TRUE(isDegreeTextInRange(c.text)) << c.text;
    // In "-5" and "75" it is the minutes that fail, as the whole text counts as minutes when there
    // is no separator. "1:2:1e3" fails because the exponent is read, giving 1000 seconds.
    for (const char* text : {"-5", "75", "0:-1", "0:61", "0:0:-0.5", "0:0:60.5", "1:2:1e3"})
        EXPECT_FALSE(isDegreeTextInRange(text)) << text;
    // The check answers false for null, where the readers themselves stop with an assertion.
    EXPECT_FALSE(isDegreeTextInRange(nullptr));
}

struct DecimalDegreesCase {
    const char* text;
    double value;
    const char* trace;  // the result as the trace prints it
};

// "47" counts as degrees, minutes and seconds at once: 47 + 47/60 + 47/3600 = 47.79638889.
// "-0:25:0.0000" is negative although its degrees read as 0, because the sign comes from the first
// character.
const DecimalDegreesCase kDecimalDegrees[] = {
    {"0:5", 0.08333333333333333, "0.08333333"},
    {"0:1", 0.016666666666666666, "0.01666667"},
    {"-0:25:0.0000", -0.4166666666666667, "-0.41666667"},
    {"-47:27:39.3750", -47.4609375, "-47.46093750"},
    {"47:27:39.3750", 47.4609375, "47.46093750"},
    {"47", 47.796388888888885, "47.79638889"},
    {"-0:30:0.0000", -0.5, "-0.50000000"},
    {"0:0:0.0000", 0.0, "0.00000000"},
    // Minutes are multiplied by 1/60; dividing by 60 gives a different last bit for these.
    {"0:23", 0.3833333333333333, "0.38333333"},
    {"0:31", 0.5166666666666666, "0.51666667"},
    {"0:46", 0.7666666666666666, "0.76666667"},
};

TEST(DegreeText, ToDecimalDegreesWithTrace) {
    for (const DecimalDegreesCase& c : kDecimalDegrees) {
        SCOPED_TRACE(c.text);
        double value = 0.0;
        EXPECT_EQ("", tracedAt(1, [&](Trace trace) { value = getDoubleFromString(c.text, trace); }));
        EXPECT_TRUE(sameBits(c.value, value));
        EXPECT_EQ("[getDoubleFromString] " + std::string(c.text) + " -> " + c.trace + "\n",
                  tracedAt(2, [&](Trace trace) { value = getDoubleFromString(c.text, trace); }));
        // Checked again after the traced call, so that tracing cannot change the result.
        EXPECT_TRUE(sameBits(c.value, value));
    }
}

struct GridCase {
    double value;
    int32_t minuteDist;
    const char* valueText;
    // The text that getNextGridValue reads back at its end, and also the degree text of the value
    // it returns.
    const char* resultText;
    const char* resultTrace;
    double result;
};

// 47:27:39.3750 at step 5: the seconds raise 27 minutes to 28, which round up to 30. The negative
// value goes the same way to 30 and then back one step, giving -47:25. With the largest step, 28
// minutes round up to 2147483647, which is 35791394 degrees and 7 minutes on top of the 47; the
// sum before the division needs more than 32 bits.
const GridCase kGridValues[] = {
    {47.4609375, 5, "47:27:39.3750", "47:30:0.0000", "47.50000000", 47.5},
    {47.4609375, 1, "47:27:39.3750", "47:28:0.0000", "47.46666667", 47.46666666666667},
    {-47.4609375, 5, "-47:27:39.3750", "-47:25:0.0000", "-47.41666667", -47.416666666666664},
    {-47.4609375, 1, "-47:27:39.3750", "-47:27:0.0000", "-47.45000000", -47.45},
    {3.75, 5, "3:45:0.0000", "3:45:0.0000", "3.75000000", 3.75},
    {-3.75, 5, "-3:45:0.0000", "-3:40:0.0000", "-3.66666667", -3.6666666666666665},
    {-180.0, 5, "-180:0:0.0000", "-179:55:0.0000", "-179.91666667", -179.91666666666666},
    {88.9453125, 5, "88:56:43.1250", "89:0:0.0000", "89.00000000", 89.0},
    {-0.46875, 5, "-0:28:7.5000", "-0:25:0.0000", "-0.41666667", -0.4166666666666667},
    {89.6484375, 5, "89:38:54.3750", "89:40:0.0000", "89.66666667", 89.66666666666667},
    // 60 seconds count as more than zero.
    {47.49999999, 1, "47:29:60.0000", "47:30:0.0000", "47.50000000", 47.5},
    {47.49999999, 5, "47:29:60.0000", "47:30:0.0000", "47.50000000", 47.5},
    {47.50000003, 1, "47:30:0.0001", "47:31:0.0000", "47.51666667", 47.516666666666666},
    // On the grid: positive values stay, negative ones move a whole step toward zero.
    {47.0, 5, "47:0:0.0000", "47:0:0.0000", "47.00000000", 47.0},
    {-47.0, 5, "-47:0:0.0000", "-46:55:0.0000", "-46.91666667", -46.916666666666664},
    {-180.0, 1, "-180:0:0.0000", "-179:59:0.0000", "-179.98333333", -179.98333333333332},
    {-1e-08, 5, "-0:0:0.0000", "0:5:0.0000", "0.08333333", 0.08333333333333333},
    {-0.0, 5, "0:0:0.0000", "0:0:0.0000", "0.00000000", 0.0},
    {-0.05, 5, "-0:3:0.0000", "0:0:0.0000", "0.00000000", 0.0},
    {47.500000001, 5, "47:30:0.0000", "47:30:0.0000", "47.50000000", 47.5},
    // A step that does not divide 60 starts afresh at every whole degree.
    {47.9609375, 7, "47:57:39.3750", "48:3:0.0000", "48.05000000", 48.05},
    {-47.9609375, 7, "-47:57:39.3750", "-47:56:0.0000", "-47.93333333", -47.93333333333333},
    {47.4609375, std::numeric_limits<int32_t>::max(), "47:27:39.3750", "35791441:7:0.0000", "35791441.11666667",
     35791441.11666667},
};

TEST(GridValue, SnapsThroughDegreeText) {
    for (const GridCase& c : kGridValues) {
        SCOPED_TRACE(std::string(c.valueText) + " step " + std::to_string(c.minuteDist));
        // Snapping works on this text and not on the double, so the text is checked first: it
        // explains why 47.500000001 stays at 47:30.
        EXPECT_EQ(c.valueText, getDegreeString(c.value));
        double result = 0.0;
        EXPECT_EQ("", tracedAt(1, [&](Trace trace) { result = getNextGridValue(c.value, c.minuteDist, trace); }));
        // The one trace line comes from reading the snapped text; reading the starting value
        // leaves none.
        EXPECT_EQ("[getDoubleFromString] " + std::string(c.resultText) + " -> " + c.resultTrace + "\n",
                  tracedAt(2, [&](Trace trace) { result = getNextGridValue(c.value, c.minuteDist, trace); }));
        EXPECT_TRUE(sameBits(c.result, result));
        EXPECT_EQ(c.resultText, getDegreeString(result));
    }
}

struct AssertionCase {
    const char* what;
    // Held as a function so that the failing call runs inside EXPECT_DEATH, in GoogleTest's child
    // process, and not while the table is built.
    std::function<void()> call;
    const char* expression;
};

// nextafter gives the closest double past a limit, so the limit itself is the last value accepted.
// NaN fails every ordered comparison and therefore stops at the first assertion, the upper bound.
// "-5" and "75" reach getDoubleFromString and fail in getMinutes, which runs before getSeconds;
// hence the bounds without a decimal point.
const AssertionCase kAssertions[] = {
    {"column 769", [] { getLongitudeOfCellX(769, noTrace); }, "CellX < 769.0"},
    {"row 513", [] { getLatitudeOfCellY(513, noTrace); }, "CellY <= 512"},
    {"latitude above 90", [] { getLatString(std::nextafter(90.0, 91.0), noTrace); }, "X <= 90"},
    {"latitude NaN", [] { getLatString(std::nan(""), noTrace); }, "X <= 90"},
    {"latitude below -90", [] { getLatString(std::nextafter(-90.0, -91.0), noTrace); }, "X >= -90"},
    {"longitude above 180", [] { getLongString(std::nextafter(180.0, 181.0), noTrace); }, "Y <= 180"},
    {"longitude below -180", [] { getLongString(std::nextafter(-180.0, -181.0), noTrace); }, "Y >= -180"},
    {"degrees of null", [] { getDegrees(nullptr); }, "Degree != NULL"},
    {"minutes of null", [] { getMinutes(nullptr); }, "Degree != NULL"},
    {"seconds of null", [] { getSeconds(nullptr); }, "Degree != NULL"},
    {"decimal of null", [] { getDoubleFromString(nullptr, noTrace); }, "Degree != NULL"},
    {"negative minutes", [] { getMinutes("0:-1"); }, "result >= 0"},
    {"minutes above 60", [] { getMinutes("0:61"); }, "result <= 60"},
    {"negative seconds", [] { getSeconds("0:0:-0.5"); }, "result >= 0.0"},
    {"seconds above 60", [] { getSeconds("0:0:60.00001"); }, "result <= 60.0"},
    {"sign without separator", [] { getDoubleFromString("-5", noTrace); }, "result >= 0"},
    {"75 without separator", [] { getDoubleFromString("75", noTrace); }, "result <= 60"},
    {"step 0", [] { getNextGridValue(47.0, 0, noTrace); }, "0 < MinuteDist"},
    {"step -1", [] { getNextGridValue(47.0, -1, noTrace); }, "0 < MinuteDist"},
};

// GoogleTest runs suites whose names end in DeathTest before the others, so keep that ending.
TEST(GridlibDeathTest, PreconditionsNameTheirExpression) {
    for (const AssertionCase& c : kAssertions) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.call(), assertionPattern(c.expression));
    }
}

}  // namespace
