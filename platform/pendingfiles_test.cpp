// The list of temporary files as a POSIX signal handler sees it: a handler
// that runs on the thread that holds the list, or makes a file, must not
// wait for it, and the work it leaves is done as soon as that thread lets go.
#include "pendingfiles.h"

#include <gtest/gtest.h>

using platform::deferUntilReleased;
using platform::PendingFileCreation;
using platform::PendingFilesHold;
using platform::pendingFilesHeldHere;

#if !defined(_WIN32)
namespace {

int calls = 0;
int lastSignal = 0;

void record(int signal) {
    ++calls;
    lastSignal = signal;
}

}  // namespace
#endif

TEST(PendingFiles, WorkLeftByAHandlerIsDoneWhenTheLastHoldEnds) {
#if defined(_WIN32)
    GTEST_SKIP() << "the Windows handler runs on a thread of its own";
#else
    calls = 0;
    EXPECT_FALSE(pendingFilesHeldHere());
    {
        const PendingFileCreation creation;
        EXPECT_TRUE(pendingFilesHeldHere());
        {
            PendingFilesHold hold;
            EXPECT_TRUE(pendingFilesHeldHere());
            deferUntilReleased(record, 15);
        }
        // Still making the file: the list is taken again to add it.
        EXPECT_TRUE(pendingFilesHeldHere());
        EXPECT_EQ(calls, 0);
    }
    EXPECT_FALSE(pendingFilesHeldHere());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lastSignal, 15);
    // Done once: a later hold leaves nothing to do.
    { PendingFilesHold hold; }
    EXPECT_EQ(calls, 1);
    // A hold on its own does the work at its end too.
    {
        PendingFilesHold hold;
        deferUntilReleased(record, 2);
        EXPECT_EQ(calls, 1);
    }
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(lastSignal, 2);
#endif
}
