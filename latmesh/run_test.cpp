// Whole runs over the fake platform: a fault at each call that writes a file
// (a failure or an exception), one run per call, ends the run with a message
// and -1, starts no compiler, keeps the old bytes of the files the run would
// replace and leaves no temporary file behind; a region is replaced whole or
// not at all, whatever the number of jobs.
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakeplatform.h"
#include "runtest.h"
#include "types.h"

namespace {

using platform::FakeFileSystem;
using platform::FakePlatform;
using Call = FakeFileSystem::Call;

/// A file the run writes.
struct Output {
    std::string path;
    std::string kind;      ///< the word its messages use: "output", "SVG", "KML", "settings"
    bool lasting = false;  ///< stored at once and kept whatever the run does next (the path of -b)
    bool fresh = false;    ///< not there before the run, which makes it new
    unsigned links = 1;    ///< the names of the file before the run: with two it is written in place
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
    /// The unnamed files the fake makes at a time: 0 makes every temporary file a named one, as on Windows.
    std::size_t unnamedFiles = 1000;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const std::string oldBytes = "old bytes that must survive\r\n";
const std::string settingsPath = "/work/latmesh.ini";
const std::string compilerSettings = "[latmesh]\r\nbglcpath=bglc.exe\r\n";
/// A compiler that is no Windows program, so that it is started directly on every build.
const std::string compilerBytes = "#!/bin/sh\n";
/// A settings file that names the compiler, the compiler, and the three macro
/// files beside it, so that the run prints no warning.
const std::map<std::string, std::string> compilerFiles{
    {settingsPath, compilerSettings},
    {"bglc.exe", compilerBytes},
    {"TDFMacros.inc", ""},
    {"TDFHeaders.inc", ""},
    {"LatMesh.inc", ""}};

const std::vector<Call> everyWritingCall = [] {
    std::vector<Call> calls;
    for (const WritingCall& writing : writingCalls) calls.push_back(writing.call);
    return calls;
}();

/// Gives the fake `system` the files of `c` as they are before its run.
void prepare(FakePlatform& system, const FaultCase& c) {
    system.disk.unnamedFiles = c.unnamedFiles;
    system.disk.addFile(settingsPath, "[latmesh]\r\nstep=5\r\n");
    for (const auto& [path, bytes] : c.inputs) system.disk.addFile(path, bytes);
    for (const Output& output : c.outputs) {
        if (output.fresh) continue;
        system.disk.addFile(output.path, oldBytes);
        system.disk.setLinkCount(output.path, output.links);
    }
}

/// The names of the files of `system`.
std::vector<std::string> fileNames(const FakePlatform& system) {
    std::vector<std::string> names;
    for (const auto& file : system.disk.files()) names.push_back(file.first);
    return names;
}

/// Runs latmesh with the arguments of `c` over `system`; its status and what it printed.
std::pair<int, std::string> run(FakePlatform& system, const FaultCase& c) {
    const RunOutcome outcome = runOver(system, c.arguments);
    return {outcome.status, outcome.output};
}

/// The names of the files, in order.
std::vector<std::string> namesOf(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(file.first);
    return names;
}

/// What a fault at a call does: the call fails, or throws std::bad_alloc.
enum class Fault { fails, throws };

class FaultAtEveryCall : public testing::TestWithParam<FaultCase> {};

// Each call that writes a file, at each time the run makes it, once failing
// and once throwing: a message that names the file that could not be stored
// (the failure) or tells what was thrown, the line of a region, -1, no
// compiler, every file of the run there and no other (no temporary file),
// and only the files the case allows holding new bytes, then all of them.
TEST_P(FaultAtEveryCall, EndsWithAMessageAndKeepsTheOldFiles) {
    const FaultCase& c = GetParam();

    // A good run replaces every output, adds no file but the fresh outputs,
    // and tells how often each call is made.
    FakePlatform good;
    prepare(good, c);
    const std::map<std::string, std::string> before = good.disk.files();
    ASSERT_EQ(run(good, c), std::make_pair(0, std::string()));
    const std::map<std::string, std::string> after = good.disk.files();
    for (const Output& output : c.outputs) EXPECT_NE(good.disk.file(output.path), oldBytes) << output.path;
    std::vector<std::string> namesBefore = namesOf(before);
    std::vector<std::string> namesAfter = namesBefore;
    for (const Output& output : c.outputs)
        if (output.fresh) namesAfter.push_back(good.disk.resolve(output.path));
    std::sort(namesAfter.begin(), namesAfter.end());
    ASSERT_EQ(fileNames(good), namesAfter);
    EXPECT_EQ(good.programs.starts.size(), c.compilerStarts);
    // Every file is made, written and given its name.
    const auto outputs = static_cast<int>(c.outputs.size());
    EXPECT_GE(good.disk.count(Call::createTemporary), outputs);
    EXPECT_GE(good.disk.count(Call::write), outputs);
    EXPECT_GE(good.disk.count(Call::rename) + good.disk.count(Call::nameFile) + good.disk.count(Call::writeInPlace),
              outputs);

    /// The line a region's failure ends with, when `failed` is the file that was not stored at `call`.
    const auto regionLine = [&](Call call, std::size_t failed) -> std::string {
        if (!c.region) return "";
        if (!placesAFile(call)) return "No file of the region was replaced\n";
        return std::to_string(failed) + " of " + std::to_string(c.outputs.size()) +
               " files of the region were replaced; " + c.outputs[failed].path + " and those after it were not\n";
    };

    int faults = 0;
    for (const auto& writing : writingCalls) {
        const int made = good.disk.count(writing.call);
        const bool earlierMayBeNew =
            std::count(c.earlierFilesMayBeNew.begin(), c.earlierFilesMayBeNew.end(), writing.call) > 0;
        for (int n = 1; n <= made; ++n) {
            // The file whose store the fault stops, as the failure's message names it; the
            // exception at the same call stops the same file.
            const Output* failed = nullptr;
            for (const Fault fault : {Fault::fails, Fault::throws}) {
                ++faults;
                SCOPED_TRACE(std::string(FakeFileSystem::callName(writing.call)) + " #" + std::to_string(n) +
                             (fault == Fault::fails ? " fails" : " throws"));
                FakePlatform system;
                prepare(system, c);
                if (fault == Fault::fails) {
                    system.disk.failAt(writing.call, n);
                } else {
                    system.disk.throwAt(writing.call, n);
                }
                const auto [status, printed] = run(system, c);
                EXPECT_EQ(status, -1);
                EXPECT_TRUE(system.programs.starts.empty()) << system.programs.starts.front().program;

                if (fault == Fault::fails) {
                    for (std::size_t i = 0; i < c.outputs.size(); ++i) {
                        const Output& output = c.outputs[i];
                        // The settings file is written in one call, and any failure of it reads the same.
                        const std::string verb = output.kind == "settings" ? "write" : writing.verb;
                        if (printed == "Can't " + verb + " " + output.kind + " file " + output.path +
                                           ": Input/output error\nStop\n" + regionLine(writing.call, i))
                            failed = &output;
                    }
                    ASSERT_NE(failed, nullptr) << printed;
                } else {
                    EXPECT_EQ(printed,
                              "Out of memory\nStop\n" +
                                  regionLine(writing.call, static_cast<std::size_t>(failed - c.outputs.data())));
                }

                // A fresh output is there only where the case allows it, with all its new bytes.
                std::vector<std::string> expectedNames = namesBefore;
                for (const Output& output : c.outputs) {
                    if (!output.fresh) continue;
                    const std::optional<std::string> now = system.disk.file(output.path);
                    if (!now) continue;
                    EXPECT_TRUE(&output != failed && earlierMayBeNew) << output.path << " was made";
                    EXPECT_EQ(now, good.disk.file(output.path)) << output.path;
                    expectedNames.push_back(system.disk.resolve(output.path));
                }
                std::sort(expectedNames.begin(), expectedNames.end());
                // Every file of the run is there, and no other: no temporary file is left.
                EXPECT_EQ(fileNames(system), expectedNames);
                EXPECT_EQ(system.disk.unnamedOpen(), 0u);
                for (const auto& file : before) {
                    // Named, not bound: a lambda below uses the path.
                    const std::string& path = file.first;
                    const std::string& bytes = file.second;
                    const std::string now =
                        system.disk.files().count(path) > 0 ? system.disk.files().at(path) : "(missing)";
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
                    if (output.lasting && &output != failed && !output.fresh) {
                        EXPECT_EQ(system.disk.file(output.path), good.disk.file(output.path)) << output.path;
                    }
                }
            }
        }
    }
    EXPECT_GT(faults, 0);
}

const std::vector<Output> regionFiles{
    {"g_400_100.asm", "output"}, {"g_401_100.asm", "output"}, {"g_402_100.asm", "output"}};
const std::vector<Output> freshRegionFiles{{"g_400_100.asm", "output", false, true},
                                           {"g_401_100.asm", "output", false, true},
                                           {"g_402_100.asm", "output", false, true}};
/// A region whose middle file is not there yet.
const std::vector<Output> mixedRegionFiles{
    {"g_400_100.asm", "output"}, {"g_401_100.asm", "output", false, true}, {"g_402_100.asm", "output"}};
const std::vector<Call> namingCalls{Call::rename, Call::nameFile};
/// A region whose files have a second name each, and so are written in place.
const std::vector<Output> hardLinkedRegionFiles{{"g_400_100.asm", "output", false, false, 2},
                                                {"g_401_100.asm", "output", false, false, 2},
                                                {"g_402_100.asm", "output", false, false, 2}};

INSTANTIATE_TEST_SUITE_P(
    Runs, FaultAtEveryCall,
    testing::Values(
        FaultCase{"SingleRun", {"-x", "400", "-y", "100", "-o", "x.asm"}, {{"x.asm", "output"}}, {}, 0, {}},
        FaultCase{"SingleRunWithCompiler",
                  {"-x", "400", "-y", "100", "-o", "x.asm", "-c"},
                  {{"x.asm", "output"}},
                  compilerFiles,
                  1,
                  {}},
        FaultCase{
            "RegionOfThreeCells", {"--cells", "400-402,100", "-o", "g.asm"}, regionFiles, {}, 0, {Call::rename}, true},
        FaultCase{"RegionOfThreeCellsByThreeJobs",
                  {"--cells", "400-402,100", "-o", "g.asm", "-j", "3"},
                  regionFiles,
                  {},
                  0,
                  {Call::rename},
                  true},
        FaultCase{"RegionCompiledInTurn",
                  {"--cells", "400-402,100", "-o", "g.asm", "-c"},
                  regionFiles,
                  compilerFiles,
                  3,
                  {Call::rename},
                  true},
        FaultCase{"RegionCompiledInTurnByOneJob",
                  {"--cells", "400-402,100", "-o", "g.asm", "-c", "-j", "1"},
                  regionFiles,
                  compilerFiles,
                  3,
                  {Call::rename},
                  true},
        FaultCase{"RegionCompiledInTurnByThreeJobs",
                  {"--cells", "400-402,100", "-o", "g.asm", "-c", "-j", "3"},
                  regionFiles,
                  compilerFiles,
                  3,
                  {Call::rename},
                  true},
        FaultCase{"SingleRunWithMapsAndCompiler",
                  {"-x", "400", "-y", "100", "-o", "x.asm", "--svg", "m.svg", "--kml", "m.kml", "-c"},
                  {{"x.asm", "output"}, {"m.svg", "SVG"}, {"m.kml", "KML"}},
                  compilerFiles,
                  1,
                  everyWritingCall},
        // Files that are not there yet: made unnamed and linked, or, with no
        // unnamed files (Windows) or more than the limit of open files
        // leaves room for, made named and moved to a name no file has.
        FaultCase{
            "FreshSingleRun", {"-x", "400", "-y", "100", "-o", "x.asm"}, {{"x.asm", "output", false, true}}, {}, 0, {}},
        FaultCase{"FreshSingleRunWithoutUnnamedFiles",
                  {"-x", "400", "-y", "100", "-o", "x.asm"},
                  {{"x.asm", "output", false, true}},
                  {},
                  0,
                  {},
                  false,
                  0},
        FaultCase{"FreshRegionByThreeJobs",
                  {"--cells", "400-402,100", "-o", "g.asm", "-j", "3"},
                  freshRegionFiles,
                  {},
                  0,
                  namingCalls,
                  true},
        FaultCase{"FreshRegionWithoutUnnamedFiles",
                  {"--cells", "400-402,100", "-o", "g.asm", "-j", "1"},
                  freshRegionFiles,
                  {},
                  0,
                  namingCalls,
                  true,
                  0},
        FaultCase{"FreshRegionBeyondTheUnnamedFiles",
                  {"--cells", "400-402,100", "-o", "g.asm", "-j", "1"},
                  freshRegionFiles,
                  {},
                  0,
                  namingCalls,
                  true,
                  1},
        FaultCase{"RegionOfOldAndFreshFiles",
                  {"--cells", "400-402,100", "-o", "g.asm", "-j", "2"},
                  mixedRegionFiles,
                  {},
                  0,
                  namingCalls,
                  true},
        // Their bytes wait in temporary files, unnamed or named, until each is written in place.
        FaultCase{"HardLinkedRegionByThreeJobs",
                  {"--cells", "400-402,100", "-o", "g.asm", "-j", "3"},
                  hardLinkedRegionFiles,
                  {},
                  0,
                  {Call::writeInPlace},
                  true},
        FaultCase{"HardLinkedRegionWithoutUnnamedFiles",
                  {"--cells", "400-402,100", "-o", "g.asm", "-j", "1"},
                  hardLinkedRegionFiles,
                  {},
                  0,
                  {Call::writeInPlace},
                  true,
                  0},
        FaultCase{"FreshSingleRunWithMapsAndCompiler",
                  {"-x", "400", "-y", "100", "-o", "x.asm", "--svg", "m.svg", "--kml", "m.kml", "-c"},
                  {{"x.asm", "output", false, true}, {"m.svg", "SVG", false, true}, {"m.kml", "KML", false, true}},
                  compilerFiles,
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

// A failure at any step before the renames of a three-cell region, for each
// of its cells: the first failing cell is named, no file is replaced and no
// temporary file stays; the message ends with the system's reason of the
// failed call. With one job the failing cell is known; with three, the calls
// of the cells interleave, so only what is left is compared.
TEST(RunLatmesh, AFailingRegionReplacesNoFile) {
    for (const char* jobs : {"1", "3"}) {
        for (const WritingCall& step : writingCalls) {
            // The renames come after every file is written: below.
            if (placesAFile(step.call)) continue;
            const std::string message = std::string("Can't ") + step.verb + " output file ";
            for (int nth = 1; nth <= 3; ++nth) {
                SCOPED_TRACE(
                    std::string(FakeFileSystem::callName(step.call)) + " " + std::to_string(nth) + " with -j " + jobs);
                FakePlatform system;
                addOldFiles(system, threeCells);
                const std::map<std::string, std::string> before = system.disk.files();
                system.disk.failAt(step.call, nth, platform::SystemError::posix(ENOSPC));
                const RunOutcome outcome = runOver(system, {"--cells", "400-402,100", "-o", "g.asm", "-c", "-j", jobs});
                EXPECT_EQ(outcome.status, -1);
                const std::string ending = ": No space left on device\nStop\nNo file of the region was replaced\n";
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
            system.disk.failAt(Call::rename, nth, platform::SystemError::posix(EXDEV));
            const RunOutcome outcome = runOver(system, {"--cells", "400-402,100", "-o", "g.asm", "-j", jobs});
            const std::string& failed = threeCells[static_cast<std::size_t>(nth - 1)];
            EXPECT_EQ(outcome.status, -1);
            EXPECT_EQ(outcome.output, "Can't write output file " + failed + ": Invalid cross-device link\nStop\n" +
                                          std::to_string(nth - 1) + " of 3 files of the region were replaced; " +
                                          failed + " and those after it were not\n");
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
// failure of the first sync replaces no file and ends the run with its
// reason; one of the second comes after every file was replaced, which is
// no failure of a file: the run warns and ends with 0.
TEST(RunLatmesh, ARegionIsSyncedBetweenWritingAndRenaming) {
    const struct {
        Call call;
        bool replaced;
        int status;
        const char* output;
    } cases[] = {{Call::syncFiles, false, -1,
                  "Can't sync the files of the region to the disk: Input/output error\nStop\n"
                  "No file of the region was replaced\n"},
                 {Call::syncFolderEntries, true, 0,
                  "Warning: Can't sync the folder . to the disk: Input/output error; every file of the region is "
                  "written, but may not survive a crash of the system\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(FakeFileSystem::callName(c.call));
        FakePlatform system;
        addOldFiles(system, threeCells);
        system.disk.failAt(c.call, 1);
        const RunOutcome outcome = runOver(system, {"--cells", "400-402,100", "-o", "g.asm", "-j", "2"});
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.output, c.output);
        EXPECT_EQ(system.disk.count(Call::rename), c.replaced ? 3 : 0);
        EXPECT_EQ(system.disk.count(Call::sync), 0);  // no file is synced on its own
        EXPECT_EQ(system.disk.files().size(), 5u) << names(system.disk.files());
        for (const std::string& output : threeCells)
            EXPECT_EQ(system.disk.file("/work/" + output)->rfind("old ", 0) != 0, c.replaced) << output;
    }
}

// Standard output that did not take all that a run printed ends the run
// with -1 and, on standard error, why, with or without a reason known;
// the files the run wrote stay written.
TEST(RunLatmesh, AConsoleThatLostTextEndsTheRunWithTheReason) {
    const struct {
        platform::SystemError error;
        const char* printed;
    } cases[] = {{platform::SystemError::posix(ENOSPC), "latmesh: write error: No space left on device\n"},
                 {platform::SystemError(), "latmesh: write error\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        FakePlatform system;
        system.console.flushed = platform::SystemResult::failed(c.error);
        const RunOutcome outcome = runOver(system, {"-x", "400", "-y", "100", "-o", "g.asm", "-p"});
        EXPECT_EQ(outcome.status, -1);
        EXPECT_EQ(outcome.output, "p argument\n");
        EXPECT_EQ(system.console.errors(), c.printed);
        EXPECT_TRUE(system.disk.file("/work/g.asm").has_value());
    }
}

/// `synced` with the random part of each temporary file's name as "*".
std::vector<std::string> withoutRandomParts(std::vector<std::string> synced) {
    const std::string mark = "~latmesh-fakehost-4321-";
    for (std::string& path : synced) {
        const std::size_t at = path.find(mark);
        const std::size_t random = at + mark.size();
        if (at != std::string::npos && path.size() == random + 20 && path.compare(random + 16, 4, ".tmp") == 0)
            path.replace(random, 16, "*");
    }
    return synced;
}

// After the renames, the folder entries synced are those of the files
// renamed: the folder a link's final file is in, not the link's, each folder
// once, and only once every file of the region holds its new bytes.
TEST(RunLatmesh, ARegionSyncsTheFoldersOfTheFilesItRenamed) {
    FakePlatform system;
    addOldFiles(system, {"out/g_400_100.asm", "out/g_402_100.asm", "real/cell.asm"});
    system.disk.addLink("/work/out/g_401_100.asm", "/work/real/cell.asm");
    const std::vector<std::string> finals = {"/work/out/g_400_100.asm", "/work/real/cell.asm",
                                             "/work/out/g_402_100.asm"};
    bool allNew = false;
    system.disk.changeAt(Call::syncFolderEntries, 1, [&] {
        allNew = true;
        for (const std::string& path : finals) allNew = allNew && system.disk.file(path)->rfind("old ", 0) != 0;
    });
    const RunOutcome outcome = runOver(system, {"--cells", "400-402,100", "-o", "out/g.asm", "-j", "2"});
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(allNew);
    EXPECT_EQ(system.disk.count(Call::syncFolderEntries), 1);
    const std::vector<std::string> synced = withoutRandomParts(system.disk.synced);
    EXPECT_EQ(synced, (std::vector<std::string>{
                          "/work/out/~latmesh-fakehost-4321-*.tmp", "/work/real/~latmesh-fakehost-4321-*.tmp",
                          "/work/out/~latmesh-fakehost-4321-*.tmp", "/work/out/", "/work/real/"}));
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
        ASSERT_GT(synced.disk.count(Call::sync) + synced.disk.count(Call::syncFolder) +
                      synced.disk.count(Call::syncFiles),
                  0);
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
// by several threads, the later one found first: the folders come after the
// checks, before the first cell's file is looked at again, and the thread of
// cell 417 is held after its look at the target until cell 430 has been
// looked at and found to be a folder, so that a report of the failure first
// in time would name 430. The first of them in the run's order is reported,
// and no file is replaced.
TEST(RunLatmesh, TheFirstFailingCellInTheRunsOrderIsReported) {
    std::vector<std::string> outputs;
    for (int x = 400; x < 440; ++x) outputs.push_back("g_" + std::to_string(x) + "_100.asm");
    for (const char* jobs : {"2", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        FakePlatform system;
        addOldFiles(system, outputs);
        std::map<std::string, std::string> before = system.disk.files();
        before.erase("/work/g_417_100.asm");
        before.erase("/work/g_430_100.asm");
        std::once_flag foldersMade;
        system.disk.beforeInspect = [&](const std::string& path) {
            // The settings file is looked at before the checks too.
            if (system.disk.resolve(path).rfind("/work/g_", 0) != 0) return;
            std::call_once(foldersMade, [&] {
                for (const char* cell : {"/work/g_417_100.asm", "/work/g_430_100.asm"}) {
                    system.disk.remove(cell);
                    system.disk.addFolder(cell);
                }
            });
        };
        std::mutex gate;
        std::condition_variable opened;
        bool laterFound = false;
        bool heldInVain = false;
        system.disk.afterInspect = [&](const std::string& path) {
            const std::string target = system.disk.resolve(path);
            std::unique_lock<std::mutex> lock(gate);
            if (target == "/work/g_430_100.asm") {
                laterFound = true;
                opened.notify_all();
            } else if (target == "/work/g_417_100.asm") {
                // Bounded only so that a run that never gets to cell 430 fails instead of hanging.
                heldInVain = !opened.wait_for(lock, std::chrono::seconds(60), [&] { return laterFound; });
            }
        };
        const RunOutcome outcome = runOver(system, {"--cells", "400-439,100", "-o", "g.asm", "-j", jobs});
        EXPECT_FALSE(heldInVain) << "cell 430 was not reached while cell 417 was held";
        EXPECT_EQ(outcome.status, -1);
        EXPECT_EQ(outcome.output, "Can't write output file g_417_100.asm: it changed while the run was writing\nStop\n"
                                  "No file of the region was replaced\n");
        EXPECT_TRUE(system.disk.files() == before) << names(system.disk.files());
    }
}

// More jobs than 256 run as 256 threads: each thread that takes its first
// cell holds it until 256 threads hold one, so that all are started, and no
// other thread makes any of the 300 cells' files (a cell's file is looked at
// first as it is made, then again at its rename, on the thread of the renames).
TEST(RunLatmesh, MoreJobsThanTheMostRunAsTheMost) {
    FakePlatform system;
    std::mutex gate;
    std::condition_variable arrived;
    std::set<std::string> made;
    std::set<std::thread::id> threads;
    bool heldInVain = false;
    system.disk.afterInspect = [&](const std::string& path) {
        const std::string target = system.disk.resolve(path);
        if (target.rfind("/work/g_", 0) != 0) return;
        std::unique_lock<std::mutex> lock(gate);
        if (!made.insert(target).second || !threads.insert(std::this_thread::get_id()).second) return;
        arrived.notify_all();
        // Bounded only so that a run of fewer threads fails instead of hanging.
        if (!arrived.wait_for(lock, std::chrono::seconds(60), [&] { return threads.size() >= 256; })) heldInVain = true;
    };
    const RunOutcome outcome = runOver(system, {"--cells", "400-699,100", "-o", "g.asm", "-j", "1000"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_FALSE(heldInVain) << threads.size() << " threads took a cell";
    EXPECT_EQ(threads.size(), 256u);
    EXPECT_EQ(made.size(), 300u);
}

// A thread that took a cell before an earlier one failed carries it out:
// cell 401, a FIFO, is taken while cell 400 is held, and still gets its
// bytes after cell 400 is found changed (so that its reader is not left
// waiting), while the region's files stay as they were.
TEST(RunLatmesh, ACellTakenBeforeAnEarlierOneFailsIsCarriedOut) {
    FakePlatform system;
    addOldFiles(system, {"g_400_100.asm", "g_402_100.asm"});
    system.disk.addNode("/work/g_401_100.asm", platform::PathKind::fifo);
    std::mutex gate;
    std::condition_variable opened;
    bool fifoTaken = false;
    bool heldInVain = false;
    system.disk.afterInspect = [&](const std::string& path) {
        if (system.disk.resolve(path) != "/work/g_401_100.asm") return;
        const std::lock_guard<std::mutex> lock(gate);
        fifoTaken = true;
        opened.notify_all();
    };
    system.disk.beforeInspect = [&](const std::string& path) {
        if (system.disk.resolve(path) != "/work/g_400_100.asm") return;
        std::unique_lock<std::mutex> lock(gate);
        // Bounded only so that a run that never takes cell 401 fails instead of hanging.
        heldInVain = !opened.wait_for(lock, std::chrono::seconds(60), [&] { return fifoTaken; });
        lock.unlock();
        system.disk.remove("/work/g_400_100.asm");
        system.disk.addFolder("/work/g_400_100.asm");
    };
    const RunOutcome outcome = runOver(system, {"--cells", "400-402,100", "-o", "g.asm", "-j", "2"});
    EXPECT_FALSE(heldInVain);
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(outcome.output, "Can't write output file g_400_100.asm: it changed while the run was writing\nStop\n"
                              "No file of the region was replaced\n");
    FakePlatform alone;
    ASSERT_EQ(runOver(alone, {"-x", "401", "-y", "100", "-o", "cell.asm"}).status, 0);
    EXPECT_EQ(system.disk.received("/work/g_401_100.asm"), alone.disk.file("/work/cell.asm").value_or("(none)"));
    EXPECT_EQ(system.disk.file("/work/g_402_100.asm"), "old g_402_100.asm");
}

/// `output` without the argument echo of -d 1 and above, which differs between runs of other arguments.
std::string withoutEcho(const std::string& output) {
    std::string kept;
    for (std::size_t start = 0; start < output.size();) {
        const std::size_t end = std::min(output.find('\n', start), output.size() - 1) + 1;
        if (output.compare(start, 5, "argv[") != 0) kept.append(output, start, end - start);
        start = end;
    }
    return kept;
}

/// What a run of `cell` alone over a fresh fake prints at -d `level`, without its argument echo.
std::string tracedAlone(CellIndex cell, const std::string& level) {
    FakePlatform system;
    const std::vector<std::string> args = {
        "-x", std::to_string(cell.x), "-y", std::to_string(cell.y), "-d", level, "-o", "single.asm"};
    return withoutEcho(runOver(system, args).output);
}

const std::vector<CellIndex> sixCells = {{400, 100}, {401, 100}, {402, 100}, {400, 101}, {401, 101}, {402, 101}};

// Whatever the number of jobs, the traces of each cell come whole and in the
// run's order: what runs of its cells alone print, one after the other.
TEST(RunLatmesh, ATracedRegionPrintsTheTracesOfItsCellsInTheRunsOrder) {
    for (const std::string level : {"1", "2", "3"}) {
        std::string expected;
        for (const CellIndex& cell : sixCells) expected += tracedAlone(cell, level);
        for (const char* jobs : {"1", "2", "8"}) {
            SCOPED_TRACE("-d " + level + " -j " + jobs);
            FakePlatform system;
            const RunOutcome outcome =
                runOver(system, {"--cells", "400-402,100-101", "-o", "g.asm", "-d", level, "-j", jobs});
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(withoutEcho(outcome.output), expected);
            EXPECT_EQ(system.disk.files().size(), 6u);
        }
    }
}

// A traced region that fails prints the traces of the cells before the
// failing one, then those of the failing cell as far as it came, then its
// message, as one job does; nothing of the cells after it. A cell whose name
// a folder takes after the checks fails in its own place whatever the number
// of jobs; a throw at the third temporary file is the third cell's with one job.
TEST(RunLatmesh, ATracedRegionThatFailsPrintsTheTracesUpToTheFailingCell) {
    const std::string before = tracedAlone({400, 100}, "1") + tracedAlone({401, 100}, "1");
    const std::vector<std::string> args = {"--cells", "400-402,100-101", "-o", "g.asm", "-d", "1", "-j"};
    for (const char* jobs : {"1", "2", "8"}) {
        SCOPED_TRACE(std::string("a folder in the way, -j ") + jobs);
        FakePlatform system;
        std::once_flag folderMade;
        system.disk.beforeInspect = [&](const std::string& path) {
            // The settings file is looked at before the checks too.
            if (system.disk.resolve(path).rfind("/work/g_", 0) != 0) return;
            std::call_once(folderMade, [&] { system.disk.addFolder("/work/g_402_100.asm"); });
        };
        std::vector<std::string> run = args;
        run.push_back(jobs);
        const RunOutcome outcome = runOver(system, run);
        EXPECT_EQ(outcome.status, -1);
        EXPECT_EQ(withoutEcho(outcome.output), before + tracedAlone({402, 100}, "1") +
                                                   "Can't write output file g_402_100.asm: it changed while "
                                                   "the run was writing\nStop\nNo file of the region was replaced\n");
    }
    FakePlatform system;
    system.disk.throwAt(Call::createTemporary, 3);
    std::vector<std::string> run = args;
    run.push_back("1");
    const RunOutcome outcome = runOver(system, run);
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(withoutEcho(outcome.output),
              before + tracedAlone({402, 100}, "1") + "Out of memory\nStop\nNo file of the region was replaced\n");
}

struct SingleSyncCase {
    const char* name;
    std::vector<std::string> arguments;  ///< without the program itself
    std::string output;                  ///< the scenery file, as the run names it
    std::vector<std::string> synced;     ///< what the fake syncs, in order
};

void PrintTo(const SingleSyncCase& c, std::ostream* os) { *os << c.name; }

class SingleRunSync : public testing::TestWithParam<SingleSyncCase> {};

// A single run syncs its file's bytes before the rename and its folder's
// entry after it, before anything else (the maps after it) is synced, and
// never the files together as a region does. A failing sync of the file
// keeps the old bytes and ends the run with the reason; a failing sync of the
// folder comes after the rename, which stays: the run warns and ends with 0.
TEST_P(SingleRunSync, SyncsItsFileThenItsFolder) {
    const SingleSyncCase& c = GetParam();
    auto prepare = [&](FakePlatform& system) {
        system.disk.addFolder("/work/out");
        system.disk.addFolder("/work/maps");
        system.disk.addFile("/work/" + c.output, "old");
    };
    FakePlatform good;
    prepare(good);
    ASSERT_EQ(runOver(good, c.arguments).status, 0);
    EXPECT_EQ(withoutRandomParts(good.disk.synced), c.synced);
    EXPECT_EQ(good.disk.count(Call::syncFiles), 0);
    const std::string newBytes = good.disk.file("/work/" + c.output).value_or("");
    ASSERT_NE(newBytes, "old");

    const std::string folder =
        c.output.find('/') == std::string::npos ? "." : c.output.substr(0, c.output.find('/') + 1);
    for (const Call call : {Call::sync, Call::syncFolder}) {
        SCOPED_TRACE(FakeFileSystem::callName(call));
        FakePlatform system;
        prepare(system);
        system.disk.failAt(call, 1, platform::SystemError::posix(EACCES));
        const RunOutcome outcome = runOver(system, c.arguments);
        EXPECT_EQ(outcome.status, call == Call::sync ? -1 : 0);
        EXPECT_EQ(outcome.output,
                  call == Call::sync
                      ? "Can't write output file " + c.output + ": Permission denied\nStop\n"
                      : "Warning: Can't sync the folder " + folder + " to the disk: Permission denied; " + c.output +
                            " is written, but may not survive a crash of the system\n");
        EXPECT_EQ(system.disk.count(Call::rename), call == Call::sync ? 0 : 1);
        EXPECT_EQ(system.disk.file("/work/" + c.output), call == Call::sync ? "old" : newBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SingleRunSync,
    testing::Values(SingleSyncCase{"TheFileAlone",
                                   {"-x", "400", "-y", "100", "-o", "x.asm"},
                                   "x.asm",
                                   {"/work/~latmesh-fakehost-4321-*.tmp", "/work/"}},
                    SingleSyncCase{"InAFolderOfItsOwn",
                                   {"-x", "400", "-y", "100", "-o", "out/x.asm"},
                                   "out/x.asm",
                                   {"/work/out/~latmesh-fakehost-4321-*.tmp", "/work/out/"}},
                    // The map is not there yet: its bytes are synced in a file without a name.
                    SingleSyncCase{"BeforeItsMap",
                                   {"-x", "400", "-y", "100", "-o", "x.asm", "--svg", "maps/m.svg"},
                                   "x.asm",
                                   {"/work/~latmesh-fakehost-4321-*.tmp", "/work/", "(unnamed)", "/work/maps/"}}),
    [](const testing::TestParamInfo<SingleSyncCase>& info) { return std::string(info.param.name); });

struct MapThrowCase {
    const char* name;
    std::vector<std::string> arguments;  ///< without the program itself
    std::vector<std::string> outputs;    ///< the scenery files, replaced before the maps
    std::string map;                     ///< the map that is not replaced
    int mapWrite;                        ///< the write of the map that throws, from 1
};

void PrintTo(const MapThrowCase& c, std::ostream* os) { *os << c.name; }

class MapThrows : public testing::TestWithParam<MapThrowCase> {};

// An exception while a map is written comes after the pool, from the run's
// own thread: the run ends with what it printed so far, "Out of memory",
// "Stop" and -1; the scenery files are already replaced, the map keeps its
// old bytes, no temporary file stays and no compiler starts.
TEST_P(MapThrows, EndsTheRunWithTheExceptionsMessage) {
    const MapThrowCase& c = GetParam();
    auto prepare = [&](FakePlatform& system) {
        // The compiler with its macro files, so that a good run prints no warning.
        for (const auto& [path, bytes] : compilerFiles) system.disk.addFile(path, bytes);
        system.disk.addFile("/work/" + c.map, "old map");
        for (const std::string& output : c.outputs) system.disk.addFile("/work/" + output, "old");
    };
    FakePlatform good;
    prepare(good);
    const RunOutcome done = runOver(good, c.arguments);
    ASSERT_EQ(done.status, 0);
    // Each scenery file is one write; the map's writes come after them all.
    const int throwing = static_cast<int>(c.outputs.size()) + c.mapWrite;
    ASSERT_GE(good.disk.count(Call::write), throwing);
    FakePlatform system;
    prepare(system);
    const std::map<std::string, std::string> before = system.disk.files();
    system.disk.throwAt(Call::write, throwing);
    const RunOutcome outcome = runOver(system, c.arguments);
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(outcome.output, done.output + "Out of memory\nStop\n");
    EXPECT_EQ(system.disk.file("/work/" + c.map), "old map");
    for (const std::string& output : c.outputs)
        EXPECT_EQ(system.disk.file("/work/" + output), good.disk.file("/work/" + output));
    std::vector<std::string> names, namesBefore;
    for (const auto& file : system.disk.files()) names.push_back(file.first);
    for (const auto& file : before) namesBefore.push_back(file.first);
    EXPECT_EQ(names, namesBefore);
    EXPECT_TRUE(system.programs.starts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MapThrows,
    testing::Values(
        MapThrowCase{"TheOnlyWriteOfASingleRunsMap",
                     {"-x", "400", "-y", "100", "-o", "g.asm", "--svg", "m.svg", "-c"},
                     {"g.asm"},
                     "m.svg",
                     1},
        MapThrowCase{"TheSecondWriteOfARegionsMap",
                     {"--cells", "400-411,100-102", "-s", "1", "-o", "g.asm", "--kml", "m.kml", "-j", "4", "-c"},
                     [] {
                         std::vector<std::string> outputs;
                         for (int y = 100; y <= 102; ++y)
                             for (int x = 400; x <= 411; ++x)
                                 outputs.push_back("g_" + std::to_string(x) + "_" + std::to_string(y) + ".asm");
                         return outputs;
                     }(),
                     "m.kml",
                     2},
        MapThrowCase{"TheSecondWriteOfTheMapOfADescription",
                     {"--cells", "400-411,100-102", "-s", "1", "--where", "--svg", "m.svg"},
                     {},
                     "m.svg",
                     2}),
    [](const testing::TestParamInfo<MapThrowCase>& info) { return std::string(info.param.name); });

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
// (or the naming of a new one) and the last waits until the last is made, so
// that the region is old or new, never a mix; a map, a file of its own, is
// written after that.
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
                  "rename /work/g_402_100.asm", "release", "nameFile /work/m.svg"}},
        HeldCase{"SingleRunWithAMap",
                 {"-x", "400", "-y", "100", "-o", "one.asm", "--kml", "m.kml"},
                 {},
                 {"hold", "rename /work/one.asm", "release", "nameFile /work/m.kml"}},
        HeldCase{"RegionOfNewFiles",
                 {"--cells", "410-411,100", "-o", "n.asm", "-j", "2"},
                 {},
                 {"hold", "nameFile /work/n_410_100.asm", "nameFile /work/n_411_100.asm", "release"}}),
    [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// A thread of their own takes the interrupts of a run that writes several
// cells, starts the compiler or traces; a run of one cell, with its maps,
// lets them wait out its steps on its one thread, and so does a run that
// stops before it writes anything.
TEST(RunLatmesh, TakesTheInterruptsOnAThreadWhereTheRunNeedsOne) {
    const struct {
        std::vector<std::string> arguments;
        bool onThread;
    } cases[] = {
        {{"-x", "400", "-y", "100", "-o", "one.asm"}, false},
        {{"-x", "400", "-y", "100", "-o", "one.asm", "--svg", "m.svg", "--kml", "m.kml"}, false},
        {{"-x", "400", "-y", "100", "-o", "one.asm", "-j", "4"}, false},
        {{"-x", "999", "-y", "100", "-o", "one.asm"}, false},
        {{"--cells", "400-401,100", "-o", "g.asm", "-j", "1"}, true},
        {{"-x", "400", "-y", "100", "-o", "one.asm", "-c"}, true},
        {{"-x", "400", "-y", "100", "-o", "one.asm", "-d", "1"}, true},
    };
    for (const auto& c : cases) {
        FakePlatform system;
        for (const auto& [path, bytes] : compilerFiles) system.disk.addFile(path, bytes);
        runOver(system, c.arguments);
        EXPECT_EQ(system.disk.interruptsOnThread, c.onThread) << testing::PrintToString(c.arguments);
    }
}

}  // namespace

// A run that writes files asks for the lock of each folder it writes into
// before its checks: its first scenery file stands for a region's folder,
// and every map for its own; a run that only describes cells locks the
// folders of its maps alone, and a run that stops before its plan none.
TEST(RunLatmesh, LocksTheFoldersItWritesIntoBeforeItsChecks) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> locked;
    };
    const std::vector<Case> cases = {
        {{"-x", "400", "-y", "100", "-o", "out/g.asm"}, {"out/g.asm"}},
        {{"--cells", "400-402,100", "-o", "out/g.asm"}, {"out/g_400_100.asm"}},
        {{"--cells", "400-402,100", "-o", "g.asm", "--svg", "maps/a.svg", "--kml", "b.kml"},
         {"g_400_100.asm", "maps/a.svg", "b.kml"}},
        {{"--where", "-x", "400", "-y", "100", "--geojson", "c.json"}, {"c.json"}},
        {{"--where", "-x", "400", "-y", "100"}, {}},
        {{"-h"}, {}},
        // Refused by the checks (one file written twice), after the lock was asked for.
        {{"-x", "400", "-y", "100", "-o", "same.asm", "--svg", "same.asm"}, {"same.asm", "same.asm"}},
    };
    for (const Case& run : cases) {
        std::string spelled;
        for (const std::string& argument : run.arguments) spelled += argument + " ";
        SCOPED_TRACE(spelled);
        FakePlatform system;
        system.disk.addFolder("out");
        system.disk.addFolder("maps");
        runOver(system, run.arguments);
        EXPECT_EQ(system.disk.locked, run.locked);
    }
}
