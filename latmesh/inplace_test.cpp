// Whole runs over the fake platform that write files in place: what a run
// says where it cannot put old bytes back, what it makes of the copies a
// cut-off run left in the folders it writes into, and --no-sync.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fakeplatform.h"
#include "inplacewrite.h"
#include "runtest.h"

namespace {

using platform::FakePlatform;
using Call = platform::FakeFileSystem::Call;
using FileMap = std::map<std::string, std::string>;

const std::string oldBytes = "old bytes of the other file";

/// What a run cut off while it wrote /work/<folder>other.asm in place left there.
std::string copyOfOld(const std::string& folder) {
    return platform::keptCopyHeader(oldBytes.size(), "file:/work/" + folder + "other.asm") + oldBytes;
}

/// A left copy in the run's folder, and what the run says of it and does.
struct LeftCopyRun {
    const char* name;
    const char* folder;  ///< where the run writes, "" or ending with '/'
    const char* other;   ///< what other.asm holds, if anything
    bool readOnly;       ///< other.asm may not be written
    int status;
    const char* output;
    bool copyStays;
    const char* otherAfterwards;  ///< what other.asm holds after the run
};

void PrintTo(const LeftCopyRun& c, std::ostream* out) { *out << c.name; }

class LeftCopies : public testing::TestWithParam<LeftCopyRun> {};

// Before it writes anything: the old bytes go back into a file that is the
// one they were taken of, a copy of no such file is left and told, and a
// file that cannot take them back stops the run before any file is written.
TEST_P(LeftCopies, ArePutBackBeforeTheRunWrites) {
    const LeftCopyRun& c = GetParam();
    FakePlatform system;
    system.disk.addFile("/work/latmesh.ini", "");
    const std::string folder = std::string("/work/") + c.folder;
    system.disk.addFile(folder + "g.asm", "old g");
    system.disk.addFile(folder + "other.asm.latmesh-old", copyOfOld(c.folder));
    if (c.other != nullptr) system.disk.addFile(folder + "other.asm", c.other);
    if (c.readOnly) system.disk.setReadOnly(folder + "other.asm");
    const RunOutcome outcome = runOver(system, {"-x", "400", "-y", "100", "-o", std::string(c.folder) + "g.asm"});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_EQ(system.disk.file(folder + "other.asm.latmesh-old").has_value(), c.copyStays);
    EXPECT_EQ(system.disk.file(folder + "other.asm"),
              c.otherAfterwards ? std::optional<std::string>(c.otherAfterwards) : std::nullopt);
    // The run's own file is written only when the run goes on.
    EXPECT_EQ(system.disk.file(folder + "g.asm") == "old g", c.status != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LeftCopies,
    testing::Values(
        LeftCopyRun{"PutBack", "", "half new, half old", false, 0,
                    "Put back the old bytes of other.asm from other.asm.latmesh-old, kept by a run that did not finish "
                    "writing it in place\n",
                    false, "old bytes of the other file"},
        LeftCopyRun{
            "PutBackInTheOutputFolder", "out/", "half new, half old", false, 0,
            "Put back the old bytes of out/other.asm from out/other.asm.latmesh-old, kept by a run that did not "
            "finish writing it in place\n",
            false, "old bytes of the other file"},
        LeftCopyRun{"FileGone", "", nullptr, false, 0,
                    "Left other.asm.latmesh-old as it is: it holds no old bytes of the file other.asm is now\n", true,
                    nullptr},
        LeftCopyRun{"FileReadOnly", "", "half new, half old", true, -1,
                    "Can't put back the old bytes of other.asm from other.asm.latmesh-old\nStop\n", true,
                    "half new, half old"}),
    [](const testing::TestParamInfo<LeftCopyRun>& info) { return std::string(info.param.name); });

/// A write in place that fails, and what the run says.
struct FailedInPlaceRun {
    const char* name;
    std::vector<Call> failing;  ///< each fails the first time
    const char* copy;           ///< what g.asm.latmesh-old holds before the run, if anything
    const char* output;
};

void PrintTo(const FailedInPlaceRun& c, std::ostream* out) { *out << c.name; }

class FailedInPlace : public testing::TestWithParam<FailedInPlaceRun> {};

TEST_P(FailedInPlace, NamesWhereTheOldBytesAre) {
    const FailedInPlaceRun& c = GetParam();
    FakePlatform system;
    system.disk.addFile("/work/latmesh.ini", "");
    system.disk.addFile("/work/g.asm", "old g");
    system.disk.setLinkCount("/work/g.asm", 2);
    if (c.copy != nullptr) system.disk.addFile("/work/g.asm.latmesh-old", c.copy);
    for (const Call call : c.failing) system.disk.failAt(call, 1);
    const RunOutcome outcome = runOver(system, {"-x", "400", "-y", "100", "-o", "g.asm"});
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(outcome.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedInPlace,
    testing::Values(
        FailedInPlaceRun{"PutBack", {Call::writeNewBytes}, nullptr, "Can't write output file g.asm\nStop\n"},
        FailedInPlaceRun{"NotPutBack",
                         {Call::writeNewBytes, Call::putBack},
                         nullptr,
                         "Can't write output file g.asm: its old bytes could not be put back and are kept in "
                         "g.asm.latmesh-old\nStop\n"},
        FailedInPlaceRun{"CopysNameTaken",
                         {},
                         "the user's own notes",
                         "Left g.asm.latmesh-old as it is: it holds no old bytes of the file g.asm is now\n"
                         "Can't write output file g.asm: g.asm.latmesh-old, where its old bytes would be kept while "
                         "it is written in place, holds another file\nStop\n"}),
    [](const testing::TestParamInfo<FailedInPlaceRun>& info) { return std::string(info.param.name); });

// --no-sync: a region and a single run that write their files in place wait
// for no disk, and write the same bytes as runs that sync.
TEST(RunLatmesh, NoSyncSyncsNoFileWrittenInPlace) {
    const std::vector<std::vector<std::string>> runs = {{"--cells", "400-402,100", "-o", "g.asm", "-j", "2"},
                                                        {"-x", "401", "-y", "100", "-o", "g_401_100.asm"}};
    for (const std::vector<std::string>& run : runs) {
        SCOPED_TRACE(run[0]);
        FileMap written;
        for (const bool sync : {true, false}) {
            FakePlatform system;
            system.disk.addFile("/work/latmesh.ini", "");
            for (const char* cell : {"g_400_100.asm", "g_401_100.asm", "g_402_100.asm"}) {
                system.disk.addFile(std::string("/work/") + cell, "old");
                system.disk.setLinkCount(std::string("/work/") + cell, 2);
            }
            std::vector<std::string> args = run;
            if (!sync) args.push_back("--no-sync");
            const RunOutcome outcome = runOver(system, args);
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(outcome.output, "");
            EXPECT_EQ(system.disk.count(Call::syncInPlace) > 0, sync);
            EXPECT_EQ(system.disk.synced.empty(), !sync);
            if (sync) {
                written = system.disk.files();
            } else {
                EXPECT_EQ(system.disk.files(), written);
            }
        }
    }
}

}  // namespace
