/*
 * Checks the path functions, mostly against tables whose loops name the failing path. Splitting
 * uses the system's syntax, while the Windows name tests build a PathSyntax of their own, so that
 * the machine's code page has no say in them. The checkFile test needs real files and makes them
 * in a TestFolder; the tables for the other functions are compared as text alone. Null pointers
 * are tried in death tests, since the assertion ends the process.
 */
#include "paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "testfolder.h"

namespace {

TEST(SplitPath, FourParts) {
    // In every row the four parts joined give the path back, so no character may be lost. A final
    // dot is an extension by itself: "cell." splits into "cell" and ".".
    const struct {
        const char* path;
        PathParts parts;
    } cases[] = {
        {"C:\\scenery\\cell.txt", {"C:", "\\scenery\\", "cell", ".txt"}},
        {"cell", {"", "", "cell", ""}},
        {"..\\data\\cell.old.txt", {"", "..\\data\\", "cell.old", ".txt"}},
        {"C:\\my.dir\\cell", {"C:", "\\my.dir\\", "cell", ""}},
        {"C:\\x\\.ini", {"C:", "\\x\\", "", ".ini"}},
        {"data/cell.txt", {"", "data/", "cell", ".txt"}},
        {"data/", {"", "data/", "", ""}},
        {"C:cell.txt", {"C:", "", "cell", ".txt"}},
        {"cell.", {"", "", "cell", "."}},
        {"", {"", "", "", ""}},
        {"/usr/a.b\\c", {"", "/usr/a.b\\", "c", ""}},
    };
    // EXPECT_EQ goes on after a failure, so one wrong row shows all the parts that differ.
    for (const auto& c : cases) {
        const PathParts parts = splitPath(c.path, platform::systemPathSyntax());
        EXPECT_EQ(parts.drive, c.parts.drive) << c.path;
        EXPECT_EQ(parts.directory, c.parts.directory) << c.path;
        EXPECT_EQ(parts.name, c.parts.name) << c.path;
        EXPECT_EQ(parts.extension, c.parts.extension) << c.path;
    }
}

TEST(GetOutputFilename, DropsTheExtensionAndAddsAsm) {
    // "data/" and "" end up as a bare ".asm": a missing name is not refused here, while checkFile
    // answers it with -1. "cell." must lose its dot, or the result would be "cell..asm".
    const struct {
        const char* input;
        const char* output;
    } cases[] = {
        {"C:\\scenery\\cell.txt", "C:\\scenery\\cell.asm"},
        {"cell", "cell.asm"},
        {"..\\data\\cell.old.txt", "..\\data\\cell.old.asm"},
        {"C:\\my.dir\\cell", "C:\\my.dir\\cell.asm"},
        {"data/cell.txt", "data/cell.asm"},
        {"data/", "data/.asm"},
        {"", ".asm"},
        {"cell.", "cell.asm"},
        {"C:cell.txt", "C:cell.asm"},
        {"Data/CELL.TXT", "Data/CELL.asm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getOutputFilename(platform::systemPathSyntax(), c.input), c.output) << c.input;
}

TEST(CheckFile, NameMissingExistingOrNot) {
    const platform::TestFolder folder;
    const std::filesystem::path& dir = folder.path();
    // Serves two rows: "sub" exists but is no file to read, so 0; "sub/" has no name part, so -1.
    std::filesystem::create_directories(dir / "sub");
    // The unnamed stream is closed at the end of the statement, so the file is written out before
    // checkFile looks for it.
    std::ofstream(dir / "cell.txt") << "x";
    // Made so that the -1 of its row comes from the empty name part and not from a missing file.
    std::ofstream(dir / ".ini") << "x";
    // The final slash leaves `base` itself without a name, which its own row expects as -1.
    const std::string base = dir.string() + "/";
    // The row that ends with a backslash gives -1 on POSIX too, since splitPath takes both
    // separators on every system.
    const struct {
        std::string path;
        int result;
    } cases[] = {
        {"", -1},
        {"C:", -1},
        {base, -1},
        {base + "sub/", -1},
        {dir.string() + "\\", -1},
        {base + ".ini", -1},
        {base + "missing.txt", 0},
        {base + "sub", 0},
        {base + "cell.txt", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkFile(platform::systemFiles(), platform::systemPathSyntax(), c.path.c_str()), c.result) << c.path;
}

TEST(PathServices, NullFilenameIsAnAssertion) {
    // EXPECT_DEATH runs the call in a child process and matches its error output. The pattern
    // stops at "line", so the number after it may change.
    EXPECT_DEATH(checkFile(platform::systemFiles(), platform::systemPathSyntax(), nullptr),
                 "Assertion failed: NULL!=filename, module latmesh, line");
    EXPECT_DEATH(getOutputFilename(platform::systemPathSyntax(), nullptr),
                 "Assertion failed: NULL!=filename, module latmesh, line");
}

// Two spellings of one file that does not exist yet must give one text.
TEST(NormalisedAbsolute, TakesOutDotsAndRepeatedSlashes) {
    // In "/a/../../x.asm" the first ".." takes out "a" and the second finds nothing left, which
    // gives "/x.asm". ".." from "/work" leaves no step at all, hence "/".
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"x.asm", "/work/x.asm"},        {"./x.asm", "/work/x.asm"},
        {"dir/../x.asm", "/work/x.asm"}, {"dir//sub/./x.asm", "/work/dir/sub/x.asm"},
        {"/a/../../x.asm", "/x.asm"},    {"..", "/"},
        {"out/", "/work/out"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalisedAbsolute(c.path, "/work"), c.expected) << c.path;
}

TEST(FolderOf, IsAPathThatCanBeOpened) {
    // "x.asm" has no slash and gets "."; "./x.asm" is cut before its slash at 1 and gives the
    // same; "/x.asm" has its slash at 0 and must keep it.
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"x.asm", "."}, {"./x.asm", "."}, {"out/x.asm", "out"}, {"/x.asm", "/"}, {"/work/out/x.asm", "/work/out"},
    };
    for (const auto& c : cases) EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
}

// The names Windows refuses, or would make under another name, found from
// the path alone, so that the checks refuse them before a run writes.
TEST(WindowsNameProblem, FindsWhatWindowsRefusesOrChanges) {
    using P = WindowsNameProblem;
    const struct {
        const char* path;
        P problem;
    } cases[] = {
        {"g.asm", P::none},
        {"C:\\scenery\\g.asm", P::none},
        {"C:g.asm", P::none},
        {"..\\out/./g.asm", P::none},
        {"\\\\server\\share\\g.asm", P::none},
        {"my maps\\a b.svg", P::none},
        {"out..\\g.asm", P::none},
        {"out\\", P::none},
        {"", P::none},
        {"bad*.svg", P::character},
        {"b|d.kml", P::character},
        {"bad<.svg", P::character},
        {"bad>.svg", P::character},
        {"bad?.svg", P::character},
        {"say\"hi\".svg", P::character},
        {"g.asm:stream", P::character},
        {"C:\\a:b\\g.asm", P::character},
        {"tab\there.asm", P::character},
        {"line\nbreak.asm", P::character},
        {"\x1f.asm", P::character},
        {"fold*er\\g.asm", P::character},
        {"g.asm.", P::nameEnd},
        {"g.asm ", P::nameEnd},
        {"g...", P::nameEnd},
        {"out.\\g.asm", P::nameEnd},
        {"out./g.asm", P::nameEnd},
        {"out \\g.asm", P::none},
        {"\\\\?\\C:\\g.asm.", P::none},
        {"\\\\?\\C:\\bad*.asm", P::character},
        {"\\\\.\\pipe\\a|b", P::none},
        {"//./pipe/a|b", P::none},
    };
    // A default PathSyntax has no lead bytes, so each byte is judged by itself.
    for (const auto& c : cases) EXPECT_EQ(windowsNameProblem(c.path, platform::PathSyntax()), c.problem) << c.path;
}

// A trail byte of a double-byte character may be a '|' (0x7C in Shift-JIS);
// it is part of its character, not the character Windows refuses.
TEST(WindowsNameProblem, ATrailByteIsNoCharacterOfItsOwn) {
    platform::PathSyntax shiftJis;
    // One lead byte is enough for the strings below; the table is indexed by the byte's unsigned
    // value.
    shiftJis.leadBytes[0x83] = true;
    // The lead byte at 0 makes the scan step over index 1, so the '|' is never tested and the scan
    // goes on at the dot.
    EXPECT_EQ(windowsNameProblem("\x83|.svg", shiftJis), WindowsNameProblem::none);
    EXPECT_EQ(windowsNameProblem("\x83|.svg", platform::PathSyntax()), WindowsNameProblem::character);
    // Here the '|' stands before the lead byte, so it is a character of its own and must still be
    // found.
    EXPECT_EQ(windowsNameProblem("a|\x83x.svg", shiftJis), WindowsNameProblem::character);
}

}  // namespace
