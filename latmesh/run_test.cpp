// Whole runs over the fake platform: what a run leaves behind when a step
// fails or throws.
#include "run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "debuglevel.h"
#include "fakeplatform.h"

namespace {

using platform::FakePlatform;
using Call = FakePlatform::Call;

/// The outcome of one run: its exit status and standard output.
struct Outcome {
    int status;
    std::string output;
};

Outcome run(FakePlatform& system, std::vector<std::string> args) {
    args.insert(args.begin(), "latmesh");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    DebugLevel = 0;
    testing::internal::CaptureStdout();
    const int status = runLatmesh(system, static_cast<int>(args.size()), argv.data());
    Outcome outcome{status, testing::internal::GetCapturedStdout()};
    DebugLevel = 0;
    return outcome;
}

const char* callName(Call call) {
    switch (call) {
        case Call::createTemporary: return "createTemporary";
        case Call::write: return "write";
        case Call::flush: return "flush";
        case Call::close: return "close";
        case Call::rename: return "rename";
        case Call::readFile: return "readFile";
        case Call::startDetached: return "startDetached";
        case Call::runAndWait: return "runAndWait";
    }
    return "?";
}

/// Gives the fake system a settings file that names a compiler, and old files
/// where the run writes.
void addOldFiles(FakePlatform& system, const std::vector<std::string>& outputs) {
    system.addFile("/work/latmesh.ini", "[latmesh]\nbglcpath=bglc.exe\n");
    system.addFile("/work/bglc.exe", "");
    for (const std::string& output : outputs) system.addFile("/work/" + output, "old " + output);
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
        for (const Call call : {Call::createTemporary, Call::write, Call::flush, Call::close, Call::rename}) {
            for (int nth = 1; nth <= static_cast<int>(r.outputs.size()); ++nth) {
                // A later rename that throws comes after files were replaced: below.
                if (call == Call::rename && nth > 1) continue;
                SCOPED_TRACE(std::string(callName(call)) + " " + std::to_string(nth) + " of " + r.args[1] + " " +
                             r.args.back());
                FakePlatform system;
                addOldFiles(system, r.outputs);
                const std::map<std::string, std::string> before = system.files();
                system.throwAt(call, nth);
                const Outcome outcome = run(system, r.args);
                EXPECT_EQ(outcome.status, -1);
                const std::string expected =
                    call == Call::rename && r.outputs.size() > 1
                        ? "Out of memory\nStop\n0 of 3 files of the region were replaced; g_400_100.asm and those "
                          "after it were not\n"
                        : r.expected;
                EXPECT_EQ(outcome.output, expected);
                EXPECT_TRUE(system.files() == before) << names(system.files());
                EXPECT_TRUE(system.starts.empty());
            }
        }
    }
}

// A failure at any step before the renames of a three-cell region, for each
// of its cells: the first failing cell is named, no file is replaced and no
// temporary file stays. With one job the failing cell is known; with three,
// the calls of the cells interleave, so only what is left is compared.
TEST(RunLatmesh, AFailingRegionReplacesNoFile) {
    const struct {
        Call call;
        const char* message;
    } steps[] = {
        {Call::createTemporary, "Can't open output file "},
        {Call::write, "Can't write output file "},
        {Call::flush, "Can't write output file "},
        {Call::close, "Can't write output file "},
    };
    for (const char* jobs : {"1", "3"}) {
        for (const auto& step : steps) {
            for (int nth = 1; nth <= 3; ++nth) {
                SCOPED_TRACE(std::string(callName(step.call)) + " " + std::to_string(nth) + " with -j " + jobs);
                FakePlatform system;
                addOldFiles(system, threeCells);
                const std::map<std::string, std::string> before = system.files();
                system.failAt(step.call, nth);
                const Outcome outcome = run(system, {"--cells", "400-402,100", "-o", "g.asm", "-c", "-j", jobs});
                EXPECT_EQ(outcome.status, -1);
                const std::string ending = "\nStop\nNo file of the region was replaced\n";
                if (std::string(jobs) == "1") {
                    EXPECT_EQ(outcome.output, step.message + threeCells[static_cast<std::size_t>(nth - 1)] + ending);
                } else {
                    EXPECT_EQ(outcome.output.rfind(step.message, 0), 0u) << outcome.output;
                    EXPECT_EQ(outcome.output.substr(outcome.output.size() - ending.size()), ending);
                }
                EXPECT_TRUE(system.files() == before) << names(system.files());
                EXPECT_TRUE(system.starts.empty());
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
            system.failAt(Call::rename, nth);
            const Outcome outcome = run(system, {"--cells", "400-402,100", "-o", "g.asm", "-j", jobs});
            const std::string& failed = threeCells[static_cast<std::size_t>(nth - 1)];
            EXPECT_EQ(outcome.status, -1);
            EXPECT_EQ(outcome.output, "Can't write output file " + failed + "\nStop\n" + std::to_string(nth - 1) +
                                          " of 3 files of the region were replaced; " + failed +
                                          " and those after it were not\n");
            EXPECT_EQ(system.files().size(), 5u) << names(system.files());
            for (int i = 0; i < 3; ++i) {
                const std::string& output = threeCells[static_cast<std::size_t>(i)];
                EXPECT_EQ(system.file("/work/" + output)->rfind("old ", 0) == 0, i >= nth - 1) << output;
            }
        }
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
        system.remove("/work/g_417_100.asm");
        system.remove("/work/g_430_100.asm");
        system.addFolder("/work/g_417_100.asm");
        system.addFolder("/work/g_430_100.asm");
        const std::map<std::string, std::string> before = system.files();
        const Outcome outcome = run(system, {"--cells", "400-439,100", "-o", "g.asm", "-j", "8"});
        EXPECT_EQ(outcome.status, -1);
        EXPECT_EQ(outcome.output, "Can't open output file g_417_100.asm\nStop\nNo file of the region was replaced\n");
        EXPECT_TRUE(system.files() == before) << names(system.files());
    }
}

}  // namespace
