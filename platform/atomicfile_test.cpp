// Storing a file whole or not at all, over the fake platform.
#include "atomicfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakefiles.h"
#include "profilestore.h"

namespace {

using platform::FakeFileSystem;
using Call = FakeFileSystem::Call;
using platform::PathKind;

const platform::PathSyntax posix;

/// Stores `bytes` as the whole of `path` on `disk`.
StoreResult store(FakeFileSystem& disk, const std::string& path, std::string_view bytes) {
    return storeFile(disk, disk, posix, path, bytes);
}

TEST(StoreFile, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    FakeFileSystem system;
    system.addFile("out/grid.asm", "old");
    EXPECT_EQ(store(system, "out/grid.asm", "new"), StoreResult::written);
    EXPECT_EQ(system.files().size(), 1u);
    EXPECT_EQ(system.file("out/grid.asm"), "new");
}

TEST(StoreFile, AFolderOrAMissingFolderCannotBeOpened) {
    FakeFileSystem system;
    system.addFolder("out");
    EXPECT_EQ(store(system, "out", "new"), StoreResult::cannotOpen);
    EXPECT_EQ(store(system, "missing/grid.asm", "new"), StoreResult::cannotOpen);
    EXPECT_TRUE(system.files().empty());
}

// Every step that can fail, each failing once: the old bytes stay and the
// temporary file goes.
TEST(StoreFile, AFailureAtAnyStepKeepsTheOldBytes) {
    const struct {
        Call call;
        StoreResult result;
    } cases[] = {{Call::createTemporary, StoreResult::cannotOpen},
                 {Call::write, StoreResult::cannotWrite},
                 {Call::close, StoreResult::cannotWrite},
                 {Call::rename, StoreResult::cannotWrite}};
    for (const auto& c : cases) {
        FakeFileSystem system;
        system.addFile("grid.asm", "old");
        system.failAt(c.call, 1);
        EXPECT_EQ(store(system, "grid.asm", "new"), c.result) << static_cast<int>(c.call);
        EXPECT_EQ(system.files().size(), 1u) << static_cast<int>(c.call);
        EXPECT_EQ(system.file("grid.asm"), "old") << static_cast<int>(c.call);
    }
}

TEST(ReportStoreFailure, NamesTheKindAndThePath) {
    testing::internal::CaptureStdout();
    reportStoreFailure(StoreResult::cannotOpen, "output", "a.asm");
    reportStoreFailure(StoreResult::cannotWrite, "SVG", "m.svg");
    reportStoreFailure(StoreResult::written, "KML", "m.kml");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't open output file a.asm\nStop\nCan't write SVG file m.svg\nStop\n");
}

// ---- What is found at the target -------------------------------------------------

TEST(StoreFile, ThroughALinkReplacesTheFileItPointsAtAndKeepsTheLink) {
    for (const bool chain : {false, true}) {
        SCOPED_TRACE(chain ? "a link to a link" : "a link");
        FakeFileSystem system;
        system.addFile("/data/real.asm", "old");
        system.addLink("out.asm", chain ? "/data/middle.asm" : "/data/real.asm");
        if (chain) system.addLink("/data/middle.asm", "/data/real.asm");
        EXPECT_EQ(store(system, "out.asm", "new"), StoreResult::written);
        EXPECT_TRUE(system.isLink("out.asm"));
        EXPECT_EQ(system.file("/data/real.asm"), "new");
        EXPECT_EQ(system.files().size(), 1u);
        // The temporary file was made, and synced, beside the file itself.
        ASSERT_FALSE(system.synced.empty());
        EXPECT_EQ(system.synced[0].rfind("/data/~latmesh-", 0), 0u) << system.synced[0];
    }
}

TEST(StoreFile, ALinkToNoFileIsRefused) {
    FakeFileSystem system;
    system.addFolder("/data");
    system.addLink("out.asm", "/data/gone.asm");
    EXPECT_EQ(store(system, "out.asm", "new"), StoreResult::danglingLink);
    EXPECT_TRUE(system.files().empty());
    EXPECT_EQ(system.count(Call::createTemporary), 0);
}

// A stream is written into and stays what it is; a block device and a socket
// are refused and get nothing.
TEST(StoreFile, OnlyAFileOrAStreamIsWritten) {
    const struct {
        const char* name;
        PathKind kind;
        StoreResult result;
        const char* received;
    } cases[] = {{"fifo", PathKind::fifo, StoreResult::written, "new"},
                 {"character device", PathKind::characterDevice, StoreResult::written, "new"},
                 {"block device", PathKind::blockDevice, StoreResult::blockDevice, ""},
                 {"socket", PathKind::socket, StoreResult::socket, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileSystem system;
        system.addNode("/dev/node", c.kind);
        EXPECT_EQ(store(system, "/dev/node", "new"), c.result);
        EXPECT_EQ(system.received("/dev/node"), c.received);
        EXPECT_EQ(system.inspectTarget("/dev/node").kind, c.kind);
        EXPECT_TRUE(system.files().empty());
        EXPECT_EQ(system.count(Call::rename), 0);
    }
}

// A stream gets each write as it comes, so that a map of any size written to
// a pipe needs no more memory than one to a file; a stream that cannot be
// opened is reported as a file that cannot be.
TEST(AtomicFile, AStreamTakesEachWriteAsItComes) {
    FakeFileSystem system;
    system.addNode("/dev/node", PathKind::fifo);
    AtomicFile file(system, system, posix);
    ASSERT_TRUE(file.open("/dev/node"));
    file.write("first ");
    EXPECT_EQ(system.received("/dev/node"), "first ");
    file.write("second");
    EXPECT_EQ(system.received("/dev/node"), "first second");
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(system.count(Call::writeInPlace) + system.count(Call::createTemporary) + system.count(Call::sync), 0);

    system.failAt(Call::openStream, 2);  // the second open, counted from the first
    EXPECT_EQ(store(system, "/dev/node", "more"), StoreResult::cannotOpen);
    EXPECT_EQ(system.received("/dev/node"), "first second");
}

TEST(StoreFile, AReadOnlyTargetIsRefusedAndKept) {
    for (const PathKind kind : {PathKind::regular, PathKind::fifo}) {
        SCOPED_TRACE(static_cast<int>(kind));
        FakeFileSystem system;
        if (kind == PathKind::regular) {
            system.addFile("grid.asm", "old");
        } else {
            system.addNode("grid.asm", kind);
        }
        system.setReadOnly("grid.asm");
        EXPECT_EQ(store(system, "grid.asm", "new"), StoreResult::readOnly);
        if (kind == PathKind::regular) {
            EXPECT_EQ(system.file("grid.asm"), "old");
        }
        EXPECT_EQ(system.received("grid.asm"), "");
        EXPECT_EQ(system.count(Call::createTemporary) + system.count(Call::writeInPlace), 0);
    }
}

// A file that a rename would cut off from its other names, or whose folder
// takes no new file, gets its new bytes where it is, from a temporary file
// that held them until then: beside it, or in the folder of temporary files
// when its own takes none. Unnamed or named, nothing of it is left.
TEST(StoreFile, AHardLinkedFileOrOneInALockedFolderIsWrittenInPlace) {
    for (const bool hardLinked : {true, false}) {
        for (const std::size_t unnamed : {std::size_t{1000}, std::size_t{0}}) {
            SCOPED_TRACE(std::string(hardLinked ? "two names" : "locked folder") + (unnamed ? ", unnamed" : ", named"));
            FakeFileSystem system;
            system.unnamedFiles = unnamed;
            system.addFile("out/grid.asm", "old old old");
            if (hardLinked) system.setLinkCount("out/grid.asm", 2);
            if (!hardLinked) system.lockFolder("out");
            AtomicFile file(system, system, posix);
            ASSERT_TRUE(file.open("out/grid.asm"));
            file.write("new");
            ASSERT_TRUE(file.finish(false));
            EXPECT_EQ(file.pendingPath(), "");  // nothing to sync before a rename
            EXPECT_EQ(system.unnamedOpen(), unnamed ? 1u : 0u);
            const std::string folder = hardLinked ? "/work/out/" : "/tmp/";
            std::size_t named = 0;
            for (const auto& [path, bytes] : system.files()) {
                if (path == "/work/out/grid.asm") continue;
                EXPECT_EQ(path.rfind(folder + "~latmesh-fakehost-4321-", 0), 0u) << path;
                EXPECT_EQ(bytes, "new");
                ++named;
            }
            EXPECT_EQ(named, unnamed ? 0u : 1u);
            EXPECT_EQ(system.file("out/grid.asm"), "old old old");
            EXPECT_TRUE(file.commit());
            EXPECT_EQ(system.file("out/grid.asm"), "new");
            EXPECT_EQ(system.files().size(), 1u);
            EXPECT_EQ(system.unnamedOpen(), 0u);
            EXPECT_EQ(system.count(Call::createTemporary), 1);
            EXPECT_EQ(system.count(Call::rename) + system.count(Call::nameFile), 0);
            EXPECT_EQ(system.count(Call::writeInPlace), 1);
        }
    }
}

// A file that is not there yet is made unnamed and linked at commit, or made
// named and moved to its name; a file that took the name meanwhile is kept,
// and nothing of the run's is left.
TEST(AtomicFile, ANewFileIsNamedOnlyWhereNoOtherFileTookTheName) {
    for (const std::size_t unnamed : {std::size_t{1000}, std::size_t{0}}) {
        for (const bool taken : {false, true}) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (taken ? ", taken meanwhile" : ""));
            FakeFileSystem system;
            system.unnamedFiles = unnamed;
            AtomicFile file(system, system, posix);
            ASSERT_TRUE(file.open("new.asm"));
            file.write("ours");
            ASSERT_TRUE(file.finish(false));
            EXPECT_EQ(system.files().size(), unnamed ? 0u : 1u);
            EXPECT_EQ(system.resolve(file.pendingPath()), unnamed ? "/work/new.asm" : system.files().begin()->first);
            if (taken) system.addFile("new.asm", "theirs");
            EXPECT_EQ(file.commit(false), !taken);
            EXPECT_EQ(file.failure(), taken ? StoreResult::nameTaken : StoreResult::written);
            EXPECT_EQ(system.file("new.asm"), taken ? "theirs" : "ours");
            EXPECT_EQ(system.files().size(), 1u);
            EXPECT_EQ(system.unnamedOpen(), 0u);
            EXPECT_EQ(system.count(Call::nameFile), 1);
            EXPECT_EQ(system.count(Call::rename), 0);
        }
    }
}

// An unnamed file that is not committed goes when it is closed.
TEST(AtomicFile, AnUnnamedFileNotCommittedLeavesNothing) {
    FakeFileSystem system;
    {
        AtomicFile file(system, system, posix);
        ASSERT_TRUE(file.open("new.asm"));
        file.write("ours");
        ASSERT_TRUE(file.finish(true));
        EXPECT_EQ(system.unnamedOpen(), 1u);
        EXPECT_EQ(system.synced, std::vector<std::string>{"(unnamed)"});
    }
    EXPECT_EQ(system.unnamedOpen(), 0u);
    EXPECT_TRUE(system.files().empty());
}

TEST(StoreFile, ALockedFolderTakesNoNewFileAndKeepsAReadOnlyOne) {
    FakeFileSystem system;
    system.addFile("out/kept.asm", "old");
    system.setReadOnly("out/kept.asm");
    system.lockFolder("out");
    EXPECT_EQ(store(system, "out/new.asm", "new"), StoreResult::cannotOpen);
    EXPECT_EQ(store(system, "out/kept.asm", "new"), StoreResult::readOnly);
    EXPECT_EQ(system.files().size(), 1u);
    EXPECT_EQ(system.file("out/kept.asm"), "old");
}

// ---- Durability ---------------------------------------------------------------------

TEST(StoreFile, SyncsTheDataBeforeTheRenameAndTheFolderAfter) {
    FakeFileSystem system;
    system.addFile("out/grid.asm", "old");
    EXPECT_EQ(store(system, "out/grid.asm", "new"), StoreResult::written);
    ASSERT_EQ(system.synced.size(), 2u);
    EXPECT_EQ(system.synced[0].rfind("/work/out/~latmesh-", 0), 0u) << system.synced[0];
    EXPECT_EQ(system.synced[1], "/work/out/");
}

// The steps the table above does not hold: a failed sync before the rename
// keeps the old bytes; one of the folder after it is told, the file being in place.
TEST(StoreFile, AFailedSyncOrWriteInPlaceIsReported) {
    const struct {
        Call call;
        unsigned links;
        const char* bytes;
    } cases[] = {{Call::sync, 1, "old"}, {Call::syncFolder, 1, "new"}, {Call::writeInPlace, 2, "old"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.call));
        FakeFileSystem system;
        system.addFile("grid.asm", "old");
        system.setLinkCount("grid.asm", c.links);
        system.failAt(c.call, 1);
        EXPECT_EQ(store(system, "grid.asm", "new"), StoreResult::cannotWrite);
        EXPECT_EQ(system.files().size(), 1u);
        EXPECT_EQ(system.file("grid.asm"), c.bytes);
    }
}

// Many files pending at once, synced together: no sync of each file or folder.
TEST(AtomicFile, FilesSyncedTogetherAreSyncedOnceBeforeTheirRenames) {
    FakeFileSystem system;
    system.addFile("/data/real.asm", "old");
    system.addLink("a.asm", "/data/real.asm");
    std::vector<AtomicFile> files;
    for (const char* name : {"a.asm", "b.asm"}) {
        files.emplace_back(system, system, posix);
        ASSERT_TRUE(files.back().open(name));
        files.back().write(name);
        ASSERT_TRUE(files.back().finish(false));
    }
    EXPECT_EQ(files[0].finalPath(), "/data/real.asm");
    EXPECT_EQ(files[1].finalPath(), "b.asm");
    EXPECT_EQ(system.count(Call::sync), 0);
    EXPECT_TRUE(system.syncFiles({files[0].pendingPath(), files[1].pendingPath()}));
    EXPECT_EQ(system.file("/data/real.asm"), "old");
    for (AtomicFile& file : files) EXPECT_TRUE(file.commit(false));
    EXPECT_EQ(system.count(Call::syncFolder), 0);
    EXPECT_EQ(files[0].pendingPath(), "");
    EXPECT_EQ(system.file("/data/real.asm"), "a.asm");
    EXPECT_EQ(system.file("b.asm"), "b.asm");
    EXPECT_EQ(system.files().size(), 2u);
}

TEST(AtomicFile, AFileWrittenInPlaceIsTouchedOnlyAtCommit) {
    FakeFileSystem system;
    system.addFile("grid.asm", "old");
    system.setLinkCount("grid.asm", 3);
    {
        AtomicFile file(system, system, posix);
        ASSERT_TRUE(file.open("grid.asm"));
        EXPECT_EQ(file.pendingPath(), "");
        file.write("new");
        EXPECT_TRUE(file.finish());
        EXPECT_EQ(system.file("grid.asm"), "old");
    }
    // Not committed: nothing was written.
    EXPECT_EQ(system.file("grid.asm"), "old");
    EXPECT_EQ(system.count(Call::writeInPlace), 0);
}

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

TEST(ReportStoreFailure, NamesTheReasonOfARefusal) {
    testing::internal::CaptureStdout();
    reportStoreFailure(StoreResult::readOnly, "output", "a.asm");
    reportStoreFailure(StoreResult::danglingLink, "settings", "latmesh.ini");
    reportStoreFailure(StoreResult::blockDevice, "SVG", "/dev/sda");
    reportStoreFailure(StoreResult::socket, "KML", "s");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can't write output file a.asm: the file is read-only\nStop\n"
              "Can't write settings file latmesh.ini: the symbolic link points to no file\nStop\n"
              "Can't write SVG file /dev/sda: it is a block device\nStop\n"
              "Can't write KML file s: it is a socket\nStop\n");
}

}  // namespace
