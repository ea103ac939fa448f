/*
 * Table-driven checks of number formatting and parsing: a table row holds an input with the exact
 * result expected, and one test per table walks its rows. The formatting rows fix the rounding
 * rule, the sign of zero and the padding; the two reading tables fix the value, the outcome and
 * the number of characters used, which are checked together because a reader can get one right and
 * another wrong. A new case needs only a new row. The checks are EXPECT, not ASSERT, so a failing
 * row does not hide those after it.
 */
#include "numtext.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

struct FixedCase {
    double value;
    int decimals;
    int width;
    const char* text;
};

// A tie is judged on the stored binary value, not on the digits typed. 0.125 is exactly 1/8, a
// true tie, and gives 0.13 where half-to-even would give 0.12. 2.675 is stored slightly below its
// decimal form and gives 2.67, while 0.0005 is stored slightly above and gives 0.001.
const FixedCase kFixed[] = {
    // Exact ties round away from zero.
    {0.125, 2, 0, "0.13"},
    {-0.125, 2, 0, "-0.13"},
    {0.375, 2, 0, "0.38"},
    {2.5, 0, 0, "3"},
    {-2.5, 0, 0, "-3"},
    {0.5, 0, 0, "1"},
    {7.5, 4, 2, "7.5000"},
    // Decimal-looking ties decide on the exact binary value.
    {0.0005, 3, 0, "0.001"},
    {-0.0005, 3, 0, "-0.001"},
    {1.0005, 3, 0, "1.000"},
    {2.675, 2, 0, "2.67"},
    {59.99995, 4, 2, "59.9999"},
    {59.99996, 4, 2, "60.0000"},
    // Nothing that reads as zero keeps a minus sign.
    {-0.0004, 3, 0, "0.000"},
    {-1e-300, 3, 0, "0.000"},
    {-0.0, 3, 0, "0.000"},
    {-0.0, 0, 0, "0"},
    {-0.4, 0, 0, "0"},
    {std::numeric_limits<double>::denorm_min(), 17, 0, "0.00000000000000000"},
    // Width pads on the left and never cuts.
    {3.14159, 3, 8, "   3.142"},
    {-0.0, 3, 6, " 0.000"},
    {-180.0, 8, 8, "-180.00000000"},
    // Digits well beyond what a double holds come from the exact expansion.
    {0.1, 20, 0, "0.10000000000000000555"},
    {0.08333333333333333, 8, 8, "0.08333333"},
    {47.46666666666667, 8, 8, "47.46666667"},
    {1e23, 0, 0, "99999999999999991611392"},
    {-1e22, 1, 0, "-10000000000000000000000.0"},
    {DBL_MAX, 0, 0,
     "1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895586327668781715404589"
     "5351438246423432132688946418276846754670353751698604991057655128207624549009038932894407586850845513394230458"
     "3236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368"},
    {HUGE_VAL, 3, 0, "inf"},
    {-HUGE_VAL, 3, 5, " -inf"},
};

TEST(FormatFixed, RoundsExactValueHalfAwayFromZero) {
    for (const FixedCase& c : kFixed) {
        // Names the row in a failure message, since every row fails at the same source line.
        SCOPED_TRACE(c.text);
        // formatFixed returns a std::string, so this compares contents, not pointers.
        EXPECT_EQ(c.text, formatFixed(c.value, c.decimals, c.width));
    }
}

struct WholeCase {
    const char* text;
    int32_t value;
    NumberRead outcome;
    // Counts leading white space and the sign too: "  -12x" uses 2 + 1 + 2 = 5. Without digits it
    // is 0, even if blanks or a sign were passed over.
    std::size_t consumed;
};

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Digits go on being consumed after the value has overflowed. 18446744073709551617 is 2^64 + 1: a
// 64-bit sum that wrapped would come to 1 and pass as in range.
const WholeCase kWhole[] = {
    {"47:30", 47, NumberRead::ok, 2},
    {"  -12x", -12, NumberRead::ok, 5},
    {"+7", 7, NumberRead::ok, 2},
    {" \t\n\v\f\r5", 5, NumberRead::ok, 7},
    {"0x1A", 0, NumberRead::ok, 1},
    {"00000000000000000000042", 42, NumberRead::ok, 23},
    {"2147483647", kMax, NumberRead::ok, 10},
    {"-2147483648", kMin, NumberRead::ok, 11},
    {"2147483648", kMax, NumberRead::outOfRange, 10},
    {"-2147483649", kMin, NumberRead::outOfRange, 11},
    {"99999999999999999999999:", kMax, NumberRead::outOfRange, 23},
    {"18446744073709551617", kMax, NumberRead::outOfRange, 20},
    {"", 0, NumberRead::noDigits, 0},
    {"-", 0, NumberRead::noDigits, 0},
    {"- 5", 0, NumberRead::noDigits, 0},
    {"+-5", 0, NumberRead::noDigits, 0},
    {" :5", 0, NumberRead::noDigits, 0},
};

TEST(ReadWholeNumber, SignDigitsAndSaturation) {
    for (const WholeCase& c : kWhole) {
        SCOPED_TRACE(c.text);
        // No row expects these presets, so the noDigits rows also prove that both outputs are
        // written when nothing is read.
        int32_t value = -99;
        std::size_t consumed = 99;
        EXPECT_EQ(c.outcome, readWholeNumber(c.text, value, &consumed));
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(c.consumed, consumed);
    }
}

struct FractionCase {
    // A std::string, because some rows are joined at run time from 400 zeros and the row must own
    // the result.
    std::string text;
    double value;
    NumberRead outcome;
    std::size_t consumed;
};

// Range is judged on the whole number, not on the exponent alone: 0.0001e310 is 10^306 and fits,
// while 1 with 400 zeros and e-10 is 10^390 and does not. 9007199254740993 is 2^53 + 1, halfway
// between two doubles, and goes to the even one, 2^53.
const FractionCase kFraction[] = {
    {"39.3750", 39.375, NumberRead::ok, 7},
    {"  -7.5:", -7.5, NumberRead::ok, 6},
    {"+.5", 0.5, NumberRead::ok, 3},
    {"5.", 5.0, NumberRead::ok, 2},
    {"1..5", 1.0, NumberRead::ok, 2},
    {"-0", -0.0, NumberRead::ok, 2},
    {"0x10", 0.0, NumberRead::ok, 1},
    // The exponent is taken only when digits follow.
    {"1e5", 100000.0, NumberRead::ok, 3},
    {"2.5E+1", 25.0, NumberRead::ok, 6},
    {"1E-2x", 0.01, NumberRead::ok, 4},
    {"1e", 1.0, NumberRead::ok, 1},
    {"1e+", 1.0, NumberRead::ok, 1},
    {"0e999999999999", 0.0, NumberRead::ok, 14},
    // Correctly rounded.
    {"0.30000000000000004", 0.30000000000000004, NumberRead::ok, 19},
    {"9007199254740993", 9007199254740992.0, NumberRead::ok, 16},
    {"2.2250738585072011e-308", 2.2250738585072011e-308, NumberRead::ok, 23},
    {"4.9e-324", std::numeric_limits<double>::denorm_min(), NumberRead::ok, 8},
    {"0.0001e310", 1e306, NumberRead::ok, 10},
    // Beyond the range: overflow saturates, underflow gives zero of the sign.
    {"1e400", HUGE_VAL, NumberRead::outOfRange, 5},
    {"-1e400", -HUGE_VAL, NumberRead::outOfRange, 6},
    {"1" + std::string(400, '0') + "e-10", HUGE_VAL, NumberRead::outOfRange, 405},
    {"1e-400", 0.0, NumberRead::outOfRange, 6},
    {"-1e-400", -0.0, NumberRead::outOfRange, 7},
    {"0." + std::string(400, '0') + "1e10", 0.0, NumberRead::outOfRange, 406},
    // Neither inf, nan nor a bare point are numbers.
    {"inf", 0.0, NumberRead::noDigits, 0},
    {"nan", 0.0, NumberRead::noDigits, 0},
    {"-.e5", 0.0, NumberRead::noDigits, 0},
    {"", 0.0, NumberRead::noDigits, 0},
    {"- 1", 0.0, NumberRead::noDigits, 0},
};

TEST(ReadDecimalFraction, MatchedTextCorrectlyRounded) {
    for (const FractionCase& c : kFraction) {
        SCOPED_TRACE(c.text);
        double value = -99.0;
        std::size_t consumed = 99;
        EXPECT_EQ(c.outcome, readDecimalFraction(c.text, value, &consumed));
        // Compares bits because 0.0 == -0.0 holds, which would let a lost sign in "-0" or
        // "-1e-400" pass. The double is streamed since the bit patterns are hard to read.
        EXPECT_EQ(std::bit_cast<uint64_t>(c.value), std::bit_cast<uint64_t>(value)) << value;
        EXPECT_EQ(c.consumed, consumed);
    }
}

}  // namespace
