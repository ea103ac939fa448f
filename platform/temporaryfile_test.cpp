// The names of the temporary files: which machine and process they tell,
// what a later run takes for a file that an ended run left, and the fake
// store's removal of such files, as every store removes them.
#include "temporaryfile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakefiles.h"

namespace {

using platform::FakeFileSystem;
using platform::TemporaryUse;

TEST(TemporaryHostPart, KeepsSafeBytesAndTellsChangedNamesApart) {
    const struct {
        const char* host;
        const char* part;
    } cases[] = {
        {"vm", "vm"},
        {"build-01.example.org", "build-01.example.org"},
        {"ABC_def", "ABC_def"},
        {"", "unknown"},
        // Another byte, or a name beyond 32 bytes: cut, with a hash of the whole.
        {"my host", "my_host_"},
        {"a/b\\c:d", "a_b_c_d_"},
        {"ho\xc3\xa9st", "ho__st_"},
        {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvw_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const std::string part = platform::temporaryHostPart(c.host);
        EXPECT_EQ(part.rfind(c.part, 0), 0u) << part;
        EXPECT_LE(part.size(), platform::temporaryHostLength);
        const bool changed = std::string(c.part).back() == '_';
        EXPECT_EQ(part.size(), changed ? std::string(c.part).size() + 8 : std::string(c.part).size()) << part;
        for (const char b : part)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(b)) || b == '.' || b == '_' || b == '-');
    }
    // Names that are cut or changed the same way keep parts that differ.
    EXPECT_NE(platform::temporaryHostPart("abcdefghijklmnopqrstuvwxyz0123456789-one"),
              platform::temporaryHostPart("abcdefghijklmnopqrstuvwxyz0123456789-two"));
    EXPECT_NE(platform::temporaryHostPart("a b"), platform::temporaryHostPart("a:b"));
    EXPECT_NE(platform::temporaryHostPart("a b"), platform::temporaryHostPart("a_b"));
}

TEST(TemporaryFileName, TellsTheMachineAndTheProcess) {
    EXPECT_EQ(platform::temporaryFileName("vm", 1234, 0x0123456789abcdefull), "~latmesh-vm-1234-0123456789abcdef.tmp");
    EXPECT_EQ(platform::temporaryFileName("a-b", 7, 1), "~latmesh-a-b-7-0000000000000001.tmp");
    const struct {
        const char* name;
        const char* host;
        std::optional<unsigned long> process;
    } cases[] = {
        {"~latmesh-vm-1234-0123456789abcdef.tmp", "vm", 1234},
        {"~latmesh-a-b-7-0000000000000001.tmp", "a-b", 7},
        {"~latmesh-vm-4294967295-ffffffffffffffff.tmp", "vm", 4294967295ul},
        // another machine, also one whose name ends as this one's does
        {"~latmesh-vm-1234-0123456789abcdef.tmp", "other", std::nullopt},
        {"~latmesh-xvm-1234-0123456789abcdef.tmp", "vm", std::nullopt},
        {"~latmesh-vm-1234-0123456789abcdef.tmp", "m", std::nullopt},
        {"~latmesh-a-b-7-0000000000000001.tmp", "a", std::nullopt},
        // another machine whose name is as long as this one's
        {"~latmesh-vn-1234-0123456789abcdef.tmp", "vm", std::nullopt},
        {"~latmesh-VM-1234-0123456789abcdef.tmp", "vm", std::nullopt},
        {"~latmesh-a-c-7-0000000000000001.tmp", "a-b", std::nullopt},
        {"~latmesh-box.wine1a2b-7-0000000000000001.tmp", "box.wine9f8e", std::nullopt},
        // the names of the program before, and names that only look alike
        {"~latmesh-1234-0.tmp", "vm", std::nullopt},
        {"~latmesh-vm-1234-0.tmp", "vm", std::nullopt},
        {"~latmesh-vm-1234-0123456789ABCDEF.tmp", "vm", std::nullopt},
        {"~latmesh-vm-1234-0123456789abcdef.tmp~", "vm", std::nullopt},
        {"~latmesh-vm-1234-0123456789abcdef.TMP", "vm", std::nullopt},
        {"~latmesh-vm--0123456789abcdef.tmp", "vm", std::nullopt},
        {"~latmesh-vm-0-0123456789abcdef.tmp", "vm", std::nullopt},
        {"~latmesh-vm-01-0123456789abcdef.tmp", "vm", std::nullopt},
        {"~latmesh-vm-12x4-0123456789abcdef.tmp", "vm", std::nullopt},
        {"~latmesh-vm-4294967296-0123456789abcdef.tmp", "vm", std::nullopt},
        {"~latmesh-vm-99999999999-0123456789abcdef.tmp", "vm", std::nullopt},
        {"~latmesh-vm-12340123456789abcdef.tmp", "vm", std::nullopt},
        {"grid.asm", "vm", std::nullopt},
        {"", "vm", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + c.host);
        EXPECT_EQ(platform::temporaryFileProcess(c.name, c.host), c.process);
    }
}

TEST(TemporaryFileName, OnlyAFileOfAnEndedProcessOfThisMachineIsLeft) {
    const auto running = [](unsigned long pid) { return pid == 20; };
    EXPECT_TRUE(platform::leftByEndedProcess("~latmesh-vm-10-0123456789abcdef.tmp", "vm", 30, running));
    EXPECT_FALSE(platform::leftByEndedProcess("~latmesh-vm-20-0123456789abcdef.tmp", "vm", 30, running));
    EXPECT_FALSE(platform::leftByEndedProcess("~latmesh-vm-30-0123456789abcdef.tmp", "vm", 30, running));
    EXPECT_FALSE(platform::leftByEndedProcess("~latmesh-other-10-0123456789abcdef.tmp", "vm", 30, running));
    EXPECT_FALSE(platform::leftByEndedProcess("~latmesh-vn-10-0123456789abcdef.tmp", "vm", 30, running));
    EXPECT_FALSE(platform::leftByEndedProcess("~latmesh-10-0.tmp", "vm", 30, running));
}

TEST(TemporaryFileName, RandomPartsDoNotRepeat) {
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 100000; ++i) EXPECT_TRUE(seen.insert(platform::temporaryNameRandom()).second);
}

// The seed differs from process to process by the system's random bits, not
// by the clock alone: a process id given out again meets other names.
TEST(TemporaryFileName, TheSystemGivesRandomBits) {
    const std::optional<std::uint64_t> first = platform::systemRandomBits();
    const std::optional<std::uint64_t> second = platform::systemRandomBits();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
}

// Names that are taken are passed over: no number of stale files of any
// process stops a run, while a folder that takes no file ends the search.
TEST(MakeTemporaryFile, TakenNamesArePassedOver) {
    std::vector<std::string> tried;
    const auto made = platform::makeTemporaryFile("out/", "vm", 5, [&tried](const std::string& path) {
        tried.push_back(path);
        return tried.size() < 50 ? platform::NameTry::taken : platform::NameTry::made;
    });
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, tried.back());
    EXPECT_EQ(std::set<std::string>(tried.begin(), tried.end()).size(), 50u);
    for (const std::string& path : tried) EXPECT_EQ(platform::temporaryFileProcess(path.substr(4), "vm"), 5u) << path;

    int calls = 0;
    EXPECT_FALSE(platform::makeTemporaryFile("out/", "vm", 5, [&calls](const std::string&) {
        ++calls;
        return platform::NameTry::failed;
    }));
    EXPECT_EQ(calls, 1);
    calls = 0;
    EXPECT_FALSE(platform::makeTemporaryFile("out/", "vm", 5, [&calls](const std::string&) {
        ++calls;
        return platform::NameTry::taken;
    }));
    EXPECT_EQ(calls, platform::temporaryNameTries);
}

// The first temporary file made in a folder removes the files there that a
// process of this machine left and that no longer runs; every other stays.
TEST(FakeFileSystem, TheFirstTemporaryFileInAFolderRemovesWhatEndedRunsLeft) {
    FakeFileSystem system;
    system.runningProcesses = {20};
    const std::string host = platform::temporaryHostPart(system.hostName);
    const std::string left = "/work/out/" + platform::temporaryFileName(host, 10, 1);
    const std::vector<std::string> kept = {
        "/work/out/" + platform::temporaryFileName(host, 20, 2),                // a process that runs
        "/work/out/" + platform::temporaryFileName(host, system.processId, 3),  // this one
        "/work/out/" + platform::temporaryFileName("otherhost", 10, 4),         // another machine's
        "/work/out/~latmesh-10-0.tmp",                                          // the names of before
        "/work/out/grid.asm",
        "/work/" + platform::temporaryFileName(host, 10, 5),  // another folder
        "/work/out/deeper/" + platform::temporaryFileName(host, 10, 6),
    };
    system.addFile(left, "left");
    for (const std::string& path : kept) system.addFile(path, "kept");
    std::string path;
    platform::FileHandle file = 0;
    ASSERT_TRUE(system.createTemporary("out/", TemporaryUse::replacement, path, file));
    system.close(file);
    system.remove(path);
    EXPECT_FALSE(system.file(left));
    for (const std::string& name : kept) EXPECT_EQ(system.file(name), "kept") << name;
    // Once for each folder: a file left later stays until another run.
    system.addFile(left, "left");
    ASSERT_TRUE(system.createTemporary("out/", TemporaryUse::newFile, path, file));
    system.close(file);
    EXPECT_EQ(system.file(left), "left");
}

}  // namespace
