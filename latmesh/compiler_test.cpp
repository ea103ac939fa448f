// The compiler's command line as it is built from the settings.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commandline.h"
#include "compiler.h"
#include "fakeplatform.h"
#include "tracesink.h"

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

namespace {

TEST(WineFilePath, AbsolutePathsGoToDriveZRelativeOnesStay) {
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/home/me/grid.asm", "Z:\\home\\me\\grid.asm"},
        {"/grid.asm", "Z:\\grid.asm"},
        {"/my dir/cell 1.asm", "Z:\\my dir\\cell 1.asm"},
        {"grid.asm", "grid.asm"},
        {"sub/grid.asm", "sub/grid.asm"},
        {"../grid.asm", "../grid.asm"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(wineFilePath(c.path), c.expected) << c.path;
}

using Args = std::vector<std::string>;

/// Gives `system` a Windows compiler, a native one, a file too short to tell, and Wine on PATH.
void addCompilers(platform::FakePlatform& system) {
    system.addFile("/fs/BGLC.EXE", std::string("MZ\x90\0\3", 5));
    system.addFile("/my fs/BGLC.EXE", "MZ");
    system.addFile("/fs/bglc.sh", "#!/bin/sh\n");
    system.addFile("/fs/MZ.txt", "M");
    system.addFile("/opt/wine/bin/wine", "#!/bin/sh\n");
    system.onPath["wine"] = "/usr/bin/wine";
}

Compilation compilationOf(const std::string& bglcpath, const std::string& outputfile,
                          const std::string& arguments = "", const std::string& wine = "") {
    return {bglcpath, outputfile, buildCompilerCommandLine(outputfile, arguments),
            buildCompilerCommandLine(wineFilePath(outputfile), arguments), wine};
}

struct StartCase {
    const char* name;
    Compilation compilation;
    bool windows;                // the system starts Windows programs itself
    bool wineOnPath;
    std::string program;         // what the system is asked to run; "" when nothing starts
    Args arguments;              // its arguments, as the system splits its command line
    std::string shown;           // the command traced at level 2, or the message
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class PlanCompilerStart : public testing::TestWithParam<StartCase> {};

TEST_P(PlanCompilerStart, ChoosesTheProgramAndItsArguments) {
    const StartCase& c = GetParam();
    platform::FakePlatform system;
    addCompilers(system);
    system.windows = c.windows;
    if (!c.wineOnPath) system.onPath.clear();
    testing::internal::CaptureStdout();
    const std::optional<CompilerStart> start = planCompilerStart(system, c.compilation);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (c.program.empty()) {
        EXPECT_FALSE(start);
        EXPECT_EQ(printed, c.shown);
        return;
    }
    ASSERT_TRUE(start) << printed;
    EXPECT_EQ(printed, "");
    EXPECT_EQ(start->program, c.program);
    EXPECT_EQ(splitCommandLine(start->commandLine), c.arguments);
    EXPECT_EQ(start->shown, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanCompilerStart,
    testing::Values(
        StartCase{"WindowsProgramRunsUnderWineFromPath", compilationOf("/fs/BGLC.EXE", "/home/me/grid.asm", "/Q"),
                  false, true, "/usr/bin/wine", Args{"/fs/BGLC.EXE", "/BGL", "Z:\\home\\me\\grid.asm", "/Q"},
                  "/usr/bin/wine /fs/BGLC.EXE /BGL \"Z:\\home\\me\\grid.asm\" /Q"},
        StartCase{"RelativeOutputStaysRelative", compilationOf("/fs/BGLC.EXE", "grid.asm"), false, true,
                  "/usr/bin/wine", Args{"/fs/BGLC.EXE", "/BGL", "grid.asm"},
                  "/usr/bin/wine /fs/BGLC.EXE /BGL \"grid.asm\" "},
        StartCase{"BlanksStayInTheirPieces",
                  compilationOf("/my fs/BGLC.EXE", "/my dir/cell 1.asm", "/Q \"a b\""), false, true,
                  "/usr/bin/wine", Args{"/my fs/BGLC.EXE", "/BGL", "Z:\\my dir\\cell 1.asm", "/Q", "a b"},
                  "/usr/bin/wine /my fs/BGLC.EXE /BGL \"Z:\\my dir\\cell 1.asm\" /Q \"a b\""},
        StartCase{"PlaceholderTakesTheWindowsPath", compilationOf("/fs/BGLC.EXE", "/home/me/grid.asm", "-in %s -q"),
                  false, true, "/usr/bin/wine", Args{"/fs/BGLC.EXE", "-in", "Z:\\home\\me\\grid.asm", "-q"},
                  "/usr/bin/wine /fs/BGLC.EXE -in Z:\\home\\me\\grid.asm -q"},
        StartCase{"WineSettingComesBeforePath",
                  compilationOf("/fs/BGLC.EXE", "grid.asm", "", "/opt/wine/bin/wine"), false, true,
                  "/opt/wine/bin/wine", Args{"/fs/BGLC.EXE", "/BGL", "grid.asm"},
                  "/opt/wine/bin/wine /fs/BGLC.EXE /BGL \"grid.asm\" "},
        StartCase{"WineSettingWithoutPath", compilationOf("/fs/BGLC.EXE", "grid.asm", "", "/opt/wine/bin/wine"),
                  false, false, "/opt/wine/bin/wine", Args{"/fs/BGLC.EXE", "/BGL", "grid.asm"},
                  "/opt/wine/bin/wine /fs/BGLC.EXE /BGL \"grid.asm\" "},
        StartCase{"NativeCompilerStartsItself", compilationOf("/fs/bglc.sh", "/home/me/grid.asm", "/Q"), false, true,
                  "/fs/bglc.sh", Args{"/BGL", "/home/me/grid.asm", "/Q"},
                  "/fs/bglc.sh /BGL \"/home/me/grid.asm\" /Q"},
        StartCase{"FileShorterThanTheHeaderIsNoWindowsProgram", compilationOf("/fs/MZ.txt", "grid.asm"), false, true,
                  "/fs/MZ.txt", Args{"/BGL", "grid.asm"}, "/fs/MZ.txt /BGL \"grid.asm\" "},
        StartCase{"WindowsStartsWindowsProgramsItself", compilationOf("/fs/BGLC.EXE", "/home/me/grid.asm"), true,
                  true, "/fs/BGLC.EXE", Args{"/BGL", "/home/me/grid.asm"},
                  "/fs/BGLC.EXE /BGL \"/home/me/grid.asm\" "},
        StartCase{"NoWine", compilationOf("/fs/BGLC.EXE", "grid.asm"), false, false, "", Args{},
                  "/fs/BGLC.EXE : bglc.exe is a Windows program: install Wine or set wine in latmesh.ini\n"},
        StartCase{"WineSettingNotAFile", compilationOf("/fs/BGLC.EXE", "grid.asm", "", "/opt/wine/bin"), false,
                  true, "", Args{}, "/opt/wine/bin : Invalid path to wine\n"},
        StartCase{"MissingCompilerNeedsNoWine", compilationOf("/fs/missing.exe", "grid.asm"), false, false, "",
                  Args{}, "/fs/missing.exe : Invalid path to bglc.exe\n"}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// Both kinds of start hand the system Wine and the compiler's arguments, and
// the command traced at level 2, on the console among the messages, is the whole of it.
TEST(CompilerUnderWine, DetachedAndWaitedStartsRunWine) {
    platform::FakePlatform system;
    addCompilers(system);
    const Compilation compilation = compilationOf("/fs/BGLC.EXE", "/home/me/grid.asm", "/Q");
    ConsoleTraceSink console;
    testing::internal::CaptureStdout();
    const int detached = startCompiler(system, compilation, Trace(2, console));
    const int waited = runCompiler(system, compilation, Trace(2, console));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(detached, 0);
    EXPECT_EQ(waited, 0);
    const std::string line = "bglc-command: /usr/bin/wine /fs/BGLC.EXE /BGL \"Z:\\home\\me\\grid.asm\" /Q\n";
    EXPECT_EQ(printed, line + line);
    ASSERT_EQ(system.starts.size(), 2u);
    for (const platform::FakePlatform::Start& start : system.starts) {
        EXPECT_EQ(start.program, "/usr/bin/wine");
        EXPECT_EQ(splitCommandLine(start.commandLine), (Args{"/fs/BGLC.EXE", "/BGL", "Z:\\home\\me\\grid.asm", "/Q"}));
    }
    EXPECT_FALSE(system.starts[0].waited);
    EXPECT_TRUE(system.starts[1].waited);
}

TEST(CompilerUnderWine, NoWineStartsNothing) {
    platform::FakePlatform system;
    addCompilers(system);
    system.onPath.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(startCompiler(system, compilationOf("/fs/BGLC.EXE", "grid.asm"), noTrace), -1);
    EXPECT_EQ(runCompiler(system, compilationOf("/fs/BGLC.EXE", "grid.asm"), noTrace), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(system.starts.empty());
}

}  // namespace
