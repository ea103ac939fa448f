// The compiler's command line: how it is built from the settings, and how it
// is split into arguments where the system passes a vector.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "commandline.h"
#include "compiler.h"

namespace {

struct BuildCase {
    const char* name;
    std::string outputfile;
    std::string arguments;
    std::string commandLine;
};

// Test names and failure reports show the case's name, not its bytes.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BuildCompilerCommandLine : public testing::TestWithParam<BuildCase> {};

TEST_P(BuildCompilerCommandLine, GivesTheTextExactly) {
    const BuildCase& c = GetParam();
    EXPECT_EQ(buildCompilerCommandLine(c.outputfile, c.arguments), c.commandLine);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildCompilerCommandLine,
    testing::Values(
        // No "%s": /BGL, the quoted file, a blank and the argument text.
        BuildCase{"EmptyArgumentsKeepTheTrailingBlank", "C:\\scenery\\cell.asm", "",
                  "/BGL \"C:\\scenery\\cell.asm\" "},
        BuildCase{"ArgumentsFollowTheQuotedFile", "C:\\scenery\\cell.asm", "/Q", "/BGL \"C:\\scenery\\cell.asm\" /Q"},
        BuildCase{"BlanksInThePathStayInsideTheQuotes", "my dir/cell.asm", "/Q", "/BGL \"my dir/cell.asm\" /Q"},
        BuildCase{"OtherPercentDirectivesAreText", "a.asm", "%d %% %S /Q", "/BGL \"a.asm\" %d %% %S /Q"},
        BuildCase{"LonePercentAtTheEndIsText", "a.asm", "/Q %", "/BGL \"a.asm\" /Q %"},
        BuildCase{"ShellCharactersAreText", "a.asm", "/Q; touch x $(id)", "/BGL \"a.asm\" /Q; touch x $(id)"},
        // "%s": the argument text with its first "%s" replaced, nothing added.
        BuildCase{"PlaceholderTakesThePath", "C:\\scenery\\cell.asm", "/BGL %s /Q", "/BGL C:\\scenery\\cell.asm /Q"},
        BuildCase{"OnlyTheFirstPlaceholderIsReplaced", "a.asm", "%s %s", "a.asm %s"},
        BuildCase{"PlaceholderInsideAWord", "a.asm", "/in:%s.bak", "/in:a.asm.bak"},
        BuildCase{"PercentBeforeThePlaceholder", "a.asm", "%%s", "%a.asm"},
        BuildCase{"QuotesAroundThePlaceholderAreKept", "my dir/a.asm", "\"%s\" /Q", "\"my dir/a.asm\" /Q"},
        BuildCase{"PlaceholderInThePathIsNotReplaced", "x%s.asm", "/Q", "/BGL \"x%s.asm\" /Q"},
        BuildCase{"PlaceholderInThePathIsNotReplacedAgain", "x%s.asm", "%s %s", "x%s.asm %s"}),
    [](const testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

// The longest texts the settings hold (a 259-character path, 255 characters of
// arguments) give a line beyond 255 characters, which is kept whole.
TEST(BuildCompilerCommandLineLength, LongTextsAreNotCut) {
    const std::string path(259, 'p');
    const std::string arguments(255, 'a');
    const std::string line = buildCompilerCommandLine(path, arguments);
    EXPECT_EQ(line.size(), 522u);
    EXPECT_EQ(line, "/BGL \"" + path + "\" " + arguments);

    const std::string withPlaceholder = std::string(253, 'a') + "%s";
    EXPECT_EQ(buildCompilerCommandLine(path, withPlaceholder), std::string(253, 'a') + path);
}

struct SplitCase {
    const char* name;
    std::string commandLine;
    std::vector<std::string> arguments;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitCommandLine : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, GivesTheArgumentsOfAWindowsProgram) {
    const SplitCase& c = GetParam();
    EXPECT_EQ(splitCommandLine(c.commandLine), c.arguments);
}

using Args = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLine,
    testing::Values(
        // Blanks and tabs.
        SplitCase{"Empty", "", Args{}},
        SplitCase{"OnlyBlanksAndTabs", "  \t ", Args{}},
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

}  // namespace
