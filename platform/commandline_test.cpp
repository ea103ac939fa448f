// A Windows command line split into arguments where the system passes a vector.
#include "commandline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One row of the splitting table. Tests run from these rows alone, so a new parsing rule is
// covered by adding a row.
struct SplitCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores, as GoogleTest requires.
    const char* name;
    // The text after C++ escapes are resolved: "a\\\"b" in the table is the four characters a\"b.
    std::string commandLine;
    // No argument and one empty argument differ here: blanks alone expect Args{}, while a lone
    // pair of quotes expects Args{""}.
    std::vector<std::string> arguments;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SplitCase; without it a failure would show the parameter as raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitCommandLine : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, GivesTheArgumentsOfAWindowsProgram) {
    const SplitCase& c = GetParam();
    EXPECT_EQ(splitCommandLine(c.commandLine), c.arguments);
}

using Args = std::vector<std::string>;

// Backslash rows turn on parity before a quote. Three backslashes and a quote give one backslash
// and a literal quote, so the blank after b still separates; with two, the quote groups and b c
// stays together. In the row of four quotes, the first opens a run, the next two give a literal
// quote and end it, and the fourth opens another that runs to the end, keeping the blank before x.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLine,
    testing::Values(
        // Blanks and tabs.
        SplitCase{"Empty", "", Args{}}, SplitCase{"OnlyBlanksAndTabs", "  \t ", Args{}},
        SplitCase{"BlanksAndTabsSeparate", "a b\tc", Args{"a", "b", "c"}},
        SplitCase{"RunsOfBlanksCountOnce", "  a  \t  b  ", Args{"a", "b"}},
        SplitCase{"LineEndIsNoSeparator", "a\nb\r c", Args{"a\nb\r", "c"}},
        // The two command lines the launch builds by default.
        SplitCase{"DefaultLine", "/BGL \"C:\\scenery\\cell.asm\" ", Args{"/BGL", "C:\\scenery\\cell.asm"}},
        SplitCase{"DefaultLineWithBlanksInThePath", "/BGL \"my dir/cell 1.asm\" /Q",
                  Args{"/BGL", "my dir/cell 1.asm", "/Q"}},
        // Double quotes group and are removed.
        SplitCase{"QuotesInsideAWord", "a\"b c\"d e", Args{"ab cd", "e"}},
        SplitCase{"EmptyQuotesGiveAnEmptyArgument", "a \"\" b", Args{"a", "", "b"}},
        SplitCase{"OnlyEmptyQuotes", "\"\"", Args{""}},
        SplitCase{"UnclosedQuoteRunsToTheEnd", "\"open  x\t", Args{"open  x\t"}},
        SplitCase{"ClosedQuoteThenWord", "\"a b\"c d", Args{"a bc", "d"}},
        // Backslashes.
        SplitCase{"BackslashesAloneAreLiteral", "C:\\dir\\\\x \\\\", Args{"C:\\dir\\\\x", "\\\\"}},
        SplitCase{"OneBackslashQuotesTheQuote", "a\\\"b", Args{"a\"b"}},
        SplitCase{"TwoBackslashesThenGroupingQuote", "a\\\\\"b c\"", Args{"a\\b c"}},
        SplitCase{"ThreeBackslashesThenLiteralQuote", "a\\\\\\\"b c", Args{"a\\\"b", "c"}},
        SplitCase{"FourBackslashesThenGroupingQuote", "\"x\\\\\\\\\" y", Args{"x\\\\", "y"}},
        SplitCase{"DirectoryEndingInDoubledBackslash", "\"C:\\dir\\\\\" /Q", Args{"C:\\dir\\", "/Q"}},
        SplitCase{"DirectoryEndingInOneBackslashKeepsQuoting", "\"C:\\dir\\\" /Q", Args{"C:\\dir\" /Q"}},
        SplitCase{"EscapedQuoteInsideQuotes", "\"a \\\"b\\\" c\"", Args{"a \"b\" c"}},
        // "" inside quotes: a literal quote, and the quoted run ends.
        SplitCase{"DoubledQuoteInsideQuotes", "\"a\"\"b\"", Args{"a\"b"}},
        SplitCase{"DoubledQuoteEndsTheQuotedRun", "\"a\"\"b c\"", Args{"a\"b", "c"}},
        SplitCase{"ThreeQuotes", "\"\"\"", Args{"\""}},
        SplitCase{"ThreeQuotesInsideAWord", "a\"\"\"b c", Args{"a\"b", "c"}},
        SplitCase{"FourQuotesOpenANewRun", "\"\"\"\" x", Args{"\" x"}},
        // Nothing else has a meaning.
        SplitCase{"ShellSeparatorsAreText", "/Q; touch x", Args{"/Q;", "touch", "x"}},
        SplitCase{"ShellExpansionsAreText", "$(id) `id` ${HOME} ~ *", Args{"$(id)", "`id`", "${HOME}", "~", "*"}},
        SplitCase{"ShellRedirectionsAreText", "a>b |c& 2>&1 'q r'", Args{"a>b", "|c&", "2>&1", "'q", "r'"}},
        SplitCase{"CaretAndPercentAreText", "^a %PATH% %s", Args{"^a", "%PATH%", "%s"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

struct JoinCase {
    const char* name;
    std::vector<std::string> arguments;
    // The exact line, since several lines can split into the same arguments and only one of them
    // is the joined form.
    std::string commandLine;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class JoinCommandLine : public testing::TestWithParam<JoinCase> {};

// The line is the one expected, and splitting it gives the arguments back.
TEST_P(JoinCommandLine, GivesALineThatSplitsIntoTheArguments) {
    const JoinCase& c = GetParam();
    EXPECT_EQ(joinCommandLine(c.arguments), c.commandLine);
    // The round trip holds from arguments to line and back, not from any line: a"b c"d splits into
    // ab cd, which joins as "ab cd".
    EXPECT_EQ(splitCommandLine(joinCommandLine(c.arguments)), c.arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinCommandLine,
    testing::Values(
        JoinCase{"Nothing", Args{}, ""},
        JoinCase{"PlainWordsStayBare", Args{"/BGL", "Z:\\home\\me\\grid.asm", "/Q"}, "/BGL Z:\\home\\me\\grid.asm /Q"},
        JoinCase{"EmptyArgumentsAreQuoted", Args{"", "a", ""}, "\"\" a \"\""},
        JoinCase{"BlanksAndTabsAreQuoted", Args{"my dir/cell 1.asm", "a\tb"}, "\"my dir/cell 1.asm\" \"a\tb\""},
        JoinCase{"QuotesAreEscaped", Args{"a\"b"}, "\"a\\\"b\""},
        JoinCase{"BackslashesBeforeAQuoteAreDoubled", Args{"a\\\"b"}, "\"a\\\\\\\"b\""},
        JoinCase{"BackslashesBeforeTheClosingQuoteAreDoubled", Args{"C:\\my dir\\"}, "\"C:\\my dir\\\\\""},
        JoinCase{"BackslashesElsewhereStay", Args{"C:\\dir\\", "a\\\\b c"}, "C:\\dir\\ \"a\\\\b c\""},
        JoinCase{"QuotesOnlyAndLineEnds", Args{"\"\"", "a\nb"}, "\"\\\"\\\"\" a\nb"},
        JoinCase{"ShellCharactersStayBare", Args{"$(id)", ";", "|x&"}, "$(id) ; |x&"}),
    [](const testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

}  // namespace
