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
    std::string stdout;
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

/// A fake system with a settings file that names a compiler and old files
/// where the run writes.
FakePlatform systemWithOldFiles(const std::vector<std::string>& outputs) {
    FakePlatform system;
    system.addFile("/work/latmesh.ini", "[latmesh]\nbglcpath=bglc.exe\n");
    system.addFile("/work/bglc.exe", "");
    for (const std::string& output : outputs) system.addFile("/work/" + output, "old " + output);
    return system;
}

// An exception at any step of storing the file, in a single run or a region:
// a message, -1, the old files as they were, no temporary file, no compiler.
TEST(RunLatmesh, AnExceptionEndsTheRunWithAMessage) {
    const std::vector<std::vector<std::string>> runs = {
        {"-x", "400", "-y", "100", "-o", "g.asm", "-c"},
        {"--cells", "400-402,100", "-o", "g.asm", "-c"},
    };
    const std::vector<std::vector<std::string>> outputs = {
        {"g.asm"},
        {"g_400_100.asm", "g_401_100.asm", "g_402_100.asm"},
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        for (const Call call : {Call::createTemporary, Call::write, Call::flush, Call::close}) {
            SCOPED_TRACE(std::string(callName(call)) + " in run " + std::to_string(r));
            FakePlatform system = systemWithOldFiles(outputs[r]);
            const std::map<std::string, std::string> before = system.files();
            system.throwAt(call, 1);
            const Outcome outcome = run(system, runs[r]);
            EXPECT_EQ(outcome.status, -1);
            EXPECT_EQ(outcome.stdout, "Out of memory\nStop\n");
            EXPECT_EQ(system.files(), before);
            EXPECT_TRUE(system.starts.empty());
        }
    }
}

}  // namespace
