// Whole runs over the fake platform: a fault at each call that writes a file,
// one run per call, ends the run with a message and -1, starts no compiler,
// keeps the old bytes of the files the run would replace and leaves no
// temporary file behind.
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fakeplatform.h"

namespace {

using platform::FakePlatform;
using Call = FakePlatform::Call;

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
    /// one after the other.
    std::vector<Call> earlierFilesMayBeNew;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const std::string oldBytes = "old bytes that must survive\r\n";
const std::string settingsPath = "/work/latmesh.ini";
const std::string compilerSettings = "[latmesh]\r\nbglcpath=bglc.exe\r\n";
/// A compiler that is no Windows program, so that it is started directly on every build.
const std::string compilerBytes = "#!/bin/sh\n";

/// The calls that write a file, each of which can fail on its own.
const struct {
    Call call;
    const char* name;
    const char* verb;  ///< what its failure says: "Can't <verb> <kind> file <path>"
} writingCalls[] = {
    {Call::createTemporary, "createTemporary", "open"},
    {Call::write, "write", "write"},
    {Call::flush, "flush", "write"},
    {Call::close, "close", "write"},
    {Call::rename, "rename", "write"},
};

const std::vector<Call> everyWritingCall{Call::createTemporary, Call::write, Call::flush, Call::close, Call::rename};

/// A fake holding the files of `c` as they are before its run.
FakePlatform prepared(const FaultCase& c) {
    FakePlatform system;
    system.addFile(settingsPath, "[latmesh]\r\nstep=5\r\n");
    for (const auto& [path, bytes] : c.inputs) system.addFile(path, bytes);
    for (const Output& output : c.outputs) system.addFile(output.path, oldBytes);
    return system;
}

/// Runs latmesh with the arguments of `c` over `system`; its status and what it printed.
std::pair<int, std::string> run(FakePlatform& system, const FaultCase& c) {
    std::vector<std::string> words{system.program};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    const int status = runLatmesh(system, static_cast<int>(words.size()), argv.data());
    return {status, testing::internal::GetCapturedStdout()};
}

class FaultAtEveryCall : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultAtEveryCall, EndsWithAMessageAndKeepsTheOldFiles) {
    const FaultCase& c = GetParam();

    // A good run replaces every output, adds no file, and tells how often each call is made.
    FakePlatform good = prepared(c);
    const std::map<std::string, std::string> before = good.files();
    ASSERT_EQ(run(good, c), std::make_pair(0, std::string()));
    const std::map<std::string, std::string> after = good.files();
    for (const Output& output : c.outputs) EXPECT_NE(good.file(output.path), oldBytes) << output.path;
    std::vector<std::string> namesBefore, namesAfter;
    for (const auto& file : before) namesBefore.push_back(file.first);
    for (const auto& file : after) namesAfter.push_back(file.first);
    ASSERT_EQ(namesAfter, namesBefore);
    EXPECT_EQ(good.starts.size(), c.compilerStarts);

    int faults = 0;
    for (const auto& writing : writingCalls) {
        const int made = good.count(writing.call);
        EXPECT_GE(made, static_cast<int>(c.outputs.size())) << writing.name;
        const bool earlierMayBeNew = std::count(c.earlierFilesMayBeNew.begin(), c.earlierFilesMayBeNew.end(),
                                                writing.call) > 0;
        for (int n = 1; n <= made; ++n, ++faults) {
            SCOPED_TRACE(std::string(writing.name) + " #" + std::to_string(n) + " fails");
            FakePlatform system = prepared(c);
            system.failAt(writing.call, n);
            const auto [status, printed] = run(system, c);
            EXPECT_EQ(status, -1);
            EXPECT_TRUE(system.starts.empty()) << system.starts.front().program;

            // The message names one file of the run: the one that could not be stored.
            const Output* failed = nullptr;
            for (const Output& output : c.outputs) {
                // The settings file is written in one call, and any failure of it reads the same.
                const std::string verb = output.kind == "settings" ? "write" : writing.verb;
                if (printed == "Can't " + verb + " " + output.kind + " file " + output.path + "\nStop\n")
                    failed = &output;
            }
            ASSERT_NE(failed, nullptr) << printed;

            // Every file of the run is there, and no other: no temporary file is left.
            std::vector<std::string> names;
            for (const auto& file : system.files()) names.push_back(file.first);
            EXPECT_EQ(names, namesBefore);
            for (const auto& file : before) {
                const std::string& path = file.first;
                const std::string& bytes = file.second;
                const std::string now = system.files().count(path) > 0 ? system.files().at(path) : "(missing)";
                if (now == bytes) continue;
                const auto output = std::find_if(c.outputs.begin(), c.outputs.end(), [&](const Output& o) {
                    return system.resolve(o.path) == path;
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
                    EXPECT_EQ(system.file(output.path), good.file(output.path)) << output.path;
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
                  everyWritingCall},
        FaultCase{"RegionCompiledInTurn",
                  {"--cells", "400-402,100", "-o", "g.asm", "-c"},
                  regionFiles,
                  {{settingsPath, compilerSettings}, {"bglc.exe", compilerBytes}},
                  3,
                  everyWritingCall},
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

}  // namespace
