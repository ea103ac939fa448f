// Blanks, digits and the commas of a pair or a list, as every reader of typed text sees them.
#include "textscan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(TextScan, BlanksAreSpaceAndTabWhiteSpaceIsWhatIsspaceTakes) {
    const struct {
        char c;
        bool blank, white;
    } cases[] = {
        {' ', true, true},   {'\t', true, true},   {'\n', false, true}, {'\v', false, true}, {'\f', false, true},
        {'\r', false, true}, {'\0', false, false}, {'x', false, false}, {'0', false, false}, {'\x1a', false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isBlank(c.c), c.blank) << int(c.c);
        // Printed as a number, since most of these characters are invisible.
        EXPECT_EQ(isWhiteSpace(c.c), c.white) << int(c.c);
    }
}

TEST(TextScan, DigitsAreZeroToNineAndARunNeedsOne) {
    EXPECT_TRUE(isDigit('0'));
    EXPECT_TRUE(isDigit('9'));
    // '/' and ':' are the neighbours of '0' and '9' in ASCII, so a bound off by one shows here.
    EXPECT_FALSE(isDigit('/'));
    EXPECT_FALSE(isDigit(':'));
    const struct {
        const char* text;
        bool digits;
    } cases[] = {{"", false},   {"0", true},   {"0123456789", true}, {"12a", false},
                 {" 1", false}, {"-1", false}, {"1.5", false}};
    for (const auto& c : cases) EXPECT_EQ(isDigits(c.text), c.digits) << '"' << c.text << '"';
}

TEST(TextScan, TrimmingDropsOnlyItsKindAtBothEnds) {
    EXPECT_EQ(trimBlanks(" \t 4 5\t "), "4 5");
    // CR and LF are not blanks, so trimming stops at them and the spaces behind them stay too.
    EXPECT_EQ(trimBlanks("\r 4 \n"), "\r 4 \n");
    EXPECT_EQ(trimBlanks(" \t "), "");
}

TEST(TextScan, SplittingNeedsExactlyOneComma) {
    // Blanks around the comma stay in the parts, and a lone comma gives two empty parts, which is
    // still a split.
    const struct {
        const char* text;
        bool split;
        const char* before;
        const char* after;
    } cases[] = {
        {"400,100", true, "400", "100"}, {" 4 , 5 ", true, " 4 ", " 5 "}, {",", true, "", ""},
        {"400", false, "-", "-"},        {"1,2,3", false, "-", "-"},      {",,", false, "-", "-"},
    };
    for (const auto& c : cases) {
        // The presets must survive a refused split, which is why the false rows expect "-".
        std::string_view before = "-", after = "-";
        EXPECT_EQ(splitAtOneComma(c.text, before, after), c.split) << c.text;
        EXPECT_EQ(before, c.before) << c.text;
        EXPECT_EQ(after, c.after) << c.text;
    }
}

TEST(TextScan, SplittingAtEveryCommaCountsThePartsBeyondThoseKept) {
    // An empty part and a missing one differ: "" has one part, which is empty, so the second slot
    // keeps its "-", while "," fills both slots with empty parts.
    const struct {
        const char* text;
        std::size_t count;
        std::vector<std::string_view> kept;  ///< the two parts kept, "-" where none
    } cases[] = {
        {"7.5,54.5", 2, {"7.5", "54.5"}}, {"1", 1, {"1", "-"}}, {"", 1, {"", "-"}},
        {"a,,b", 3, {"a", ""}},           {",", 2, {"", ""}},   {"1,2,3,4", 4, {"1", "2"}},
    };
    for (const auto& c : cases) {
        // Two slots are fewer than some rows have parts: "1,2,3,4" must return 4 and still keep
        // just "1" and "2".
        std::string_view parts[2] = {"-", "-"};
        EXPECT_EQ(splitAtCommas(c.text, parts), c.count) << c.text;
        // Copied into a vector because built-in arrays do not compare by content with ==.
        EXPECT_EQ(std::vector<std::string_view>(std::begin(parts), std::end(parts)), c.kept) << c.text;
    }
}

}  // namespace
