// Whole runs over the fake platform: what the checks find at every file a
// run writes before it writes any. Two names of one file are refused however
// they are spelled, among the scenery files of a region too and with the
// program's own file and Wine; what looking at a target tells (its kind, its
// read-only state, an obstacle) is refused before the first file; a target
// that changes after the checks is refused, not written blindly; and a
// descriptor the run holds is written into where it stands.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fakeplatform.h"
#include "runtest.h"

namespace {

using platform::FakeFileSystem;
using platform::FakePlatform;
using platform::Obstacle;
using platform::PathKind;
using Call = FakeFileSystem::Call;

const std::string settingsPath = "/work/latmesh.ini";
const std::string oldBytes = "old bytes that must survive\r\n";

/// A run over the fake platform that is refused before any file is written.
struct RefusedRun {
    const char* name;
    std::function<void(FakePlatform&)> prepare;  ///< the files as they are before the run
    std::vector<std::string> arguments;          ///< without the program itself
    std::string message;                         ///< all it prints
};

void PrintTo(const RefusedRun& c, std::ostream* os) { *os << c.name; }

class RefusedBeforeAnyFileIsWritten : public testing::TestWithParam<RefusedRun> {};

// Nothing is made, renamed or written in place, the files stay as they
// were, no compiler starts, and the run says why with -1.
TEST_P(RefusedBeforeAnyFileIsWritten, WithAMessage) {
    const RefusedRun& c = GetParam();
    FakePlatform system;
    system.disk.addFile(settingsPath, "[latmesh]\r\nbglcpath=bglc.exe\r\n");
    c.prepare(system);
    const std::map<std::string, std::string> before = system.disk.files();
    const RunOutcome outcome = runOver(system, c.arguments);
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(outcome.output, c.message);
    EXPECT_EQ(system.disk.files(), before);
    for (const Call call : {Call::createTemporary, Call::openStream, Call::rename, Call::writeInPlace})
        EXPECT_EQ(system.disk.count(call), 0) << FakeFileSystem::callName(call);
    EXPECT_TRUE(system.programs.starts.empty());
}

/// A compiler that is a Windows program, and Wine where `wine` says.
void windowsCompiler(FakePlatform& system, const std::string& wine) {
    system.disk.addFile("/work/bglc.exe", "MZ\x90");
    system.disk.addFile(wine, "#!/bin/sh\n");
    system.programs.onPath["wine"] = wine;
}

const std::string regionEnd = "Stop\nNo file of the region was replaced\n";

INSTANTIATE_TEST_SUITE_P(
    Collisions, RefusedBeforeAnyFileIsWritten,
    testing::Values(
        RefusedRun{"MapIsALinkToTheSceneryFileNotMadeYet",
                   [](FakePlatform& s) { s.disk.addLink("a.svg", "out.asm"); },
                   {"-x", "400", "-y", "100", "-o", "out.asm", "--svg", "a.svg"},
                   "The SVG file a.svg is also the output file of this run\n"},
        RefusedRun{"LinkBetweenTwoMaps",
                   [](FakePlatform& s) { s.disk.addLink("m.svg", "m.kml"); },
                   {"-x", "400", "-y", "100", "-o", "x.asm", "--svg", "m.svg", "--kml", "m.kml"},
                   "The KML file m.kml is also the SVG file of this run\n"},
        RefusedRun{"MapIsALinkToACellFileOfTheRegion",
                   [](FakePlatform& s) { s.disk.addLink("m.svg", "g_401_100.asm"); },
                   {"--cells", "400-401,100", "-o", "g.asm", "--svg", "m.svg"},
                   "The SVG file m.svg is also the output file of this run\n"},
        RefusedRun{"CellFileIsALinkToAnEarlierOne",
                   [](FakePlatform& s) {
                       s.disk.addFile("g_400_100.asm", oldBytes);
                       s.disk.addLink("g_401_100.asm", "g_400_100.asm");
                   },
                   {"--cells", "400-402,100", "-o", "g.asm"},
                   "The output file g_401_100.asm is also the output file g_400_100.asm of this run\n"},
        RefusedRun{"CellFileIsALinkToALaterOneNotMadeYet",
                   [](FakePlatform& s) { s.disk.addLink("g_400_100.asm", "g_402_100.asm"); },
                   {"--cells", "400-402,100", "-o", "g.asm", "-j", "3"},
                   "The output file g_402_100.asm is also the output file g_400_100.asm of this run\n"},
        // Every collision is told, in the run's order of the cells, whichever way it was found.
        RefusedRun{"CollisionsInTheOrderOfTheCells",
                   [](FakePlatform& s) {
                       s.disk.addFile("g_400_100.asm", oldBytes);
                       s.disk.addLink("g_405_100.asm", "g_400_100.asm");
                       s.disk.addLink("g_403_100.asm", settingsPath);
                       s.disk.addLink("g_402_100.asm", "g_401_100.asm");
                       s.disk.addLink("g_404_100.asm", "g_401_100.asm");
                   },
                   {"--cells", "400-405,100", "-o", "g.asm"},
                   "The output file g_402_100.asm is also the output file g_401_100.asm of this run\n"
                   "The output file g_403_100.asm is also the settings file of this run\n"
                   "The output file g_404_100.asm is also the output file g_401_100.asm of this run\n"
                   "The output file g_405_100.asm is also the output file g_400_100.asm of this run\n"},
        RefusedRun{"TheProgramsOwnFile",
                   [](FakePlatform& s) {
                       s.disk.addFile(s.disk.program, "\x7f"
                                                      "ELF");
                   },
                   {"-x", "400", "-y", "100", "-o", "x.asm", "--svg", "/opt/latmesh/latmesh"},
                   "The SVG file /opt/latmesh/latmesh is also the program file of this run\n"},
        RefusedRun{"WineFoundOnPath",
                   [](FakePlatform& s) { windowsCompiler(s, "/work/bin/wine"); },
                   {"-x", "400", "-y", "100", "-o", "bin/wine", "-c"},
                   "The output file bin/wine is also the Wine program of this run\n"},
        RefusedRun{"WineOfTheSettings",
                   [](FakePlatform& s) {
                       windowsCompiler(s, "/usr/bin/wine");
                       s.disk.addFile("/opt/wine/wine", "#!/bin/sh\n");
                       s.disk.addFile(settingsPath, "[latmesh]\r\nbglcpath=bglc.exe\r\nwine=/opt/wine/wine\r\n");
                   },
                   {"--cells", "400-401,100", "-o", "/opt/wine/", "--kml", "/opt/wine/wine", "-c"},
                   "The KML file /opt/wine/wine is also the Wine program of this run\n"}),
    [](const testing::TestParamInfo<RefusedRun>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    WhatLookingTells, RefusedBeforeAnyFileIsWritten,
    testing::Values(
        RefusedRun{"ImmutableCellFile",
                   [](FakePlatform& s) {
                       s.disk.addFile("g_402_100.asm", oldBytes);
                       s.disk.setObstacle("g_402_100.asm", Obstacle::immutable);
                   },
                   {"--cells", "400-403,100", "-o", "g.asm"},
                   "Can't write output file g_402_100.asm: the file is immutable\n" + regionEnd},
        RefusedRun{"AppendOnlyCellFile",
                   [](FakePlatform& s) {
                       s.disk.addFile("g_401_100.asm", oldBytes);
                       s.disk.setObstacle("g_401_100.asm", Obstacle::appendOnly);
                   },
                   {"--cells", "400-403,100", "-o", "g.asm", "-j", "4"},
                   "Can't write output file g_401_100.asm: the file is append-only\n" + regionEnd},
        RefusedRun{"AnotherUsersFileInAStickyFolder",
                   [](FakePlatform& s) {
                       s.disk.addFile("g_400_100.asm", oldBytes);
                       s.disk.setObstacle("g_400_100.asm", Obstacle::stickyFolder);
                   },
                   {"--cells", "400-401,100", "-o", "g.asm"},
                   "Can't write output file g_400_100.asm: the file belongs to another user in a sticky folder\n" +
                       regionEnd},
        RefusedRun{"NameTooLongForItsFolder",
                   [](FakePlatform& s) { s.disk.setObstacle("g_401_100.asm", Obstacle::nameTooLong); },
                   {"--cells", "400-401,100", "-o", "g.asm"},
                   "Can't write output file g_401_100.asm: the name is too long for its folder\n" + regionEnd},
        // As the Windows build finds them: a name it takes no file of, or
        // one whose end it drops, is refused before the scenery files.
        RefusedRun{"MapNameWithACharacterWindowsRefuses",
                   [](FakePlatform& s) { s.disk.setObstacle("bad*.svg", Obstacle::nameCharacter); },
                   {"-x", "400", "-y", "100", "-o", "x.asm", "--svg", "bad*.svg"},
                   "Can't write SVG file bad*.svg: Windows takes none of < > : \" | ? * or a control character in "
                   "a name; choose another name\nStop\n"},
        RefusedRun{"MapNameOfARegionThatWindowsWouldChange",
                   [](FakePlatform& s) { s.disk.setObstacle("m.kml.", Obstacle::nameEnd); },
                   {"--cells", "400-401,100", "-o", "g.asm", "--kml", "m.kml."},
                   "Can't write KML file m.kml.: Windows drops a dot or blank at the end of a name and would write "
                   "another file; choose another name\n" +
                       regionEnd},
        RefusedRun{"CellNameWithACharacterWindowsRefuses",
                   [](FakePlatform& s) {
                       s.disk.addFile("g|_400_100.asm", oldBytes);
                       s.disk.setObstacle("g|_401_100.asm", Obstacle::nameCharacter);
                   },
                   {"--cells", "400-401,100", "-o", "g|.asm"},
                   "Can't write output file g|_401_100.asm: Windows takes none of < > : \" | ? * or a control "
                   "character in a name; choose another name\n" +
                       regionEnd},
        RefusedRun{"ReadOnlyMapOfASingleRun",
                   [](FakePlatform& s) {
                       s.disk.addFile("ro.asm", oldBytes);
                       s.disk.setReadOnly("ro.asm");
                   },
                   {"-x", "401", "-y", "100", "-o", "x.asm", "--svg", "ro.asm"},
                   "Can't write SVG file ro.asm: the file is read-only\nStop\n"},
        RefusedRun{"MapThatIsABlockDevice",
                   [](FakePlatform& s) { s.disk.addNode("/work/disk", PathKind::blockDevice); },
                   {"--cells", "400-401,100", "-o", "g.asm", "--kml", "disk"},
                   "Can't write KML file disk: it is a block device\n" + regionEnd},
        RefusedRun{"MapThatIsASocket",
                   [](FakePlatform& s) { s.disk.addNode("/work/m.sock", PathKind::socket); },
                   {"--cells", "400-401,100", "-o", "g.asm", "--svg", "m.sock"},
                   "Can't write SVG file m.sock: it is a socket\n" + regionEnd},
        RefusedRun{"MapThatIsALinkToNoFile",
                   [](FakePlatform& s) { s.disk.addLink("m.svg", "/work/gone/m.svg"); },
                   {"--cells", "400-401,100", "-o", "g.asm", "--svg", "m.svg"},
                   "Can't write SVG file m.svg: the symbolic link points to no file\n" + regionEnd},
        RefusedRun{"MapInAFolderThatIsNotThere",
                   [](FakePlatform&) {},
                   {"--cells", "400-401,100", "-o", "g.asm", "--svg", "missing/m.svg"},
                   "Can't open SVG file missing/m.svg: No such file or directory\n" + regionEnd},
        RefusedRun{"ReadOnlyMapOfADescription",
                   [](FakePlatform& s) {
                       s.disk.addFile("m.kml", oldBytes);
                       s.disk.setReadOnly("m.kml");
                   },
                   {"--cells", "400-401,100", "--where", "--kml", "m.kml"},
                   "Can't write KML file m.kml: the file is read-only\nStop\n"}),
    [](const testing::TestParamInfo<RefusedRun>& info) { return std::string(info.param.name); });

// What is not the same file is written: a link between two files that are
// not both the run's, and a compiler that needs no Wine, which then is no file the run reads.
TEST(Identity, DistinctFilesAreAllWritten) {
    FakePlatform system;
    system.disk.addFile("/work/real.asm", oldBytes);
    system.disk.addLink("g_401_100.asm", "real.asm");
    system.disk.addFile("/work/bglc.exe", "#!/bin/sh\n");
    // The macro files beside the compiler, so that it is started without a warning.
    for (const char* macros : {"TDFMacros.inc", "TDFHeaders.inc", "LatMesh.inc"})
        system.disk.addFile(std::string("/work/") + macros, "");
    system.disk.addFile(settingsPath, "[latmesh]\r\nbglcpath=bglc.exe\r\n");
    system.programs.onPath["wine"] = "/work/wine";
    const RunOutcome outcome = runOver(system, {"--cells", "400-402,100", "-o", "g.asm", "--svg", "wine", "-c"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_TRUE(system.disk.isLink("g_401_100.asm"));
    EXPECT_NE(system.disk.file("real.asm"), oldBytes);
    EXPECT_TRUE(system.disk.file("wine").has_value());
    EXPECT_EQ(system.programs.starts.size(), 3u);
}

/// A run whose target is changed by another program while it runs.
struct ChangedRun {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(FakePlatform&)> prepare;
    Call when;  ///< the change comes as the first call of this kind begins
    std::function<void(FakePlatform&)> change;
    std::string message;
    std::vector<std::string> replaced;  ///< the files given new bytes before the refusal
};

void PrintTo(const ChangedRun& c, std::ostream* os) { *os << c.name; }

class ChangedTargetsAreRefused : public testing::TestWithParam<ChangedRun> {};

// The changed target is refused with a message, keeps what the change made
// of it, and no file the run writes after it is written; no temporary file stays.
TEST_P(ChangedTargetsAreRefused, NotWrittenBlindly) {
    const ChangedRun& c = GetParam();
    FakePlatform system;
    system.disk.addFile(settingsPath, "");
    c.prepare(system);
    system.disk.changeAt(c.when, 1, [&] { c.change(system); });
    const RunOutcome outcome = runOver(system, c.arguments);
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(outcome.output, c.message);
    std::vector<std::string> changed;
    for (const auto& [path, bytes] : system.disk.files())
        if (bytes != oldBytes && path != settingsPath) changed.push_back(path);
    EXPECT_EQ(changed, c.replaced);
    for (const char* node : {"/work/fifo", "/work/g_400_100.asm", "/work/g_402_100.asm"})
        EXPECT_EQ(system.disk.received(node), "") << node;
}

/// Makes `path` a FIFO instead of the file it was.
void makeFifo(FakePlatform& system, const std::string& path) {
    system.disk.remove(path);
    system.disk.addNode(path, PathKind::fifo);
}

const std::vector<std::string> threeOldCells = {"g_400_100.asm", "g_401_100.asm", "g_402_100.asm"};

void addThreeOldCells(FakePlatform& system) {
    for (const std::string& cell : threeOldCells) system.disk.addFile(cell, oldBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ChangedTargetsAreRefused,
    testing::Values(
        ChangedRun{"CellFileLinkedToAnotherWhileTheRegionIsWritten",
                   {"--cells", "400-402,100", "-o", "g.asm", "-j", "1"},
                   addThreeOldCells,
                   Call::createTemporary,
                   [](FakePlatform& s) {
                       s.disk.remove("g_401_100.asm");
                       s.disk.addLink("g_401_100.asm", "g_400_100.asm");
                   },
                   "Can't write output file g_401_100.asm: it changed while the run was writing\n" + regionEnd,
                   {}},
        ChangedRun{"NewCellFileMadeAFifoWhileTheRegionIsWritten",
                   {"--cells", "400-402,100", "-o", "g.asm", "-j", "1"},
                   [](FakePlatform&) {},
                   Call::createTemporary,
                   [](FakePlatform& s) { s.disk.addNode("/work/g_402_100.asm", PathKind::fifo); },
                   "Can't write output file g_402_100.asm: it changed while the run was writing\n" + regionEnd,
                   {}},
        ChangedRun{"CellFileMadeALinkBeforeItsRename",
                   {"--cells", "400-402,100", "-o", "g.asm", "-j", "3"},
                   addThreeOldCells,
                   Call::rename,
                   [](FakePlatform& s) {
                       s.disk.addFile("/work/other.asm", oldBytes);
                       s.disk.addLink("g_402_100.asm", "other.asm");
                   },
                   "Can't write output file g_402_100.asm: it changed while the run was writing\nStop\n2 of 3 files "
                   "of the region were replaced; g_402_100.asm and those after it were not\n",
                   {"/work/g_400_100.asm", "/work/g_401_100.asm"}},
        // A new file is looked at again before it is given its name, too.
        ChangedRun{"NewCellFileMadeAFifoBeforeItIsNamed",
                   {"--cells", "400-402,100", "-o", "g.asm", "-j", "2"},
                   [](FakePlatform&) {},
                   Call::nameFile,
                   [](FakePlatform& s) { s.disk.addNode("/work/g_402_100.asm", PathKind::fifo); },
                   "Can't write output file g_402_100.asm: it changed while the run was writing\nStop\n2 of 3 files "
                   "of the region were replaced; g_402_100.asm and those after it were not\n",
                   {"/work/g_400_100.asm", "/work/g_401_100.asm"}},
        ChangedRun{"SingleFileMadeAFifoBeforeItsRename",
                   {"-x", "400", "-y", "100", "-o", "fifo"},
                   [](FakePlatform& s) { s.disk.addFile("fifo", oldBytes); },
                   Call::close,
                   [](FakePlatform& s) { makeFifo(s, "/work/fifo"); },
                   "Can't write output file fifo: it changed while the run was writing\nStop\n",
                   {}},
        ChangedRun{"MapMadeAFifoAfterTheChecks",
                   {"-x", "400", "-y", "100", "-o", "x.asm", "--svg", "fifo"},
                   [](FakePlatform& s) { s.disk.addFile("fifo", oldBytes); },
                   Call::createTemporary,
                   [](FakePlatform& s) { makeFifo(s, "/work/fifo"); },
                   "Can't write SVG file fifo: it changed while the run was writing\nStop\n",
                   {"/work/x.asm"}},
        ChangedRun{"HardLinkedCellFileMadeAFifoBeforeItIsWrittenInPlace",
                   {"--cells", "400-402,100", "-o", "g.asm", "-j", "2"},
                   [](FakePlatform& s) {
                       addThreeOldCells(s);
                       s.disk.setLinkCount("g_400_100.asm", 2);
                   },
                   Call::syncFiles,
                   [](FakePlatform& s) { makeFifo(s, "/work/g_400_100.asm"); },
                   "Can't write output file g_400_100.asm: it changed while the run was writing\nStop\n0 of 3 files "
                   "of the region were replaced; g_400_100.asm and those after it were not\n",
                   {}}),
    [](const testing::TestParamInfo<ChangedRun>& info) { return std::string(info.param.name); });

// A plain file that another program makes, or removes, between the checks
// and the moment the run opens it is written alike: made or replaced whole,
// as the run would have written it had it found it so, and nothing else left.
TEST(ChangedTargets, AFileThatAppearsOrGoesAfterTheChecksIsWrittenAlike) {
    const struct {
        const char* about;
        std::vector<std::string> arguments;
        bool oldFiles;  ///< whether the outputs are there before the run
        std::string changed;
    } cases[] = {
        {"a cell file appears", {"--cells", "400-402,100", "-o", "g.asm", "-j", "2"}, false, "/work/g_401_100.asm"},
        {"a cell file goes", {"--cells", "400-402,100", "-o", "g.asm", "-j", "2"}, true, "/work/g_401_100.asm"},
        {"the file of a single run appears",
         {"-x", "401", "-y", "100", "-o", "g_401_100.asm"},
         false,
         "/work/g_401_100.asm"},
        {"the file of a single run goes",
         {"-x", "401", "-y", "100", "-o", "g_401_100.asm"},
         true,
         "/work/g_401_100.asm"},
        {"a map appears", {"-x", "401", "-y", "100", "-o", "g_401_100.asm", "--svg", "m.svg"}, false, "/work/m.svg"},
        {"a map goes", {"-x", "401", "-y", "100", "-o", "g_401_100.asm", "--svg", "m.svg"}, true, "/work/m.svg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        FakePlatform reference;
        reference.disk.addFile(settingsPath, "");
        ASSERT_EQ(runOver(reference, c.arguments).status, 0);
        FakePlatform system;
        system.disk.addFile(settingsPath, "");
        if (c.oldFiles)
            for (const auto& [path, bytes] : reference.disk.files())
                if (path != settingsPath) system.disk.addFile(path, oldBytes);
        bool changed = false;
        system.disk.beforeInspect = [&](const std::string& path) {
            if (changed || system.disk.resolve(path) != c.changed) return;
            changed = true;
            if (c.oldFiles) {
                system.disk.remove(c.changed);
            } else {
                system.disk.addFile(c.changed, oldBytes);
            }
        };
        const RunOutcome outcome = runOver(system, c.arguments);
        EXPECT_TRUE(changed);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(system.disk.files() == reference.disk.files());
        EXPECT_EQ(system.disk.unnamedOpen(), 0u);
    }
}

// A descriptor the run holds (standard output sent to a file) is written
// into where it stands: its file keeps what it held and gets the bytes after
// it, and is neither replaced nor renamed; a map on it comes after the
// description. The same file as another output is still one file.
TEST(HeldDescriptor, IsWrittenIntoWhereItStands) {
    FakePlatform reference;
    ASSERT_EQ(runOver(reference, {"-x", "400", "-y", "100", "-o", "x.asm", "--svg", "m.svg"}).status, 0);
    const std::string scenery = reference.disk.file("x.asm").value_or("");
    const std::string svg = reference.disk.file("m.svg").value_or("");
    ASSERT_FALSE(scenery.empty());
    const struct {
        std::vector<std::string> arguments;
        std::string file;  ///< what log.txt holds after the run
    } cases[] = {
        {{"-x", "400", "-y", "100", "-o", "/dev/stdout"}, "keep\n" + scenery},
        {{"-x", "400", "-y", "100", "-o", "x.asm", "--svg", "/dev/fd/1"}, "keep\n" + svg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        FakePlatform system;
        system.disk.addFile("/work/log.txt", "keep\n");
        system.disk.holdDescriptor("/dev/stdout", 1, "/work/log.txt");
        system.disk.holdDescriptor("/dev/fd/1", 1, "/work/log.txt");
        const RunOutcome outcome = runOver(system, c.arguments);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(system.disk.file("log.txt"), c.file);
        EXPECT_EQ(system.disk.count(Call::openStream), 1);
    }
    FakePlatform system;
    system.disk.addFile("/work/log.txt", "keep\n");
    system.disk.holdDescriptor("/dev/stdout", 1, "/work/log.txt");
    const RunOutcome outcome = runOver(system, {"-x", "400", "-y", "100", "-o", "log.txt", "--svg", "/dev/stdout"});
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(outcome.output, "The SVG file /dev/stdout is also the output file of this run\n");
    EXPECT_EQ(system.disk.file("log.txt"), "keep\n");
}

}  // namespace
