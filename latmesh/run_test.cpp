// Whole runs over the fake platform: a fault at each call that writes a file,
// one run per call, ends the run with a message and -1, starts no compiler,
// keeps the old bytes of the files the run would replace and leaves no
// temporary file behind; an exception does the same; a region is replaced
// whole or not at all, whatever the number of jobs.
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fakeplatform.h"
#include "runtest.h"

namespace {

using platform::FakePlatform;
using platform::FakeFileSystem;
using Call = FakeFileSystem::Call;

/// A file the run writes.
struct Output {
    std::string path;
    std::string kind;      ///< the word its messages use: "output", "SVG", "KML", "settings"
    bool lasting = false;  ///< stored at once and kept whatever the run does next (the path of -b)
};

struct FaultCase {
    const char* name;
    std::vector<std::string> arguments;         ///< without the program itself
    std::vector<Output> outputs;                ///< every file the run replaces
    std::map<std::string, std::string> inputs;  ///< other files that are there before the run
    std::size_t compilerStarts = 0;             ///< how often a good run starts the compiler
    /// The calls whose failure may leave the files stored before it with
    /// their new bytes: in a run of several files, each is replaced whole,
    /// one after the other (a region's files only once all are written).
    std::vector<Call> earlierFilesMayBeNew;
    bool region = false;  ///< a failure is followed by the line that tells which files were replaced
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const std::string oldBytes = "old bytes that must survive\r\n";
const std::string settingsPath = "/work/latmesh.ini";
const std::string compilerSettings = "[latmesh]\r\nbglcpath=bglc.exe\r\n";
/// A compiler that is no Windows program, so that it is started directly on every build.
const std::string compilerBytes = "#!/bin/sh\n";

const std::vector<Call> everyWritingCall = [] {
    std::vector<Call> calls;
    for (const WritingCall& writing : writingCalls) calls.push_back(writing.call);
    return calls;
}();

/// Gives the fake `system` the files of `c` as they are before its run.
void prepare(FakePlatform& system, const FaultCase& c) {
    system.disk.addFile(settingsPath, "[latmesh]\r\nstep=5\r\n");
    for (const auto& [path, bytes] : c.inputs) system.disk.addFile(path, bytes);
    for (const Output& output : c.outputs) system.disk.addFile(output.path, oldBytes);
}

/// Runs latmesh with the arguments of `c` over `system`; its status and what it printed.
std::pair<int, std::string> run(FakePlatform& system, const FaultCase& c) {
    const RunOutcome outcome = runOver(system, c.arguments);
    return {outcome.status, outcome.output};
}

class FaultAtEveryCall : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultAtEveryCall, EndsWithAMessageAndKeepsTheOldFiles) {
    const FaultCase& c = GetParam();

    // A good run replaces every output, adds no file, and tells how often each call is made.
    FakePlatform good;
    prepare(good, c);
    const std::map<std::string, std::string> before = good.disk.files();
    ASSERT_EQ(run(good, c), std::make_pair(0, std::string()));
    const std::map<std::string, std::string> after = good.disk.files();
    for (const Output& output : c.outputs) EXPECT_NE(good.disk.file(output.path), oldBytes) << output.path;
    std::vector<std::string> namesBefore, namesAfter;
    for (const auto& file : before) namesBefore.push_back(file.first);
    for (const auto& file : after) namesAfter.push_back(file.first);
    ASSERT_EQ(namesAfter, namesBefore);
    EXPECT_EQ(good.programs.starts.size(), c.compilerStarts);

    int faults = 0;
    for (const auto& writing : writingCalls) {
        const int made = good.disk.count(writing.call);
        EXPECT_GE(made, static_cast<int>(c.outputs.size())) << FakeFileSystem::callName(writing.call);
        const bool earlierMayBeNew = std::count(c.earlierFilesMayBeNew.begin(), c.earlierFilesMayBeNew.end(),
                                                writing.call) > 0;
        for (int n = 1; n <= made; ++n, ++faults) {
            SCOPED_TRACE(std::string(FakeFileSystem::callName(writing.call)) + " #" + std::to_string(n) + " fails");
            FakePlatform system;
            prepare(system, c);
            system.disk.failAt(writing.call, n);
            const auto [status, printed] = run(system, c);
            EXPECT_EQ(status, -1);
            EXPECT_TRUE(system.programs.starts.empty()) << system.programs.starts.front().program;

            // The message names one file of the run: the one that could not be stored.
            const Output* failed = nullptr;
            for (std::size_t i = 0; i < c.outputs.size(); ++i) {
                const Output& output = c.outputs[i];
                // The settings file is written in one call, and any failure of it reads the same.
                const std::string verb = output.kind == "settings" ? "write" : writing.verb;
                std::string expected = "Can't " + verb + " " + output.kind + " file " + output.path + "\nStop\n";
                if (c.region && writing.call == Call::rename) {
                    expected += std::to_string(i) + " of " + std::to_string(c.outputs.size()) +
                                " files of the region were replaced; " + output.path + " and those after it were not\n";
                } else if (c.region) {
                    expected += "No file of the region was replaced\n";
                }
                if (printed == expected) failed = &output;
            }
            ASSERT_NE(failed, nullptr) << printed;

            // Every file of the run is there, and no other: no temporary file is left.
            std::vector<std::string> names;
            for (const auto& file : system.disk.files()) names.push_back(file.first);
            EXPECT_EQ(names, namesBefore);
            for (const auto& file : before) {
                const std::string& path = file.first;
                const std::string& bytes = file.second;
                const std::string now = system.disk.files().count(path) > 0 ? system.disk.files().at(path) : "(missing)";
                if (now == bytes) continue;
                const auto output = std::find_if(c.outputs.begin(), c.outputs.end(), [&](const Output& o) {
                    return system.disk.resolve(o.path) == path;
                });
                const bool replaced = now == after.at(path);
                // Only a lasting file, or another that the case allows, holds
                // new bytes, and then all of them; never the file that failed.
                const bool allowed = output != c.outputs.end() && &*output != failed && replaced &&
                                     (output->lasting || earlierMayBeNew);
                EXPECT_TRUE(allowed) << path << " holds \"" << now << "\"";
            }
            for (const Output& output : c.outputs) {
                if (output.lasting && &output != failed) {
                    EXPECT_EQ(system.disk.file(output.path), good.disk.file(output.path)) << output.path;
                }
            }
        }
    }
    EXPECT_GT(faults, 0);
}

const std::vector<Output> regionFiles{{"g_400_100.asm", "output"}, {"g_401_100.asm", "output"},
                                      {"g_402_100.asm", "output"}};

INSTANTIATE_TEST_SUITE_P(
    Runs, FaultAtEveryCall,
    testing::Values(
        FaultCase{"SingleRun", {"-x", "400", "-y", "100", "-o", "x.asm"}, {{"x.asm", "output"}}, {}, 0, {}},
        FaultCase{"SingleRunWithCompiler",
                  {"-x", "400", "-y", "100", "-o", "x.asm", "-c"},
                  {{"x.asm", "output"}},
                  {{settingsPath, compilerSettings}, {"bglc.exe", compilerBytes}},
                  1,
                  {}},
        FaultCase{"RegionOfThreeCells", {"--cells", "400-402,100", "-o", "g.asm"}, regionFiles, {}, 0,
                  {Call::rename}, true},
        FaultCase{"RegionOfThreeCellsByThreeJobs", {"--cells", "400-402,100", "-o", "g.asm", "-j", "3"}, regionFiles,
                  {}, 0, {Call::rename}, true},
        FaultCase{"RegionCompiledInTurn",
                  {"--cells", "400-402,100", "-o", "g.asm", "-c"},
                  regionFiles,
                  {{settingsPath, compilerSettings}, {"bglc.exe", compilerBytes}},
                  3,
                  {Call::rename},
                  true},
        FaultCase{"SingleRunWithMapsAndCompiler",
                  {"-x", "400", "-y", "100", "-o", "x.asm", "--svg", "m.svg", "--kml", "m.kml", "-c"},
                  {{"x.asm", "output"}, {"m.svg", "SVG"}, {"m.kml", "KML"}},
                  {{settingsPath, compilerSettings}, {"bglc.exe", compilerBytes}},
                  1,
                  everyWritingCall},
        // The path of -b is stored while the options are read, and stays
        // when the run fails later.
        FaultCase{"CompilerPathStored",
                  {"-b", "bglc.exe", "-x", "400", "-y", "100", "-o", "x.asm"},
                  {{settingsPath, "settings", true}, {"x.asm", "output"}},
                  {{"bglc.exe", compilerBytes}},
                  0,
                  {}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

/// Gives the fake system a settings file that names a compiler, and old files
/// where the run writes.
void addOldFiles(FakePlatform& system, const std::vector<std::string>& outputs) {
    system.disk.addFile("/work/latmesh.ini", "[latmesh]\nbglcpath=bglc.exe\n");
    system.disk.addFile("/work/bglc.exe", "");
    for (const std::string& output : outputs) system.disk.addFile("/work/" + output, "old " + output);
}

/// The names of the files, for a failure message that stays short.
std::string names(const std::map<std::string, std::string>& files) {
    std::string text;
    for (const auto& [path, bytes] : files) text += path + (bytes.rfind("old ", 0) == 0 ? " (old)" : " (new)") + "\n";
    return text;
}

const std::vector<std::string> threeCells = {"g_400_100.asm", "g_401_100.asm", "g_402_100.asm"};

// An exception at any step of storing the files, in a single run or a region
// with one job or several: a message, -1, the old files as they were, no
// temporary file, no compiler.
TEST(RunLatmesh, AnExceptionEndsTheRunWithAMessage) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> outputs;
        const char* expected;
    } runs[] = {
        {{"-x", "400", "-y", "100", "-o", "g.asm", "-c"}, {"g.asm"}, "Out of memory\nStop\n"},
        {{"--cells", "400-402,100", "-o", "g.asm", "-c", "-j", "1"}, threeCells,
         "Out of memory\nStop\nNo file of the region was replaced\n"},
        {{"--cells", "400-402,100", "-o", "g.asm", "-c", "-j", "3"}, threeCells,
         "Out of memory\nStop\nNo file of the region was replaced\n"},
    };
    for (const auto& r : runs) {
        for (const Call call : {Call::createTemporary, Call::write, Call::close, Call::rename}) {
            for (int nth = 1; nth <= static_cast<int>(r.outputs.size()); ++nth) {
                // A later rename that throws comes after files were replaced: below.
                if (call == Call::rename && nth > 1) continue;
                SCOPED_TRACE(std::string(FakeFileSystem::callName(call)) + " " + std::to_string(nth) + " of " + r.args[1] + " " +
                             r.args.back());
                FakePlatform system;
                addOldFiles(system, r.outputs);
                const std::map<std::string, std::string> before = system.disk.files();
                system.disk.throwAt(call, nth);
                const RunOutcome outcome = runOver(system, r.args);
                EXPECT_EQ(outcome.status, -1);
                const std::string expected =
                    call == Call::rename && r.outputs.size() > 1
                        ? "Out of memory\nStop\n0 of 3 files of the region were replaced; g_400_100.asm and those "
                          "after it were not\n"
                        : r.expected;
                EXPECT_EQ(outcome.output, expected);
                EXPECT_TRUE(system.disk.files() == before) << names(system.disk.files());
                EXPECT_TRUE(system.programs.starts.empty());
            }
        }
    }
}

// A failure at any step before the renames of a three-cell region, for each
// of its cells: the first failing cell is named, no file is replaced and no
// temporary file stays. With one job the failing cell is known; with three,
// the calls of the cells interleave, so only what is left is compared.
TEST(RunLatmesh, AFailingRegionReplacesNoFile) {
    for (const char* jobs : {"1", "3"}) {
        for (const WritingCall& step : writingCalls) {
            // The renames come after every file is written: below.
            if (step.call == Call::rename) continue;
            const std::string message = std::string("Can't ") + step.verb + " output file ";
            for (int nth = 1; nth <= 3; ++nth) {
                SCOPED_TRACE(std::string(FakeFileSystem::callName(step.call)) + " " + std::to_string(nth) + " with -j " + jobs);
                FakePlatform system;
                addOldFiles(system, threeCells);
                const std::map<std::string, std::string> before = system.disk.files();
                system.disk.failAt(step.call, nth);
                const RunOutcome outcome = runOver(system, {"--cells", "400-402,100", "-o", "g.asm", "-c", "-j", jobs});
                EXPECT_EQ(outcome.status, -1);
                const std::string ending = "\nStop\nNo file of the region was replaced\n";
                if (std::string(jobs) == "1") {
                    EXPECT_EQ(outcome.output, message + threeCells[static_cast<std::size_t>(nth - 1)] + ending);
                } else {
                    EXPECT_EQ(outcome.output.rfind(message, 0), 0u) << outcome.output;
                    EXPECT_EQ(outcome.output.substr(outcome.output.size() - ending.size()), ending);
                }
                EXPECT_TRUE(system.disk.files() == before) << names(system.disk.files());
                EXPECT_TRUE(system.programs.starts.empty());
            }
        }
    }
}

// A rename that fails: the renames stop there, the files before it are
// replaced, it and those after it keep their old bytes, and the message names
// it. The renames come one after the other whatever the number of jobs.
TEST(RunLatmesh, AFailingRenameNamesTheFirstFileNotReplaced) {
    for (const char* jobs : {"1", "3"}) {
        for (int nth = 1; nth <= 3; ++nth) {
            SCOPED_TRACE(std::to_string(nth) + " with -j " + jobs);
            FakePlatform system;
            addOldFiles(system, threeCells);
            system.disk.failAt(Call::rename, nth);
            const RunOutcome outcome = runOver(system, {"--cells", "400-402,100", "-o", "g.asm", "-j", jobs});
            const std::string& failed = threeCells[static_cast<std::size_t>(nth - 1)];
            EXPECT_EQ(outcome.status, -1);
            EXPECT_EQ(outcome.output, "Can't write output file " + failed + "\nStop\n" + std::to_string(nth - 1) +
                                          " of 3 files of the region were replaced; " + failed +
                                          " and those after it were not\n");
            EXPECT_EQ(system.disk.files().size(), 5u) << names(system.disk.files());
            for (int i = 0; i < 3; ++i) {
                const std::string& output = threeCells[static_cast<std::size_t>(i)];
                EXPECT_EQ(system.disk.file("/work/" + output)->rfind("old ", 0) == 0, i >= nth - 1) << output;
            }
        }
    }
}

// The files of a region are synced together after all are written and
// before the first rename, and their folder entries after the last: a
// failure of the first sync replaces no file, one of the second comes after
// every file was replaced.
TEST(RunLatmesh, ARegionIsSyncedBetweenWritingAndRenaming) {
    const struct {
        Call call;
        bool replaced;
        const char* last;
    } cases[] = {{Call::syncFiles, false, "No file of the region was replaced\n"},
                 {Call::syncFolderEntries, true, "Every file of the region was replaced\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(FakeFileSystem::callName(c.call));
        FakePlatform system;
        addOldFiles(system, threeCells);
        system.disk.failAt(c.call, 1);
        const RunOutcome outcome = runOver(system, {"--cells", "400-402,100", "-o", "g.asm", "-j", "2"});
        EXPECT_EQ(outcome.status, -1);
        EXPECT_EQ(outcome.output, std::string("Can't sync the files of the region to the disk\nStop\n") + c.last);
        EXPECT_EQ(system.disk.count(Call::rename), c.replaced ? 3 : 0);
        EXPECT_EQ(system.disk.count(Call::sync), 0);  // no file is synced on its own
        EXPECT_EQ(system.disk.files().size(), 5u) << names(system.disk.files());
        for (const std::string& output : threeCells)
            EXPECT_EQ(system.disk.file("/work/" + output)->rfind("old ", 0) != 0, c.replaced) << output;
    }
}

// --no-sync leaves every file to the system's cache: no sync of a file, of
// a folder or of the files together, for a region and for a single run with
// a map, and the same files as a run that syncs.
TEST(RunLatmesh, NoSyncSyncsNothingAndWritesTheSameFiles) {
    const std::vector<std::vector<std::string>> runs = {
        {"--cells", "400-402,100", "-o", "g.asm", "-j", "2", "--svg", "m.svg"},
        {"--cells", "400-402,100", "-o", "g.asm", "-j", "1"},
        {"-x", "400", "-y", "100", "-o", "g_400_100.asm", "--kml", "m.kml"}};
    for (const std::vector<std::string>& run : runs) {
        SCOPED_TRACE(run[0] + " " + run[1]);
        FakePlatform synced;
        addOldFiles(synced, threeCells);
        ASSERT_EQ(runOver(synced, run).status, 0);
        ASSERT_GT(synced.disk.count(Call::sync) + synced.disk.count(Call::syncFolder) + synced.disk.count(Call::syncFiles), 0);
        FakePlatform unsynced;
        addOldFiles(unsynced, threeCells);
        std::vector<std::string> args = run;
        args.push_back("--no-sync");
        const RunOutcome outcome = runOver(unsynced, args);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(unsynced.disk.count(Call::sync), 0);
        EXPECT_EQ(unsynced.disk.count(Call::syncFolder), 0);
        EXPECT_EQ(unsynced.disk.count(Call::syncFiles), 0);
        EXPECT_EQ(unsynced.disk.count(Call::syncFolderEntries), 0);
        EXPECT_TRUE(unsynced.disk.synced.empty());
        EXPECT_EQ(unsynced.disk.files(), synced.disk.files()) << names(unsynced.disk.files());
    }
}

// Cells whose names are taken by folders in the middle of a region written
// by many threads: the first of them in the run's order is reported, every
// time, and no file is replaced.
TEST(RunLatmesh, TheFirstFailingCellInTheRunsOrderIsReported) {
    std::vector<std::string> outputs;
    for (int x = 400; x < 440; ++x) outputs.push_back("g_" + std::to_string(x) + "_100.asm");
    for (int attempt = 0; attempt < 20; ++attempt) {
        FakePlatform system;
        addOldFiles(system, outputs);
        system.disk.remove("/work/g_417_100.asm");
        system.disk.remove("/work/g_430_100.asm");
        system.disk.addFolder("/work/g_417_100.asm");
        system.disk.addFolder("/work/g_430_100.asm");
        const std::map<std::string, std::string> before = system.disk.files();
        const RunOutcome outcome = runOver(system, {"--cells", "400-439,100", "-o", "g.asm", "-j", "8"});
        EXPECT_EQ(outcome.status, -1);
        EXPECT_EQ(outcome.output, "Can't open output file g_417_100.asm\nStop\nNo file of the region was replaced\n");
        EXPECT_TRUE(system.disk.files() == before) << names(system.disk.files());
    }
}

/// A run, the files it finds hard-linked, and the steps that replace or write
/// its targets together with the holds of interrupts, in order.
struct HeldCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> linked;   ///< targets with a second name, written in place
    std::vector<std::string> journal;  ///< as FakeFileSystem::journal has it
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class InterruptsHeldOff : public testing::TestWithParam<HeldCase> {};

// An interrupt that comes between the first rename of a run's scenery files
// and the last waits until the last is made, so that the region is old or
// new, never a mix; a map, a file of its own, is replaced after that.
TEST_P(InterruptsHeldOff, FromTheFirstRenameOfTheSceneryFilesToTheLast) {
    const HeldCase& c = GetParam();
    FakePlatform system;
    addOldFiles(system, threeCells);
    system.disk.addFile("/work/one.asm", "old one.asm");
    for (const std::string& path : c.linked) system.disk.setLinkCount("/work/" + path, 2);
    const RunOutcome outcome = runOver(system, c.arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(system.disk.journal, c.journal);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, InterruptsHeldOff,
    testing::Values(
        HeldCase{"Region",
                 {"--cells", "400-402,100", "-o", "g.asm", "-j", "3"},
                 {},
                 {"hold", "rename /work/g_400_100.asm", "rename /work/g_401_100.asm", "rename /work/g_402_100.asm",
                  "release"}},
        HeldCase{"RegionWithAHardLinkedFile",
                 {"--cells", "400-402,100", "-o", "g.asm", "-j", "1", "--svg", "m.svg"},
                 {"g_401_100.asm"},
                 {"hold", "rename /work/g_400_100.asm", "writeInPlace /work/g_401_100.asm",
                  "rename /work/g_402_100.asm", "release", "rename /work/m.svg"}},
        HeldCase{"SingleRunWithAMap",
                 {"-x", "400", "-y", "100", "-o", "one.asm", "--kml", "m.kml"},
                 {},
                 {"hold", "rename /work/one.asm", "release", "rename /work/m.kml"}}),
    [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

}  // namespace
