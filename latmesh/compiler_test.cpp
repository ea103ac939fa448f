// The compiler's command line as it is built from the settings.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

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

}  // namespace
