// Storing a file whole or not at all, over the fake file system.
#include "atomicfile.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <map>
#include <string>
#include <vector>

#include "fakefiles.h"
#include "profilestore.h"
#include "temporaryfile.h"

namespace {

using platform::FakeFileSystem;
using Call = FakeFileSystem::Call;
using platform::AtomicFile;
using platform::PathKind;
using platform::refusalOf;
using platform::shapeOf;
using platform::storeFile;
using platform::StoreOutcome;
using platform::StoreResult;
using platform::TargetShape;
using FileMap = std::map<std::string, std::string>;

const platform::PathSyntax posix;

/// Stores `bytes` as the whole of `path` on `disk`.
StoreOutcome store(FakeFileSystem& disk, const std::string& path, std::string_view bytes) {
    return storeFile(disk, disk, posix, path, bytes);
}

std::string nameOf(const testing::TestParamInfo<const char*>& info) { return info.param; }

TEST(StoreFile, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    FakeFileSystem disk;
    disk.addFile("out/grid.asm", "old");
    EXPECT_EQ(store(disk, "out/grid.asm", "new"), StoreResult::written);
    EXPECT_EQ(disk.files(), (FileMap{{"/work/out/grid.asm", "new"}}));
}

// ---- What is found at the target -------------------------------------------------

/// A target as the store finds it, and what storing "new" there gives.
struct TargetCase {
    const char* name;
    void (*prepare)(FakeFileSystem& disk);
    const char* path;
    StoreResult result;
    PathKind kind;         ///< what the path names afterwards: a stream stays a stream
    FileMap files;         ///< every file afterwards, by absolute path: no temporary file is left
    const char* received;  ///< what the node /dev/node got
    bool tried;            ///< a file was made, opened or written there
};

void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }

class StoreTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(StoreTarget, IsWrittenAsWhatItIsOrRefused) {
    const TargetCase& c = GetParam();
    FakeFileSystem disk;
    c.prepare(disk);
    EXPECT_EQ(store(disk, c.path, "new"), c.result);
    EXPECT_EQ(disk.inspectTarget(c.path).kind, c.kind);
    EXPECT_EQ(disk.files(), c.files);
    EXPECT_EQ(disk.received("/dev/node"), c.received);
    const int tries = disk.count(Call::createTemporary) + disk.count(Call::openStream) + disk.count(Call::writeInPlace);
    EXPECT_EQ(tries > 0, c.tried);
    if (c.kind != PathKind::regular) {
        EXPECT_EQ(disk.count(Call::rename), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoreTarget,
    testing::Values(
        TargetCase{"AFolder",
                   [](FakeFileSystem& disk) { disk.addFolder("out"); },
                   "out",
                   StoreResult::cannotOpen,
                   PathKind::directory,
                   {},
                   "",
                   false},
        TargetCase{"AMissingFolder",
                   [](FakeFileSystem&) {},
                   "missing/grid.asm",
                   StoreResult::cannotOpen,
                   PathKind::missing,
                   {},
                   "",
                   true},
        // A stream is written into and stays what it is.
        TargetCase{"AFifo",
                   [](FakeFileSystem& disk) { disk.addNode("/dev/node", PathKind::fifo); },
                   "/dev/node",
                   StoreResult::written,
                   PathKind::fifo,
                   {},
                   "new",
                   true},
        TargetCase{"ACharacterDevice",
                   [](FakeFileSystem& disk) { disk.addNode("/dev/node", PathKind::characterDevice); },
                   "/dev/node",
                   StoreResult::written,
                   PathKind::characterDevice,
                   {},
                   "new",
                   true},
        TargetCase{"ABlockDevice",
                   [](FakeFileSystem& disk) { disk.addNode("/dev/node", PathKind::blockDevice); },
                   "/dev/node",
                   StoreResult::blockDevice,
                   PathKind::blockDevice,
                   {},
                   "",
                   false},
        TargetCase{"ASocket",
                   [](FakeFileSystem& disk) { disk.addNode("/dev/node", PathKind::socket); },
                   "/dev/node",
                   StoreResult::socket,
                   PathKind::socket,
                   {},
                   "",
                   false},
        TargetCase{"ALinkToNoFile",
                   [](FakeFileSystem& disk) {
                       disk.addFolder("/data");
                       disk.addLink("out.asm", "/data/gone.asm");
                   },
                   "out.asm",
                   StoreResult::danglingLink,
                   PathKind::missing,
                   {},
                   "",
                   false},
        TargetCase{"AReadOnlyFile",
                   [](FakeFileSystem& disk) {
                       disk.addFile("grid.asm", "old");
                       disk.setReadOnly("grid.asm");
                   },
                   "grid.asm",
                   StoreResult::readOnly,
                   PathKind::regular,
                   {{"/work/grid.asm", "old"}},
                   "",
                   false},
        TargetCase{"AReadOnlyFifo",
                   [](FakeFileSystem& disk) {
                       disk.addNode("/dev/node", PathKind::fifo);
                       disk.setReadOnly("/dev/node");
                   },
                   "/dev/node",
                   StoreResult::readOnly,
                   PathKind::fifo,
                   {},
                   "",
                   false},
        TargetCase{"ANewFileInALockedFolder",
                   [](FakeFileSystem& disk) {
                       disk.addFolder("out");
                       disk.lockFolder("out");
                   },
                   "out/new.asm",
                   StoreResult::cannotOpen,
                   PathKind::missing,
                   {},
                   "",
                   false},
        TargetCase{"AReadOnlyFileInALockedFolder",
                   [](FakeFileSystem& disk) {
                       disk.addFile("out/kept.asm", "old");
                       disk.setReadOnly("out/kept.asm");
                       disk.lockFolder("out");
                   },
                   "out/kept.asm",
                   StoreResult::readOnly,
                   PathKind::regular,
                   {{"/work/out/kept.asm", "old"}},
                   "",
                   false}),
    [](const testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

// The file replaced is the one a link, or a chain of links, finally points
// at; the link stays, and the temporary file is made, and synced, beside
// the file itself.
class StoreThroughALink : public testing::TestWithParam<const char*> {};

TEST_P(StoreThroughALink, ReplacesTheFileItPointsAtAndKeepsTheLink) {
    const bool chain = std::string(GetParam()) == "ALinkToALink";
    FakeFileSystem disk;
    disk.addFile("/data/real.asm", "old");
    disk.addLink("out.asm", chain ? "/data/middle.asm" : "/data/real.asm");
    if (chain) disk.addLink("/data/middle.asm", "/data/real.asm");
    EXPECT_EQ(store(disk, "out.asm", "new"), StoreResult::written);
    EXPECT_TRUE(disk.isLink("out.asm"));
    EXPECT_EQ(disk.files(), (FileMap{{"/data/real.asm", "new"}}));
    ASSERT_FALSE(disk.synced.empty());
    EXPECT_EQ(disk.synced[0].rfind("/data/~latmesh-", 0), 0u) << disk.synced[0];
}

INSTANTIATE_TEST_SUITE_P(Table, StoreThroughALink, testing::Values("ALink", "ALinkToALink"), nameOf);

// A file that a rename would cut off from its other names, or whose folder
// takes no new file, gets its new bytes where it is, from a temporary file
// that held them until then: beside it, or in the folder of temporary files
// when its own takes none. Unnamed or named, nothing of it is left.
class StoreInPlace : public testing::TestWithParam<const char*> {};

TEST_P(StoreInPlace, WritesTheFileWhereItIs) {
    const bool hardLinked = std::string(GetParam()) == "TwoNames";
    for (const std::size_t unnamed : {std::size_t{1000}, std::size_t{0}}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        FakeFileSystem disk;
        disk.unnamedFiles = unnamed;
        disk.addFile("out/grid.asm", "old old old");
        if (hardLinked) disk.setLinkCount("out/grid.asm", 2);
        if (!hardLinked) disk.lockFolder("out");
        AtomicFile file(disk, disk, posix);
        ASSERT_TRUE(file.open("out/grid.asm"));
        file.write("new");
        ASSERT_TRUE(file.finish(false));
        EXPECT_EQ(file.pendingPath(), "");  // nothing to sync before a rename
        EXPECT_EQ(disk.unnamedOpen(), unnamed ? 1u : 0u);
        const std::string folder = hardLinked ? "/work/out/" : "/tmp/";
        std::size_t named = 0;
        for (const auto& [path, bytes] : disk.files()) {
            if (path == "/work/out/grid.asm") continue;
            EXPECT_EQ(path.rfind(folder + "~latmesh-fakehost-4321-", 0), 0u) << path;
            EXPECT_EQ(bytes, "new");
            ++named;
        }
        EXPECT_EQ(named, unnamed ? 0u : 1u);
        EXPECT_EQ(disk.file("out/grid.asm"), "old old old");
        EXPECT_TRUE(file.commit());
        EXPECT_EQ(disk.files(), (FileMap{{"/work/out/grid.asm", "new"}}));
        EXPECT_EQ(disk.unnamedOpen(), 0u);
        EXPECT_EQ(disk.count(Call::createTemporary), 1);
        EXPECT_EQ(disk.count(Call::rename) + disk.count(Call::nameFile), 0);
        EXPECT_EQ(disk.count(Call::writeInPlace), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StoreInPlace, testing::Values("TwoNames", "LockedFolder"), nameOf);

// A stream gets each write as it comes, so that a map of any size written to
// a pipe needs no more memory than one to a file; a stream that cannot be
// opened is reported as a file that cannot be.
TEST(AtomicFile, AStreamTakesEachWriteAsItComes) {
    FakeFileSystem disk;
    disk.addNode("/dev/node", PathKind::fifo);
    AtomicFile file(disk, disk, posix);
    ASSERT_TRUE(file.open("/dev/node"));
    file.write("first ");
    EXPECT_EQ(disk.received("/dev/node"), "first ");
    file.write("second");
    EXPECT_EQ(disk.received("/dev/node"), "first second");
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(disk.count(Call::writeInPlace) + disk.count(Call::createTemporary) + disk.count(Call::sync), 0);

    disk.failAt(Call::openStream, 2);  // the second open, counted from the first
    EXPECT_EQ(store(disk, "/dev/node", "more"), StoreResult::cannotOpen);
    EXPECT_EQ(disk.received("/dev/node"), "first second");
}

// ---- A failure at each step ---------------------------------------------------------

/// A step that fails once, and what the file then holds.
struct StepCase {
    const char* name;
    Call call;
    unsigned links;  ///< the names of the file: 2 makes it written in place
    StoreResult result;
    platform::StoreStep step;  ///< the step the outcome names
    const char* bytes;         ///< the file afterwards
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

class StoreStep : public testing::TestWithParam<StepCase> {};

// Until the rename the old bytes stay; a folder that cannot be synced after
// it is told, the file being written and in place. The outcome names the
// step and carries the system's reason of the failed call. No temporary file
// stays either way.
TEST_P(StoreStep, FailsAndTellsIt) {
    const StepCase& c = GetParam();
    FakeFileSystem disk;
    disk.addFile("grid.asm", "old");
    disk.setLinkCount("grid.asm", c.links);
    disk.failAt(c.call, 1, platform::SystemError::posix(ENOSPC));
    const StoreOutcome outcome = store(disk, "grid.asm", "new");
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.step, c.step);
    EXPECT_EQ(outcome.error, platform::SystemError::posix(ENOSPC));
    EXPECT_EQ(disk.count(c.call), 1);
    EXPECT_EQ(disk.files(), (FileMap{{"/work/grid.asm", c.bytes}}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoreStep,
    testing::Values(
        StepCase{"CreateTemporary", Call::createTemporary, 1, StoreResult::cannotOpen, platform::StoreStep::open,
                 "old"},
        StepCase{"Write", Call::write, 1, StoreResult::cannotWrite, platform::StoreStep::write, "old"},
        StepCase{"Sync", Call::sync, 1, StoreResult::cannotWrite, platform::StoreStep::sync, "old"},
        StepCase{"Close", Call::close, 1, StoreResult::cannotWrite, platform::StoreStep::close, "old"},
        StepCase{"Rename", Call::rename, 1, StoreResult::cannotWrite, platform::StoreStep::rename, "old"},
        StepCase{"SyncFolder", Call::syncFolder, 1, StoreResult::written, platform::StoreStep::syncFolder, "new"},
        StepCase{"WriteInPlace", Call::writeInPlace, 2, StoreResult::cannotWrite, platform::StoreStep::inPlace, "old"}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// A file that is not there yet is made unnamed and linked at commit, or made
// named and moved to its name; a file that took the name meanwhile is kept,
// and nothing of the run's is left.
TEST(AtomicFile, ANewFileIsNamedOnlyWhereNoOtherFileTookTheName) {
    for (const std::size_t unnamed : {std::size_t{1000}, std::size_t{0}}) {
        for (const bool taken : {false, true}) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (taken ? ", taken meanwhile" : ""));
            FakeFileSystem disk;
            disk.unnamedFiles = unnamed;
            AtomicFile file(disk, disk, posix);
            ASSERT_TRUE(file.open("new.asm"));
            file.write("ours");
            ASSERT_TRUE(file.finish(false));
            EXPECT_EQ(disk.files().size(), unnamed ? 0u : 1u);
            EXPECT_EQ(disk.resolve(file.pendingPath()), unnamed ? "/work/new.asm" : disk.files().begin()->first);
            if (taken) disk.addFile("new.asm", "theirs");
            EXPECT_EQ(file.commit(false), !taken);
            EXPECT_EQ(file.failure(), taken ? StoreResult::nameTaken : StoreResult::written);
            EXPECT_EQ(disk.file("new.asm"), taken ? "theirs" : "ours");
            EXPECT_EQ(disk.files().size(), 1u);
            EXPECT_EQ(disk.unnamedOpen(), 0u);
            EXPECT_EQ(disk.count(Call::nameFile), 1);
            EXPECT_EQ(disk.count(Call::rename), 0);
        }
    }
}

// An unnamed file that is not committed goes when it is closed.
TEST(AtomicFile, AnUnnamedFileNotCommittedLeavesNothing) {
    FakeFileSystem disk;
    {
        AtomicFile file(disk, disk, posix);
        ASSERT_TRUE(file.open("new.asm"));
        file.write("ours");
        ASSERT_TRUE(file.finish(true));
        EXPECT_EQ(disk.unnamedOpen(), 1u);
        EXPECT_EQ(disk.synced, std::vector<std::string>{"(unnamed)"});
    }
    EXPECT_EQ(disk.unnamedOpen(), 0u);
    EXPECT_TRUE(disk.files().empty());
}

// ---- Durability ---------------------------------------------------------------------

TEST(StoreFile, SyncsTheDataBeforeTheRenameAndTheFolderAfter) {
    FakeFileSystem disk;
    disk.addFile("out/grid.asm", "old");
    EXPECT_EQ(store(disk, "out/grid.asm", "new"), StoreResult::written);
    ASSERT_EQ(disk.synced.size(), 2u);
    EXPECT_EQ(disk.synced[0].rfind("/work/out/~latmesh-", 0), 0u) << disk.synced[0];
    EXPECT_EQ(disk.synced[1], "/work/out/");
}

// Many files pending at once, synced together: no sync of each file or folder.
TEST(AtomicFile, FilesSyncedTogetherAreSyncedOnceBeforeTheirRenames) {
    FakeFileSystem disk;
    disk.addFile("/data/real.asm", "old");
    disk.addLink("a.asm", "/data/real.asm");
    std::vector<AtomicFile> files;
    for (const char* name : {"a.asm", "b.asm"}) {
        files.emplace_back(disk, disk, posix);
        ASSERT_TRUE(files.back().open(name));
        files.back().write(name);
        ASSERT_TRUE(files.back().finish(false));
    }
    EXPECT_EQ(files[0].finalPath(), "/data/real.asm");
    EXPECT_EQ(files[1].finalPath(), "b.asm");
    EXPECT_EQ(disk.count(Call::sync), 0);
    EXPECT_TRUE(disk.syncFiles({files[0].pendingPath(), files[1].pendingPath()}));
    EXPECT_EQ(disk.file("/data/real.asm"), "old");
    for (AtomicFile& file : files) EXPECT_TRUE(file.commit(false));
    EXPECT_EQ(disk.count(Call::syncFolder), 0);
    EXPECT_EQ(files[0].pendingPath(), "");
    EXPECT_EQ(disk.files(), (FileMap{{"/data/real.asm", "a.asm"}, {"/work/b.asm", "b.asm"}}));
}

TEST(AtomicFile, AFileWrittenInPlaceIsTouchedOnlyAtCommit) {
    FakeFileSystem disk;
    disk.addFile("grid.asm", "old");
    disk.setLinkCount("grid.asm", 3);
    {
        AtomicFile file(disk, disk, posix);
        ASSERT_TRUE(file.open("grid.asm"));
        EXPECT_EQ(file.pendingPath(), "");
        file.write("new");
        EXPECT_TRUE(file.finish());
        EXPECT_EQ(disk.file("grid.asm"), "old");
    }
    // Not committed: nothing was written.
    EXPECT_EQ(disk.file("grid.asm"), "old");
    EXPECT_EQ(disk.count(Call::writeInPlace), 0);
}

// Names that a file left by an earlier process of the same id holds, in
// the naming of before and in today's, are passed over: those files stay as
// they were, and the store's own temporary file has a name of its own.
TEST(AtomicFile, ATakenTemporaryNameIsPassedOver) {
    FakeFileSystem disk;
    const std::string ours =
        "out/" + platform::temporaryFileName(platform::temporaryHostPart(disk.hostName), disk.processId, 0);
    disk.addFile("out/~latmesh-4321-0.tmp", "left");
    disk.addFile(ours, "left");
    disk.addFile("out/grid.asm", "old");
    EXPECT_EQ(store(disk, "out/grid.asm", "new"), StoreResult::written);
    EXPECT_EQ(
        disk.files(),
        (FileMap{{"/work/out/grid.asm", "new"}, {"/work/out/~latmesh-4321-0.tmp", "left"}, {"/work/" + ours, "left"}}));
    ASSERT_FALSE(disk.synced.empty());
    EXPECT_EQ(disk.synced[0].rfind("/work/out/~latmesh-fakehost-4321-", 0), 0u) << disk.synced[0];
    EXPECT_NE(disk.synced[0], "/work/" + ours);
}

// ---- The settings file, stored through the profile store ---------------------------

TEST(WriteProfileString, GoesThroughALinkAndRefusesAReadOnlyFile) {
    FakeFileSystem disk;
    platform::TextProfileStore profiles(disk, disk, posix);
    disk.addFile("/etc/latmesh/latmesh.ini", "[latmesh]\r\nstep=1\r\n");
    disk.addLink("latmesh.ini", "/etc/latmesh/latmesh.ini");
    EXPECT_EQ(profiles.writeProfileString("latmesh.ini", "latmesh", "bglcpath", "/b"), StoreResult::written);
    EXPECT_TRUE(disk.isLink("latmesh.ini"));
    EXPECT_EQ(disk.file("/etc/latmesh/latmesh.ini"), "[latmesh]\r\nstep=1\r\nbglcpath=/b\r\n");
    disk.setReadOnly("/etc/latmesh/latmesh.ini");
    EXPECT_EQ(profiles.writeProfileString("latmesh.ini", "latmesh", "bglcpath", "/c"), StoreResult::readOnly);
    EXPECT_EQ(disk.file("/etc/latmesh/latmesh.ini"), "[latmesh]\r\nstep=1\r\nbglcpath=/b\r\n");
}

// A file that is there but cannot be read is not replaced by one that would
// lose its lines; one that is not there is made; a UTF-16 file takes no value
// that is no UTF-8 text, and stays as it was.
TEST(WriteProfileString, MakesAMissingFileAndKeepsOneItCannotRead) {
    FakeFileSystem disk;
    platform::TextProfileStore profiles(disk, disk, posix);
    EXPECT_EQ(profiles.writeProfileString("new.ini", "latmesh", "bglcpath", "/b"), StoreResult::written);
    EXPECT_EQ(disk.file("new.ini"), "[latmesh]\r\nbglcpath=/b\r\n");
    disk.failAt(Call::readFile, 2);
    EXPECT_EQ(profiles.writeProfileString("new.ini", "latmesh", "bglcpath", "/c"), StoreResult::cannotOpen);
    EXPECT_EQ(disk.file("new.ini"), "[latmesh]\r\nbglcpath=/b\r\n");
    const std::string unicode("\xFF\xFE[\0l\0a\0t\0m\0e\0s\0h\0]\0", 20);
    disk.addFile("wide.ini", unicode);
    EXPECT_EQ(profiles.writeProfileString("wide.ini", "latmesh", "bglcpath", "/\xE4"), StoreResult::cannotWrite);
    EXPECT_EQ(disk.file("wide.ini"), unicode);
    EXPECT_EQ(disk.files().size(), 2u);
}

// A settings file that is no regular file holds no lines to keep: it gets
// the new text as a missing file would, written as a stream or refused with
// its reason; a folder, and a regular file that cannot be read, keep what
// they have.
TEST(WriteProfileString, WhatIsNoRegularFileGetsTheTextAsAMissingFileWould) {
    const std::string text = "[latmesh]\r\nbglcpath=/b\r\n";
    const struct {
        const char* about;
        PathKind kind;
        StoreResult result;
        std::string received;
    } cases[] = {{"fifo", PathKind::fifo, StoreResult::written, text},
                 {"character device", PathKind::characterDevice, StoreResult::written, text},
                 {"block device", PathKind::blockDevice, StoreResult::blockDevice, ""},
                 {"socket", PathKind::socket, StoreResult::socket, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        FakeFileSystem disk;
        platform::TextProfileStore profiles(disk, disk, posix);
        disk.addNode("/dev/node", c.kind);
        EXPECT_EQ(profiles.writeProfileString("/dev/node", "latmesh", "bglcpath", "/b"), c.result);
        EXPECT_EQ(disk.received("/dev/node"), c.received);
        EXPECT_TRUE(disk.files().empty());
    }
    FakeFileSystem disk;
    platform::TextProfileStore profiles(disk, disk, posix);
    disk.addFolder("folder.ini");
    EXPECT_EQ(profiles.writeProfileString("folder.ini", "latmesh", "bglcpath", "/b"), StoreResult::cannotOpen);
    disk.addFile("latmesh.ini", "[latmesh]\r\nstep=1\r\n");
    disk.failAt(Call::readFile, disk.count(Call::readFile) + 1);
    EXPECT_EQ(profiles.writeProfileString("latmesh.ini", "latmesh", "bglcpath", "/b"), StoreResult::cannotOpen);
    EXPECT_EQ(disk.file("latmesh.ini"), "[latmesh]\r\nstep=1\r\n");
    EXPECT_EQ(disk.count(Call::createTemporary), 0);
}

}  // namespace
