// The compiler's command line as it is built from the settings.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commandline.h"
#include "compiler.h"
#include "consoletraces.h"
#include "fakeplatform.h"
#include "tracesink.h"

namespace {

// One row of the table for buildCompilerCommandLine: two inputs and the exact text expected from
// them.
struct BuildCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold nothing
    // but letters, digits and underscores.
    const char* name;
    std::string outputfile;
    std::string arguments;
    std::string commandLine;
};

// Test names and failure reports show the case's name, not its bytes.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

// Adds nothing of its own; it exists so that the tests below can take their row from GetParam.
class BuildCompilerCommandLine : public testing::TestWithParam<BuildCase> {};

TEST_P(BuildCompilerCommandLine, GivesTheTextExactly) {
    const BuildCase& c = GetParam();
    EXPECT_EQ(buildCompilerCommandLine(c.outputfile, c.arguments), c.commandLine);
}

// The search is for the two characters "%s" and knows no escapes. In "%%s" they begin at the
// second percent sign, so the first one stays and the result is "%a.asm". "%S" differs in case and
// is left as text. The rows with "x%s.asm" hold that inserted text is not searched again.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildCompilerCommandLine,
    testing::Values(
        // No "%s": /BGL, the quoted file, a blank and the argument text.
        BuildCase{"EmptyArgumentsKeepTheTrailingBlank", "C:\\scenery\\cell.asm", "", "/BGL \"C:\\scenery\\cell.asm\" "},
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
    // 259 + 255 characters plus the fixed text: 6 for the switch, its blank and the opening quote,
    // and 2 for the closing quote and the blank after it, which makes 522.
    const std::string path(259, 'p');
    const std::string arguments(255, 'a');
    const std::string line = buildCompilerCommandLine(path, arguments);
    EXPECT_EQ(line.size(), 522u);
    EXPECT_EQ(line, "/BGL \"" + path + "\" " + arguments);

    // Again 255 characters of arguments, but the last two are the placeholder, so 253 + 259 = 512
    // characters come out, with no quotes added.
    const std::string withPlaceholder = std::string(253, 'a') + "%s";
    EXPECT_EQ(buildCompilerCommandLine(path, withPlaceholder), std::string(253, 'a') + path);
}

}  // namespace

namespace {

// A leading slash decides the form. Relative paths keep even their forward slashes, and an empty
// path stays empty instead of becoming the root of the drive.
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
    // All rows share one test, so the path is added to a failure to tell which row it was.
    for (const auto& c : cases) EXPECT_EQ(wineFilePath(c.path), c.expected) << c.path;
}

using Args = std::vector<std::string>;

/// The macro files that the scenery source includes.
const char* const macroFiles[] = {"TDFMacros.inc", "TDFHeaders.inc", "LatMesh.inc"};

/// Gives the fakes of `system` a Windows compiler, a native one, a file too
/// short to tell, and Wine on PATH; the macro files lie beside the compilers in /fs.
void addCompilers(platform::FakePlatform& system) {
    // The length is given because the bytes include a zero: built from the literal alone, the
    // string would end after three of the five.
    system.disk.addFile("/fs/BGLC.EXE", std::string("MZ\x90\0\3", 5));
    // With these in place a start from /fs prints no warnings, so the tests can compare the
    // console's output exactly.
    for (const char* name : macroFiles) system.disk.addFile(std::string("/fs/") + name, "; macros\r\n");
    // Just the two bytes that mark a Windows program, in a folder with a blank. No macro files lie
    // here, which is harmless while the path is only planned with, as planning gives no warnings.
    system.disk.addFile("/my fs/BGLC.EXE", "MZ");
    system.disk.addFile("/fs/bglc.sh", "#!/bin/sh\n");
    // One byte, half of the mark. The name holds the full "MZ", so the case also shows that the
    // content decides.
    system.disk.addFile("/fs/MZ.txt", "M");
    // Not on PATH, so it can be chosen through the wine setting alone.
    system.disk.addFile("/opt/wine/bin/wine", "#!/bin/sh\n");
    // The answer of the PATH lookup. No file is added to the disk at this path, unlike the one for
    // the wine setting, which has to exist there.
    system.programs.onPath["wine"] = "/usr/bin/wine";
}

// Builds both command lines from the same arguments, so that a case can tell which one was used by
// the spelling of the file. An empty `wine` means that Wine is looked up on PATH.
Compilation compilationOf(const std::string& bglcpath, const std::string& outputfile, const std::string& arguments = "",
                          const std::string& wine = "") {
    // Filled by position, so the order must follow the fields of Compilation. The last field,
    // checkMacroFiles, is left out and keeps its default of true.
    return {bglcpath, outputfile, buildCompilerCommandLine(outputfile, arguments),
            buildCompilerCommandLine(wineFilePath(outputfile), arguments), wine};
}

// One row for planCompilerStart: the compilation, the system it meets, and either the start
// expected or the message.
struct StartCase {
    const char* name;
    Compilation compilation;
    bool windows;  // the system starts Windows programs itself
    bool wineOnPath;
    std::string program;  // what the system is asked to run; "" when nothing starts
    Args arguments;       // its arguments, as the system splits its command line
    std::string shown;    // the command traced at level 2, or the message
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class PlanCompilerStart : public testing::TestWithParam<StartCase> {};

// Each row gets fresh fakes, because the settings for Windows and PATH are changed per row.
TEST_P(PlanCompilerStart, ChoosesTheProgramAndItsArguments) {
    const StartCase& c = GetParam();
    platform::FakePlatform system;
    addCompilers(system);
    system.programs.windows = c.windows;
    // Takes away the lookup only; /opt/wine/bin/wine stays on the disk, so a row with the wine
    // setting still finds Wine.
    if (!c.wineOnPath) system.programs.onPath.clear();
    std::string printed;
    const std::optional<CompilerStart> start =
        planCompilerStart(system.disk, system.syntax, system.programs, c.compilation, printed);
    // An empty program marks a row that must fail. There `shown` holds the message, and the test
    // ends here because there is no start to look into.
    if (c.program.empty()) {
        EXPECT_FALSE(start);
        EXPECT_EQ(printed, c.shown);
        return;
    }
    // Must stop the test, not just record a failure: the lines below dereference `start`. The
    // message is shown as the reason.
    ASSERT_TRUE(start) << printed;
    EXPECT_EQ(printed, "");
    EXPECT_EQ(start->program, c.program);
    // Compared piece by piece after splitting, so the test does not fix how a piece with blanks is
    // quoted, only that "/my fs/BGLC.EXE" arrives as one argument.
    EXPECT_EQ(splitCommandLine(start->commandLine), c.arguments);
    // Compared as plain text. Here the compiler's path stands without quotes even when it has
    // blanks, so this text is for reading and cannot be split back into the arguments.
    EXPECT_EQ(start->shown, c.shown);
}

// The failing rows also fix the order of the checks. "/fs/missing.exe" with no Wine reports the
// compiler's path, not the lack of Wine. A wine setting that is not a file is an error even though
// PATH has a Wine: the setting is never quietly replaced. For a row that runs, "-in %s -q" becomes
// "-in Z:\home\me\grid.asm -q" and is split into three arguments behind the compiler's file.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanCompilerStart,
    testing::Values(
        StartCase{"WindowsProgramRunsUnderWineFromPath", compilationOf("/fs/BGLC.EXE", "/home/me/grid.asm", "/Q"),
                  false, true, "/usr/bin/wine", Args{"/fs/BGLC.EXE", "/BGL", "Z:\\home\\me\\grid.asm", "/Q"},
                  "/usr/bin/wine /fs/BGLC.EXE /BGL \"Z:\\home\\me\\grid.asm\" /Q"},
        StartCase{"RelativeOutputStaysRelative", compilationOf("/fs/BGLC.EXE", "grid.asm"), false, true,
                  "/usr/bin/wine", Args{"/fs/BGLC.EXE", "/BGL", "grid.asm"},
                  "/usr/bin/wine /fs/BGLC.EXE /BGL \"grid.asm\" "},
        StartCase{"BlanksStayInTheirPieces", compilationOf("/my fs/BGLC.EXE", "/my dir/cell 1.asm", "/Q \"a b\""),
                  false, true, "/usr/bin/wine", Args{"/my fs/BGLC.EXE", "/BGL", "Z:\\my dir\\cell 1.asm", "/Q", "a b"},
                  "/usr/bin/wine /my fs/BGLC.EXE /BGL \"Z:\\my dir\\cell 1.asm\" /Q \"a b\""},
        StartCase{"PlaceholderTakesTheWindowsPath", compilationOf("/fs/BGLC.EXE", "/home/me/grid.asm", "-in %s -q"),
                  false, true, "/usr/bin/wine", Args{"/fs/BGLC.EXE", "-in", "Z:\\home\\me\\grid.asm", "-q"},
                  "/usr/bin/wine /fs/BGLC.EXE -in Z:\\home\\me\\grid.asm -q"},
        StartCase{"WineSettingComesBeforePath", compilationOf("/fs/BGLC.EXE", "grid.asm", "", "/opt/wine/bin/wine"),
                  false, true, "/opt/wine/bin/wine", Args{"/fs/BGLC.EXE", "/BGL", "grid.asm"},
                  "/opt/wine/bin/wine /fs/BGLC.EXE /BGL \"grid.asm\" "},
        StartCase{"WineSettingWithoutPath", compilationOf("/fs/BGLC.EXE", "grid.asm", "", "/opt/wine/bin/wine"), false,
                  false, "/opt/wine/bin/wine", Args{"/fs/BGLC.EXE", "/BGL", "grid.asm"},
                  "/opt/wine/bin/wine /fs/BGLC.EXE /BGL \"grid.asm\" "},
        StartCase{"NativeCompilerStartsItself", compilationOf("/fs/bglc.sh", "/home/me/grid.asm", "/Q"), false, true,
                  "/fs/bglc.sh", Args{"/BGL", "/home/me/grid.asm", "/Q"}, "/fs/bglc.sh /BGL \"/home/me/grid.asm\" /Q"},
        StartCase{"FileShorterThanTheHeaderIsNoWindowsProgram", compilationOf("/fs/MZ.txt", "grid.asm"), false, true,
                  "/fs/MZ.txt", Args{"/BGL", "grid.asm"}, "/fs/MZ.txt /BGL \"grid.asm\" "},
        StartCase{"WindowsStartsWindowsProgramsItself", compilationOf("/fs/BGLC.EXE", "/home/me/grid.asm"), true, true,
                  "/fs/BGLC.EXE", Args{"/BGL", "/home/me/grid.asm"}, "/fs/BGLC.EXE /BGL \"/home/me/grid.asm\" "},
        StartCase{"NoWine", compilationOf("/fs/BGLC.EXE", "grid.asm"), false, false, "", Args{},
                  "/fs/BGLC.EXE : bglc.exe is a Windows program: install Wine or set wine in latmesh.ini\n"},
        StartCase{"WineSettingNotAFile", compilationOf("/fs/BGLC.EXE", "grid.asm", "", "/opt/wine/bin"), false, true,
                  "", Args{}, "/opt/wine/bin : Invalid path to wine\n"},
        StartCase{"MissingCompilerNeedsNoWine", compilationOf("/fs/missing.exe", "grid.asm"), false, false, "", Args{},
                  "/fs/missing.exe : Invalid path to bglc.exe\n"}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// Both kinds of start hand the system Wine and the compiler's arguments, and
// the command traced at level 2, on the console among the messages, is the whole of it.
TEST(CompilerUnderWine, DetachedAndWaitedStartsRunWine) {
    // Both starts share one platform, so its console and its list of starts show them in the order
    // they were made.
    platform::FakePlatform system;
    addCompilers(system);
    const Compilation compilation = compilationOf("/fs/BGLC.EXE", "/home/me/grid.asm", "/Q");
    ConsoleTraceSink traces(system.console);
    const int detached =
        startCompiler(system.disk, system.syntax, system.programs, system.console, compilation, Trace(2, traces));
    const int waited =
        runCompiler(system.disk, system.syntax, system.programs, system.console, compilation, Trace(2, traces));
    const std::string printed = system.console.output();
    EXPECT_EQ(detached, 0);
    EXPECT_EQ(waited, 0);
    const std::string line = "bglc-command: /usr/bin/wine /fs/BGLC.EXE /BGL \"Z:\\home\\me\\grid.asm\" /Q\n";
    // One trace for each start and nothing else: the macro files beside the compiler keep warnings
    // out.
    EXPECT_EQ(printed, line + line);
    // Stops the test on a wrong count, since the entries are indexed below.
    ASSERT_EQ(system.programs.starts.size(), 2u);
    for (const platform::FakePrograms::Start& start : system.programs.starts) {
        EXPECT_EQ(start.program, "/usr/bin/wine");
        // The parentheses around the list keep the macro from taking its commas as separators of
        // its own arguments.
        EXPECT_EQ(splitCommandLine(start.commandLine), (Args{"/fs/BGLC.EXE", "/BGL", "Z:\\home\\me\\grid.asm", "/Q"}));
    }
    // The first entry is the detached start, the second the one waited for; apart from this flag
    // they are alike.
    EXPECT_FALSE(system.programs.starts[0].waited);
    EXPECT_TRUE(system.programs.starts[1].waited);
}

TEST(CompilerUnderWine, NoWineStartsNothing) {
    platform::FakePlatform system;
    addCompilers(system);
    // The compiler is still there and begins with "MZ", so the lack of Wine is the one reason left
    // to fail.
    system.programs.onPath.clear();
    EXPECT_EQ(startCompiler(system.disk, system.syntax, system.programs, system.console,
                            compilationOf("/fs/BGLC.EXE", "grid.asm"), noTrace),
              -1);
    // -1 and not 1, which is kept for a compiler that ran and ended with another status than 0.
    EXPECT_EQ(runCompiler(system.disk, system.syntax, system.programs, system.console,
                          compilationOf("/fs/BGLC.EXE", "grid.asm"), noTrace),
              -1);
    // Rules out that the Windows program was handed to the system directly when Wine was not
    // found.
    EXPECT_TRUE(system.programs.starts.empty());
}

}  // namespace

namespace {

// One row for compilerFolder: a path and the folder expected, spelled exactly so.
struct FolderCase {
    const char* name;
    std::string bglcpath;
    std::string folder;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class CompilerFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(CompilerFolder, IsSpelledAsThePathSpellsIt) {
    // The folder comes from the spelling alone, so the disk stays empty and the same syntax serves
    // for slashes, backslashes and drives.
    const platform::FakePlatform system;
    EXPECT_EQ(compilerFolder(system.syntax, GetParam().bglcpath), GetParam().folder);
}

// The two root rows are the edge cases of dropping the last separator: "/BGLC.EXE" would leave
// nothing, and "C:\BGLC.EXE" would leave "C:", which on Windows means the current folder of that
// drive. "C:BGLC.EXE" does name that folder and so gives "C:".
INSTANTIATE_TEST_SUITE_P(
    Cases, CompilerFolder,
    testing::Values(
        FolderCase{"AbsolutePath", "/home/me/fs/BGLC.EXE", "/home/me/fs"},
        FolderCase{"RelativePath", "fs/BGLC.EXE", "fs"}, FolderCase{"UpwardsPath", "../tools/bglc.exe", "../tools"},
        FolderCase{"BlanksInThePath", "my fs/bglc 1.exe", "my fs"},
        FolderCase{"BareNameIsTheCurrentFolder", "BGLC.EXE", "."}, FolderCase{"DotFolder", "./BGLC.EXE", "."},
        FolderCase{"TheRootKeepsItsSeparator", "/BGLC.EXE", "/"},
        FolderCase{"WindowsPath", "C:\\FS2002\\SDK\\BGLC.EXE", "C:\\FS2002\\SDK"},
        FolderCase{"WindowsRootKeepsItsSeparator", "C:\\BGLC.EXE", "C:\\"},
        FolderCase{"DriveAlone", "C:BGLC.EXE", "C:"}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// One row for the warnings: where the compiler lies, which files exist, and the whole console
// output expected.
struct MacroCase {
    const char* name;
    std::string bglcpath;
    std::vector<std::string> files;  // besides the compiler, as they are before the start
    std::string printed;
};

void PrintTo(const MacroCase& c, std::ostream* os) { *os << c.name; }

class MacroFileWarnings : public testing::TestWithParam<MacroCase> {};

// The expected line for one missing file. `folder` is spelled as the compiler's path spells it, so
// "tools/bglc.sh" is reported with "tools" and not with the absolute folder.
std::string warning(const std::string& name, const std::string& folder) {
    return "Warning: " + name + " is not in " + folder + ": bglc.exe will not find it\n";
}

// Each missing macro file gets its line before the compiler starts, which
// still starts; none of them is read.
TEST_P(MacroFileWarnings, NameEachMissingFileAndStartTheCompilerStill) {
    const MacroCase& c = GetParam();
    // Both ways to start must print the same warnings, so each row runs once detached and once
    // waited for.
    for (const bool waited : {false, true}) {
        // Made anew for each pass, so that the counts of starts and reads below begin at zero.
        platform::FakePlatform system;
        // Not "MZ", so the compiler starts itself and no row needs Wine.
        system.disk.addFile(c.bglcpath, "#!/bin/sh\n");
        for (const std::string& file : c.files) system.disk.addFile(file, "; macros\r\n");
        // Present in every row, but it matters only to compilers in /fs: a folder under a macro
        // file's name cannot be opened as a file and must be reported missing.
        system.disk.addFolder("/fs/LatMesh.inc/");
        const Compilation compilation = compilationOf(c.bglcpath, "grid.asm");
        const int status =
            waited ? runCompiler(system.disk, system.syntax, system.programs, system.console, compilation, noTrace)
                   : startCompiler(system.disk, system.syntax, system.programs, system.console, compilation, noTrace);
        // Without traces the output is the warnings alone, so an empty `printed` means that the
        // run was silent.
        EXPECT_EQ(system.console.output(), c.printed) << waited;
        EXPECT_EQ(status, 0);
        ASSERT_EQ(system.programs.starts.size(), 1u);
        // The path reaches the system as it was given, relative or not.
        EXPECT_EQ(system.programs.starts[0].program, c.bglcpath);
        // One read: the compiler's first bytes, which tell whether it is a Windows program.
        EXPECT_EQ(system.disk.count(platform::FakeFileSystem::Call::readFile), 1);
    }
}

// The fake's current folder is /work, so these lie beside the relative path "tools/bglc.sh". The
// rows below leave one out by index: 0 for TDFMacros.inc, 1 for TDFHeaders.inc, 2 for LatMesh.inc.
const std::vector<std::string> besideTools{"/work/tools/TDFMacros.inc", "/work/tools/TDFHeaders.inc",
                                           "/work/tools/LatMesh.inc"};

// When several files are missing, the lines follow the fixed order TDFMacros.inc, TDFHeaders.inc,
// LatMesh.inc, whatever the order of `files`.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacroFileWarnings,
    testing::Values(
        MacroCase{"AllThreeBesideIt", "tools/bglc.sh", besideTools, ""},
        MacroCase{"NoneBesideIt",
                  "tools/bglc.sh",
                  {},
                  warning("TDFMacros.inc", "tools") + warning("TDFHeaders.inc", "tools") +
                      warning("LatMesh.inc", "tools")},
        MacroCase{
            "TDFMacrosMissing", "tools/bglc.sh", {besideTools[1], besideTools[2]}, warning("TDFMacros.inc", "tools")},
        MacroCase{
            "TDFHeadersMissing", "tools/bglc.sh", {besideTools[0], besideTools[2]}, warning("TDFHeaders.inc", "tools")},
        MacroCase{"LatMeshMissing", "tools/bglc.sh", {besideTools[0], besideTools[1]}, warning("LatMesh.inc", "tools")},
        // The names are looked for as the source spells them.
        MacroCase{"ANameInOtherCase",
                  "tools/bglc.sh",
                  {besideTools[0], besideTools[1], "/work/tools/latmesh.inc"},
                  warning("LatMesh.inc", "tools")},
        MacroCase{"AFolderOfThatNameIsNoFile",
                  "/fs/bglc.sh",
                  {"/fs/TDFMacros.inc", "/fs/TDFHeaders.inc"},
                  warning("LatMesh.inc", "/fs")},
        // Files in the current folder are not beside a compiler elsewhere.
        MacroCase{"TheCurrentFolderIsNotTheCompilersFolder",
                  "/fs/bglc.sh",
                  {"/work/TDFMacros.inc", "/work/TDFHeaders.inc", "/work/LatMesh.inc"},
                  warning("TDFMacros.inc", "/fs") + warning("TDFHeaders.inc", "/fs") + warning("LatMesh.inc", "/fs")},
        MacroCase{"ACompilerInTheCurrentFolder",
                  "bglc.sh",
                  {"/work/TDFMacros.inc", "/work/TDFHeaders.inc"},
                  warning("LatMesh.inc", ".")},
        MacroCase{"AnAbsolutePath",
                  "/home/me/fs/bglc.sh",
                  {"/home/me/fs/TDFHeaders.inc"},
                  warning("TDFMacros.inc", "/home/me/fs") + warning("LatMesh.inc", "/home/me/fs")}),
    [](const testing::TestParamInfo<MacroCase>& info) { return std::string(info.param.name); });

// The warnings come before the command line that the traces of level 2 show
// on the console; a compilation that does not check (the later files of a
// region) prints none, and a compiler that cannot be planned gets no warning.
TEST(MacroFileWarnings, ComeBeforeTheCommandAndOnlyWhenAsked) {
    platform::FakePlatform system;
    system.disk.addFile("/fs/bglc.sh", "#!/bin/sh\n");
    // Empty files are enough, because being able to open them is what counts. LatMesh.inc is left
    // out to cause exactly one warning.
    system.disk.addFile("/fs/TDFMacros.inc", "");
    system.disk.addFile("/fs/TDFHeaders.inc", "");
    // Traces go to the same console as the warnings; otherwise their order could not be compared.
    ConsoleTraceSink traces(system.console);
    const Trace trace(2, traces);
    Compilation compilation = compilationOf("/fs/bglc.sh", "grid.asm");
    EXPECT_EQ(startCompiler(system.disk, system.syntax, system.programs, system.console, compilation, trace), 0);
    // LatMesh.inc is still missing, so only this flag keeps the second start from warning again.
    compilation.checkMacroFiles = false;
    EXPECT_EQ(runCompiler(system.disk, system.syntax, system.programs, system.console, compilation, trace), 0);
    // This compilation has the check switched on, yet planning fails first, so neither a warning
    // nor a trace appears, just the message.
    EXPECT_EQ(startCompiler(system.disk, system.syntax, system.programs, system.console,
                            compilationOf("/fs/missing.sh", "grid.asm"), trace),
              -1);
    const std::string printed = system.console.output();
    // The blank before the line's end belongs to the command: with empty arguments the command
    // line keeps its trailing blank.
    const std::string command = "bglc-command: /fs/bglc.sh /BGL \"grid.asm\" \n";
    EXPECT_EQ(printed,
              warning("LatMesh.inc", "/fs") + command + command + "/fs/missing.sh : Invalid path to bglc.exe\n");
    // The two that could be planned; the missing compiler added none.
    EXPECT_EQ(system.programs.starts.size(), 2u);
}

}  // namespace
