// Storing a file whole or not at all, over the fake platform.
#include "atomicfile.h"

#include <gtest/gtest.h>

#include <string>

#include "fakeplatform.h"

namespace {

using platform::FakePlatform;
using Call = FakePlatform::Call;

TEST(StoreFile, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    FakePlatform system;
    system.addFile("out/grid.asm", "old");
    EXPECT_EQ(storeFile(system, "out/grid.asm", "new"), StoreResult::written);
    EXPECT_EQ(system.files().size(), 1u);
    EXPECT_EQ(system.file("out/grid.asm"), "new");
}

TEST(StoreFile, AFolderOrAMissingFolderCannotBeOpened) {
    FakePlatform system;
    system.addFolder("out");
    EXPECT_EQ(storeFile(system, "out", "new"), StoreResult::cannotOpen);
    EXPECT_EQ(storeFile(system, "missing/grid.asm", "new"), StoreResult::cannotOpen);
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
                 {Call::flush, StoreResult::cannotWrite},
                 {Call::close, StoreResult::cannotWrite},
                 {Call::rename, StoreResult::cannotWrite}};
    for (const auto& c : cases) {
        FakePlatform system;
        system.addFile("grid.asm", "old");
        system.failAt(c.call, 1);
        EXPECT_EQ(storeFile(system, "grid.asm", "new"), c.result) << static_cast<int>(c.call);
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

}  // namespace
