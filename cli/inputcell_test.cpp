/*
 * Checks how the cell is looked up in an input file: the values found, the traces and messages
 * printed, and how much of the file is read. A table of file contents is run twice, once with the
 * fake disk's default pieces and once in small pieces of several sizes, through printedAt and
 * expectCell. Other tests go through readInputCell, which reads once for both indices, and count
 * the reads or the bytes handed over. A lookup without a file name must end the process.
 */
#include "inputcell.h"

#include <gtest/gtest.h>

#include <string>

#include "fakeconsole.h"
#include "fakefiles.h"
#include "testcasename.h"
#include "tracesink.h"

namespace {

using LookupFunction = int32_t (*)(const InputText&, const char*, Trace, std::string&);

// Runs `lookup` on the file `filename` of `system`, traced at `level` on the
// console among its messages, as a run traces it; returns what it printed.
std::string printedAt(int level, LookupFunction lookup, platform::FakeFileSystem& system, const std::string& filename,
                      int32_t& result) {
    // The message follows the traces of its lookup, as the run prints them.
    StringTraceSink printed;
    std::string message;
    // The file is read afresh for each lookup, so expectCell reads it twice. The lookup fills both
    // the trace sink and the message, and must therefore run before the two are joined.
    result = lookup(readInputText(system, filename.c_str()), filename.c_str(), Trace(level, printed), message);
    return printed.text() + message;
}

/// `text` with every "{file}" replaced by `filename`.
std::string withFile(std::string text, const std::string& filename) {
    // The 6 is the length of "{file}". The search goes on behind the inserted name, so a name that
    // itself held "{file}" would not be replaced again and again.
    for (std::size_t at = 0; (at = text.find("{file}", at)) != std::string::npos; at += filename.size()) {
        text.replace(at, 6, filename);
    }
    return text;
}

struct LookupCase {
    const char* about;
    // A std::string with its own length, as some cases hold a zero byte.
    std::string bytes;  ///< the input file
    int level;          ///< the level of the traces
    // The column expected, -1 where the lookup fails.
    int32_t x;
    std::string printedX;  ///< by getXfromFile; "{file}" is the file's path
    int32_t y;
    std::string printedY;
};

// googletest prints a failing parameter with this operator, so a failure shows the case's words.
std::ostream& operator<<(std::ostream& out, const LookupCase& c) { return out << c.about; }

class Lookup : public testing::TestWithParam<LookupCase> {};

/// Looks the case's file up in `system` for X and Y and checks both: what
/// they print and what they find.
void expectCell(const LookupCase& c, platform::FakeFileSystem& system, const std::string& filename) {
    int32_t x = 0;
    int32_t y = 0;
    EXPECT_EQ(printedAt(c.level, getXfromFile, system, filename, x), withFile(c.printedX, filename));
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(printedAt(c.level, getYfromFile, system, filename, y), withFile(c.printedY, filename));
    EXPECT_EQ(y, c.y);
}

TEST_P(Lookup, FindsTheCell) {
    const LookupCase& c = GetParam();
    const std::string filename = "cells/cell.txt";
    platform::FakeFileSystem system;
    system.addFile(filename, c.bytes);
    expectCell(c, system, filename);
}

// The file handed over in pieces of every small size: a piece may end
// inside the keyword, a value or a CR LF.
TEST_P(Lookup, FindsTheCellWhateverThePieces) {
    const LookupCase& c = GetParam();
    const std::string filename = "cells/cell.txt";
    // The keyword has 8 characters, so for "Gridcell 12, 34" pieces of 8 end right behind it and
    // pieces of 9 take one blank of the value along. Pieces of 1 cut at every byte. The scanner
    // has to carry its stage and the matched part of the keyword from piece to piece, or these
    // sizes differ from the whole file.
    for (const std::size_t chunkSize : {1, 2, 3, 5, 8, 9, 13}) {
        SCOPED_TRACE("pieces of " + std::to_string(chunkSize));
        platform::FakeFileSystem system;
        system.addFile(filename, c.bytes);
        system.chunkSize = chunkSize;
        expectCell(c, system, filename);
    }
}

const std::string noKeyword = "Can't find keyword Gridcell in input file {file}\n";
const std::string noComma = "Can't find comma after keyword Gridcell in input file {file}\n";
// With one digit behind them these blanks make a value text of 255 characters, the longest
// accepted. The case of 256 puts one more blank in front: blanks count towards the length although
// they add nothing to the number.
const std::string blanks254(254, ' ');

// A value is the run of blanks and digits right after the keyword or the comma, and a run without
// digits reads as 0. So "Gridcell -3, -4" gives 0 and 0, as each run stops at the sign, and in
// "MyGridcells 8, 9" the "s" ends the column at once while the row is still 9. Only a keyword or
// comma that is not there, a text too long or a number out of range gives -1. In "GridGriGridcell"
// each "G" that breaks a match starts a new one.
INSTANTIATE_TEST_SUITE_P(
    Table, Lookup,
    testing::Values(
        LookupCase{"plain", "Gridcell 12, 34", 0, 12, "", 34, ""},
        LookupCase{"= ends the column at once", "Gridcell=12,34", 0, 0, "", 34, ""},
        LookupCase{"the column stops at a blank after digits", "Gridcell 12 7, 34", 0, 12, "", 34, ""},
        LookupCase{"a sign ends the value", "Gridcell -3, -4", 0, 0, "", 0, ""},
        LookupCase{"a TAB ends the value", "Gridcell\t12,\t34", 0, 0, "", 0, ""},
        LookupCase{"the keyword is case-sensitive", "gridcell 12, 34", 0, -1, noKeyword, -1, noKeyword},
        LookupCase{"GridCellDefine is not the keyword", "GridCellDefine 12, 34", 0, -1, noKeyword, -1, noKeyword},
        LookupCase{"the row on a later line", "Gridcell 12\n; note, 5\n", 0, 12, "", 5, ""},
        LookupCase{"the keyword then a line end", "Gridcell\n\nx\n , 7\n", 0, 0, "", 7, ""},
        LookupCase{"an empty file", "", 0, -1, noKeyword, -1, noKeyword},
        LookupCase{"only the first keyword counts", "Gridcell 1, 2\nGridcell 3, 4\n", 0, 1, "", 2, ""},
        LookupCase{"the keyword inside a comment", "; Gridcell 3, 4 was the old cell\nGridcell 5, 6\n", 0, 3, "", 4,
                   ""},
        LookupCase{"inside a longer word", "MyGridcells 8, 9", 0, 0, "", 9, ""},
        LookupCase{"after a start of the keyword", "GridGriGridcell 8, 9", 0, 8, "", 9, ""},
        LookupCase{"after most of the keyword", "GridcelGridcell 8, 9", 0, 8, "", 9, ""},
        LookupCase{"a CR inside the keyword", "Grid\r\rcell 8,\r 9", 0, 8, "", 9, ""},
        LookupCase{"a zero byte hides the keyword", std::string("x\0Gridcell 1, 2", 15), 0, -1, noKeyword, -1,
                   noKeyword},
        LookupCase{"a Ctrl-Z hides the keyword", "x\x1aGridcell 1, 2", 0, -1, noKeyword, -1, noKeyword},
        LookupCase{"a Ctrl-Z hides the comma", "Gridcell 12\x1a, 34", 0, 12, "", -1, noComma},
        LookupCase{"CR LF line ends", "Gridcell 12, 34\r\n", 0, 12, "", 34, ""},
        LookupCase{"a CR is dropped wherever it stands", "Gridcell 1\r2, 3\r4\r\n", 0, 12, "", 34, ""},
        LookupCase{"leading zeros", "Gridcell 0000000000000012, 0000000000000034", 0, 12, "", 34, ""},
        LookupCase{"no comma after the keyword", ", 3\nGridcell 12\n", 0, 12, "", -1, noComma},
        LookupCase{"the traces keep the leading blank", "Gridcell 12, 34", 2, 12,
                   "[getXfromFile] Use X value  12 from input file {file}\n", 34,
                   "[getYfromFile] Use Y value  34 from input file {file}\n"},
        LookupCase{"failures are tagged at level 2", "no cell", 2, -1, "[getXfromFile] " + noKeyword, -1,
                   "[getYfromFile] " + noKeyword},
        LookupCase{"no comma is tagged at level 2", "Gridcell 7", 2, 7,
                   "[getXfromFile] Use X value  7 from input file {file}\n", -1, "[getYfromFile] " + noComma},
        LookupCase{"no traces at level 1", "Gridcell 12", 1, 12, "", -1, noComma},
        LookupCase{"a value text of 255 characters", "Gridcell" + blanks254 + "7," + blanks254 + "8", 0, 7, "", 8, ""},
        LookupCase{"a value text of 256 characters", "Gridcell " + blanks254 + "7, " + blanks254 + "8", 0, -1,
                   "Can't use X value longer than 255 characters from input file {file}\n", -1,
                   "Can't use Y value longer than 255 characters from input file {file}\n"},
        LookupCase{"the largest 32-bit numbers", "Gridcell 2147483647, 2147483647", 0, 2147483647, "", 2147483647, ""},
        LookupCase{"numbers beyond 32 bits", "Gridcell 2147483648, 99999999999999999999", 0, -1,
                   "Can't use X value  2147483648 from input file {file}: out of range 0 to 2147483647\n", -1,
                   "Can't use Y value  99999999999999999999 from input file {file}: out of range 0 to 2147483647\n"},
        LookupCase{
            "out of range, tagged at level 2", "Gridcell 1, 4294967296", 2, 1,
            "[getXfromFile] Use X value  1 from input file {file}\n", -1,
            "[getYfromFile] Use Y value  4294967296 from input file {file}\n"
            "[getYfromFile] Can't use Y value  4294967296 from input file {file}: out of range 0 to 2147483647\n"}),
    [](const testing::TestParamInfo<LookupCase>& info) { return testCaseName(info.param.about); });

TEST(LookupFailure, MissingFile) {
    platform::FakeFileSystem system;
    const std::string missing = "no-such-cell.txt";
    int32_t result = 0;
    // At level 0 the message stands alone; at level 2 the tag of the lookup comes before it on the
    // same line.
    EXPECT_EQ(printedAt(0, getXfromFile, system, missing, result), "Can't read file " + missing + "\nStop\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(printedAt(2, getXfromFile, system, missing, result),
              "[getXfromFile] Can't read file " + missing + "\nStop\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(printedAt(2, getYfromFile, system, missing, result),
              "[getYfromFile] Can't read file " + missing + "\nStop\n");
    EXPECT_EQ(result, -1);
}

// The file is read once for both lookups, so a pipe, which gives its bytes
// once, serves as an input file.
TEST(ReadInputCell, ReadsTheFileOnceForBothIndices) {
    platform::FakeFileSystem system;
    system.addFile("cell.txt", "Gridcell 400, 100\r\n");
    CellIndex cell;
    platform::FakeConsole console;
    EXPECT_TRUE(readInputCell(system, platform::PathSyntax{}, "cell.txt", cell, console, noTrace));
    EXPECT_EQ(console.output(), "");
    // Both indices come from one reading: a second one would raise the count to 2.
    EXPECT_EQ(system.count(platform::FakeFileSystem::Call::readFile), 1);
    EXPECT_EQ(cell.x, 400);
    EXPECT_EQ(cell.y, 100);
}

struct BoundCase {
    const char* about;
    std::string bytes;   ///< the input file
    // A whole number of pieces when the scanner stops early, because a piece is handed over
    // complete even if its first bytes settle the matter.
    std::size_t handed;  ///< the bytes read of it, in pieces of 4,096
    CellIndex cell;
};

std::ostream& operator<<(std::ostream& out, const BoundCase& c) { return out << c.about; }

class ReadingBounded : public testing::TestWithParam<BoundCase> {};

// The file is read only as far as its values reach, in pieces: what is
// read is what the lookups need, whatever the size of the file.
TEST_P(ReadingBounded, ReadsOnlyAsFarAsTheValues) {
    const BoundCase& c = GetParam();
    platform::FakeFileSystem system;
    system.addFile("cell.txt", c.bytes);
    // The piece size sets the expected byte counts of the table, so the two must be changed
    // together.
    system.chunkSize = 4096;
    CellIndex cell;
    platform::FakeConsole console;
    EXPECT_TRUE(readInputCell(system, platform::PathSyntax{}, "cell.txt", cell, console, noTrace));
    EXPECT_EQ(system.bytesHanded, c.handed);
    EXPECT_EQ(cell.x, c.cell.x);
    EXPECT_EQ(cell.y, c.cell.y);
}

// Filler without a comma, a digit, a Ctrl-Z or a zero byte, so behind "Gridcell 400" it gives the
// scanner no reason to stop.
const std::string eightMiB(8 << 20, 'x');
const std::string eightMiBOfBlanks(8 << 20, ' ');

// The line end after the row stops the scanner in the first piece, 4096 bytes; behind 5000
// semicolons the row lies in the second piece, hence 8192. A row too long stops at its 256th
// character, but a column too long does not, since the row may still follow: all 8 + 8 MiB + 2
// bytes are read and the row is 7. Without a comma the 13 bytes of the first line and the whole
// filler are read.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadingBounded,
    testing::Values(
        BoundCase{"the row ends on the first line", "Gridcell 400, 100\n" + eightMiB, 4096, {400, 100}},
        BoundCase{"the row after the first piece",
                  std::string(5000, ';') + "Gridcell 400, 100\n" + eightMiB,
                  8192,
                  {400, 100}},
        BoundCase{"a row too long ends the reading", "Gridcell 400," + eightMiBOfBlanks, 4096, {400, -1}},
        BoundCase{"a zero byte ends the reading", "Gridcell 400" + std::string(1, '\0') + eightMiB, 4096, {400, -1}},
        BoundCase{"a Ctrl-Z ends the reading", "Gridcell\x1a" + eightMiB, 4096, {0, -1}},
        BoundCase{"no comma: the whole file", "Gridcell 400\n" + eightMiB, 8 * 1048576 + 13, {400, -1}},
        BoundCase{
            "a column too long: on to the comma", "Gridcell" + eightMiBOfBlanks + ",7", 8 * 1048576 + 10, {-1, 7}}),
    [](const testing::TestParamInfo<BoundCase>& info) { return testCaseName(info.param.about); });

// googletest's own simple expressions know \d but no brackets, while the POSIX ones know brackets
// but not \d, so the pattern is written both ways. The line number is left open because it moves
// with the source.
TEST(LookupDeathTest, NullFilename) {
#if GTEST_USES_SIMPLE_RE
    const std::string pattern = "Assertion failed: NULL!=filename, module latmesh, line \\d+";
#else
    const std::string pattern = "Assertion failed: NULL!=filename, module latmesh, line [0-9]+";
#endif
    // An empty InputText will do, because the file name is asserted before the input is looked at.
    const InputText input;
    std::string message;
    EXPECT_DEATH(getXfromFile(input, nullptr, noTrace, message), pattern);
    EXPECT_DEATH(getYfromFile(input, nullptr, noTrace, message), pattern);
}

}  // namespace
