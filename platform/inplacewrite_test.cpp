// Writing a file in place with its old bytes kept until the new ones are
// whole, over the fake file system: a failure at each step, a file that
// changed before its write, and the copies a cut-off run left.
#include "inplacewrite.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "atomicfile.h"
#include "fakefiles.h"

namespace {

using platform::AtomicFile;
using platform::FakeFileSystem;
using platform::StoreResult;
using Call = FakeFileSystem::Call;
using platform::KeptCopy;
using platform::KeptCopyFate;
using FileMap = std::map<std::string, std::string>;

const platform::PathSyntax posix;

const std::string oldBytes = "old bytes, all of them";
const std::string newBytes = "new bytes, more of them than the old";
/// The copy that keeps the old bytes of /work/grid.asm.
const std::string copyOfOld = "latmesh-old 22 file:/work/grid.asm\n" + oldBytes;

/// A disk with /work/grid.asm of two names holding oldBytes.
void addHardLinkedFile(FakeFileSystem& disk) {
    disk.addFile("grid.asm", oldBytes);
    disk.setLinkCount("grid.asm", 2);
}

TEST(KeptCopyHeader, IsReadAsItIsWritten) {
    const std::string header = platform::keptCopyHeader(1234, "file:2049:77");
    EXPECT_EQ(header, "latmesh-old 1234 file:2049:77\n");
    platform::KeptCopyHeader read;
    ASSERT_TRUE(platform::readKeptCopyHeader(header + "bytes", read));
    EXPECT_EQ(read.length, header.size());
    EXPECT_EQ(read.oldSize, 1234u);
    EXPECT_EQ(read.identity, "file:2049:77");
    for (const char* broken :
         {"", "latmesh-old 12 file:1:2", "latmesh-old file:1:2\n", "latmesh-old 12\n", "latmesh-old 12 \n",
          "latmesh-new 12 file:1:2\n", "latmesh-old 99999999999999999999 f\n"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(platform::readKeptCopyHeader(broken, read));
    }
}

TEST(KeptCopyPath, IsBesideTheFileOrElsewhereByItsIdentity) {
    EXPECT_EQ(platform::keptCopyPath("out/g.asm", "file:1:2"), "out/g.asm.latmesh-old");
    EXPECT_EQ(platform::keptCopyPath("C:\\out\\g.asm", "file:1:2"), "C:\\out\\g.asm.latmesh-old");
    const std::string elsewhere = platform::keptCopyPath("out/g.asm", "file:1:2", "/tmp/");
    EXPECT_EQ(elsewhere.rfind("/tmp/g.asm.", 0), 0u) << elsewhere;
    EXPECT_EQ(elsewhere.size(), std::string("/tmp/g.asm.12345678.latmesh-old").size()) << elsewhere;
    EXPECT_NE(elsewhere, platform::keptCopyPath("out/g.asm", "file:1:3", "/tmp/"));
}

// The steps in order, each seen at work: the copy is made and synced before
// the first byte of the file changes, the file synced before the copy goes,
// and the copy's going synced too.
TEST(WriteInPlace, KeepsTheOldBytesUntilTheNewAreOnTheDisk) {
    FakeFileSystem disk;
    addHardLinkedFile(disk);
    std::vector<FileMap> seen;
    disk.changeAt(Call::writeInPlace, 1, [&] { seen.push_back(disk.files()); });
    AtomicFile file(disk, disk, posix);
    ASSERT_TRUE(file.open("grid.asm"));
    file.write(newBytes);
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(disk.files(), (FileMap{{"/work/grid.asm", newBytes}}));
    EXPECT_EQ(disk.count(Call::keepOldBytes), 1);
    EXPECT_EQ(disk.count(Call::reserve), 1);
    EXPECT_EQ(disk.count(Call::writeNewBytes), 1);
    EXPECT_EQ(disk.count(Call::setLength), 1);
    EXPECT_EQ(disk.count(Call::putBack), 0);
    ASSERT_EQ(disk.synced.size(), 4u);
    EXPECT_EQ(disk.synced[0].rfind("/work/~latmesh-fakehost-4321-", 0), 0u) << disk.synced[0];
    EXPECT_EQ(std::vector<std::string>(disk.synced.begin() + 1, disk.synced.end()),
              (std::vector<std::string>{"/work/", "/work/grid.asm", "/work/"}));
}

/// A step of a write in place that fails, and what is left.
struct FailedStep {
    const char* name;
    std::vector<std::pair<Call, int>> failures;  ///< the calls that fail, each at its nth time
    StoreResult result;
    FileMap files;         ///< every file afterwards
    const char* keptCopy;  ///< what AtomicFile::keptCopy() names
};

void PrintTo(const FailedStep& c, std::ostream* out) { *out << c.name; }

class WriteInPlaceStep : public testing::TestWithParam<FailedStep> {};

// Whatever fails, the file has its old bytes, or where they cannot be put
// back the copy that holds them stays and is named; no other file is left.
TEST_P(WriteInPlaceStep, FailsWithTheOldBytesBackOrKept) {
    const FailedStep& c = GetParam();
    FakeFileSystem disk;
    addHardLinkedFile(disk);
    for (const auto& [call, nth] : c.failures) disk.failAt(call, nth);
    AtomicFile file(disk, disk, posix);
    ASSERT_TRUE(file.open("grid.asm"));
    file.write(newBytes);
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.failure(), c.result);
    EXPECT_EQ(disk.files(), c.files);
    EXPECT_EQ(file.keptCopy(), c.keptCopy);
}

// Half the new bytes over the old, as a full disk leaves a file.
const std::string halfNew = newBytes.substr(0, newBytes.size() / 2) + oldBytes.substr(newBytes.size() / 2);
// Half the old bytes put back over that.
const std::string halfPutBack = oldBytes.substr(0, oldBytes.size() / 2) + halfNew.substr(oldBytes.size() / 2);

INSTANTIATE_TEST_SUITE_P(
    Table, WriteInPlaceStep,
    testing::Values(
        FailedStep{
            "CopyFails", {{Call::keepOldBytes, 1}}, StoreResult::cannotWrite, {{"/work/grid.asm", oldBytes}}, ""},
        FailedStep{
            "CopySyncFails", {{Call::syncInPlace, 1}}, StoreResult::cannotWrite, {{"/work/grid.asm", oldBytes}}, ""},
        FailedStep{"ReserveFails", {{Call::reserve, 1}}, StoreResult::cannotWrite, {{"/work/grid.asm", oldBytes}}, ""},
        FailedStep{
            "WriteFails", {{Call::writeNewBytes, 1}}, StoreResult::cannotWrite, {{"/work/grid.asm", oldBytes}}, ""},
        FailedStep{"LengthFails", {{Call::setLength, 1}}, StoreResult::cannotWrite, {{"/work/grid.asm", oldBytes}}, ""},
        FailedStep{"SyncFails", {{Call::syncInPlace, 2}}, StoreResult::cannotWrite, {{"/work/grid.asm", oldBytes}}, ""},
        FailedStep{"RestoreFails",
                   {{Call::writeNewBytes, 1}, {Call::putBack, 1}},
                   StoreResult::oldBytesKept,
                   {{"/work/grid.asm", halfPutBack}, {"/work/grid.asm.latmesh-old", copyOfOld}},
                   "grid.asm.latmesh-old"},
        FailedStep{"RestoredLengthFails",
                   {{Call::syncInPlace, 2}, {Call::setLength, 2}},
                   StoreResult::oldBytesKept,
                   {{"/work/grid.asm", oldBytes + newBytes.substr(oldBytes.size())},
                    {"/work/grid.asm.latmesh-old", copyOfOld}},
                   "grid.asm.latmesh-old"}),
    [](const testing::TestParamInfo<FailedStep>& info) { return std::string(info.param.name); });

// A folder that takes no new file keeps the copy in the folder of temporary
// files, under a name that tells whose it is; it goes once the file is new.
TEST(WriteInPlace, KeepsTheCopyElsewhereWhereTheFolderTakesNoNewFile) {
    FakeFileSystem disk;
    addHardLinkedFile(disk);
    disk.lockFolder("/work");
    disk.failAt(Call::writeNewBytes, 1);
    disk.failAt(Call::putBack, 1);
    AtomicFile file(disk, disk, posix);
    ASSERT_TRUE(file.open("grid.asm"));
    file.write(newBytes);
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.failure(), StoreResult::oldBytesKept);
    const std::string copy = platform::keptCopyPath("grid.asm", "file:/work/grid.asm", "/tmp/");
    EXPECT_EQ(file.keptCopy(), copy);
    EXPECT_EQ(disk.files(), (FileMap{{"/work/grid.asm", halfPutBack}, {copy, copyOfOld}}));

    // The next write of that file takes the copy as its own, the file's last whole bytes.
    AtomicFile again(disk, disk, posix);
    ASSERT_TRUE(again.open("grid.asm"));
    again.write(newBytes);
    EXPECT_TRUE(again.commit());
    EXPECT_EQ(disk.files(), (FileMap{{"/work/grid.asm", newBytes}}));
    EXPECT_EQ(disk.count(Call::keepOldBytes), 1);
}

// The name of the copy holding another file (the user's own, or a copy of
// another file) stops the write, and both stay as they are.
TEST(WriteInPlace, IsRefusedWhereTheCopysNameHoldsAnotherFile) {
    for (const std::string& other :
         {std::string("the user's own notes"), "latmesh-old 22 file:/work/other.asm\n" + oldBytes, copyOfOld + "x"}) {
        SCOPED_TRACE(other);
        FakeFileSystem disk;
        addHardLinkedFile(disk);
        disk.addFile("grid.asm.latmesh-old", other);
        AtomicFile file(disk, disk, posix);
        ASSERT_TRUE(file.open("grid.asm"));
        file.write(newBytes);
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.failure(), StoreResult::keptCopyInTheWay);
        EXPECT_EQ(file.keptCopy(), "grid.asm.latmesh-old");
        EXPECT_EQ(disk.files(), (FileMap{{"/work/grid.asm", oldBytes}, {"/work/grid.asm.latmesh-old", other}}));
    }
}

// A file swapped for a link after it was opened is not followed: the link's
// target and the file keep their bytes.
TEST(WriteInPlace, NeverFollowsALinkPutInTheFilesPlace) {
    FakeFileSystem disk;
    addHardLinkedFile(disk);
    disk.addFile("keep/precious.txt", "precious");
    disk.setLinkCount("keep/precious.txt", 2);
    AtomicFile file(disk, disk, posix);
    ASSERT_TRUE(file.open("grid.asm"));
    file.write(newBytes);
    disk.addLink("grid.asm", "keep/precious.txt");
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.failure(), StoreResult::changed);
    EXPECT_EQ(disk.files(), (FileMap{{"/work/grid.asm", oldBytes}, {"/work/keep/precious.txt", "precious"}}));
    EXPECT_EQ(disk.count(Call::keepOldBytes), 0);
}

// Nothing waits for the disk when the run syncs nothing.
TEST(WriteInPlace, SyncsNothingWhenToldNotTo) {
    FakeFileSystem disk;
    addHardLinkedFile(disk);
    AtomicFile file(disk, disk, posix);
    file.skipSyncs();
    ASSERT_TRUE(file.open("grid.asm"));
    file.write(newBytes);
    ASSERT_TRUE(file.commit(false));
    EXPECT_EQ(disk.files(), (FileMap{{"/work/grid.asm", newBytes}}));
    EXPECT_EQ(disk.synced, std::vector<std::string>{});
}

/// A copy left in /work by a run that was cut off, and what a later run makes of it.
struct LeftCopy {
    const char* name;
    void (*prepare)(FakeFileSystem& disk);
    KeptCopyFate fate;
    FileMap files;  ///< every file afterwards
};

void PrintTo(const LeftCopy& c, std::ostream* out) { *out << c.name; }

class RecoverKeptCopy : public testing::TestWithParam<LeftCopy> {};

TEST_P(RecoverKeptCopy, PutsBackOnlyAWholeCopyOfTheFileItWasTakenOf) {
    const LeftCopy& c = GetParam();
    FakeFileSystem disk;
    disk.addFile("grid.asm.latmesh-old", copyOfOld);
    disk.addFile("other.asm", "other");
    c.prepare(disk);
    const std::vector<KeptCopy> found = disk.recoverKeptCopies("", true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].copy, "grid.asm.latmesh-old");
    EXPECT_EQ(found[0].file, "grid.asm");
    EXPECT_EQ(found[0].fate, c.fate);
    EXPECT_EQ(disk.files(), c.files);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecoverKeptCopy,
    testing::Values(
        LeftCopy{"HalfWritten",
                 [](FakeFileSystem& disk) { disk.addFile("grid.asm", halfNew); },
                 KeptCopyFate::putBack,
                 {{"/work/grid.asm", oldBytes}, {"/work/other.asm", "other"}}},
        LeftCopy{"WrittenWholeButNotYetDone",
                 [](FakeFileSystem& disk) { disk.addFile("grid.asm", newBytes); },
                 KeptCopyFate::putBack,
                 {{"/work/grid.asm", oldBytes}, {"/work/other.asm", "other"}}},
        LeftCopy{"FileGone",
                 [](FakeFileSystem&) {},
                 KeptCopyFate::leftAlone,
                 {{"/work/grid.asm.latmesh-old", copyOfOld}, {"/work/other.asm", "other"}}},
        LeftCopy{"FileNowALink",
                 [](FakeFileSystem& disk) { disk.addLink("grid.asm", "other.asm"); },
                 KeptCopyFate::leftAlone,
                 {{"/work/grid.asm.latmesh-old", copyOfOld}, {"/work/other.asm", "other"}}},
        LeftCopy{"CopyNotWhole",
                 [](FakeFileSystem& disk) {
                     disk.addFile("grid.asm", halfNew);
                     disk.addFile("grid.asm.latmesh-old", copyOfOld.substr(0, copyOfOld.size() - 1));
                 },
                 KeptCopyFate::leftAlone,
                 {{"/work/grid.asm", halfNew},
                  {"/work/grid.asm.latmesh-old", copyOfOld.substr(0, copyOfOld.size() - 1)},
                  {"/work/other.asm", "other"}}},
        LeftCopy{
            "FileReadOnly",
            [](FakeFileSystem& disk) {
                disk.addFile("grid.asm", halfNew);
                disk.setReadOnly("grid.asm");
            },
            KeptCopyFate::notPutBack,
            {{"/work/grid.asm", halfNew}, {"/work/grid.asm.latmesh-old", copyOfOld}, {"/work/other.asm", "other"}}},
        LeftCopy{"PuttingBackFails",
                 [](FakeFileSystem& disk) {
                     disk.addFile("grid.asm", halfNew);
                     disk.failAt(Call::putBack, 1);
                 },
                 KeptCopyFate::notPutBack,
                 {{"/work/grid.asm", halfPutBack},
                  {"/work/grid.asm.latmesh-old", copyOfOld},
                  {"/work/other.asm", "other"}}}),
    [](const testing::TestParamInfo<LeftCopy>& info) { return std::string(info.param.name); });

}  // namespace
