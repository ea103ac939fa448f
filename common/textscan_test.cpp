// Blanks, digits and the one comma of a pair, as every reader of typed text sees them.
#include "textscan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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
        EXPECT_EQ(isWhiteSpace(c.c), c.white) << int(c.c);
    }
}

TEST(TextScan, DigitsAreZeroToNineAndARunNeedsOne) {
    EXPECT_TRUE(isDigit('0'));
    EXPECT_TRUE(isDigit('9'));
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
    EXPECT_EQ(trimBlanks("\r 4 \n"), "\r 4 \n");
    EXPECT_EQ(trimBlanks(" \t "), "");
}

TEST(TextScan, SplittingNeedsExactlyOneComma) {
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
        std::string_view before = "-", after = "-";
        EXPECT_EQ(splitAtOneComma(c.text, before, after), c.split) << c.text;
        EXPECT_EQ(before, c.before) << c.text;
        EXPECT_EQ(after, c.after) << c.text;
    }
}

}  // namespace
