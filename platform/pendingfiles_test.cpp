// The list of pending temporary files as the thread that takes an interrupt
// sees it: it waits for the steps that hold interrupts off and for files
// being made, and removes what is listed then. Each test has a list of its
// own and takes the interrupt on a thread of its own; the other thread goes
// on once it sees that the interrupt is being taken, never after a delay.
// Each test runs within a deadline of its own, so that a deadlock of the
// holds fails it instead of hanging the suite.
#include "pendingfiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

using platform::PendingFileCreation;
using platform::PendingFiles;
using platform::PendingFilesHold;

namespace {

std::mutex removedMutex;
std::set<std::string> removed;  ///< what the interrupt removed, guarded by removedMutex

void recordRemoval(const char* path, std::intptr_t) {
    const std::lock_guard<std::mutex> lock(removedMutex);
    removed.insert(path);
}

std::set<std::string> removedSoFar() {
    const std::lock_guard<std::mutex> lock(removedMutex);
    return removed;
}

/// Takes an interrupt of `files` on a thread of its own, and returns once it is being taken.
std::thread interrupt(PendingFiles& files) {
    {
        const std::lock_guard<std::mutex> lock(removedMutex);
        removed.clear();
    }
    std::thread taker([&files] { files.removeForGood(recordRemoval); });
    while (!files.ending()) std::this_thread::yield();
    return taker;
}

void add(PendingFiles& files, const std::string& path) { PendingFilesHold(files).add(path); }

void drop(PendingFiles& files, const std::string& path) { PendingFilesHold(files).drop(path); }

/// Runs `body` on a thread of its own and waits for it for at most 30 s. A
/// body that is still waiting then is deadlocked: the test fails and the
/// test program ends, since its waiting threads can neither be joined nor
/// left behind.
void withinDeadline(const std::function<void()>& body) {
    std::packaged_task<void()> task(body);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "not ended within 30 s: the holds of the pending files are deadlocked";
        std::fflush(stdout);
        std::_Exit(1);
    }
    runner.join();
    done.get();
}

}  // namespace

TEST(PendingFiles, AnInterruptWaitsForTheRenamesHeldAndRemovesWhatTheyLeft) {
    withinDeadline([] {
        PendingFiles files;
        add(files, "a.tmp");
        add(files, "b.tmp");
        files.holdInterrupts();
        std::thread taker = interrupt(files);
        // The first file is renamed while the interrupt waits; nothing is removed meanwhile.
        drop(files, "a.tmp");
        EXPECT_EQ(removedSoFar(), std::set<std::string>{});
        files.releaseInterrupts();
        taker.join();
        EXPECT_EQ(removedSoFar(), std::set<std::string>{"b.tmp"});
    });
}

TEST(PendingFiles, AnInterruptWaitsForAFileBeingMadeAndRemovesIt) {
    withinDeadline([] {
        PendingFiles files;
        add(files, "a.tmp");
        std::thread taker;
        {
            const PendingFileCreation creation(files);
            taker = interrupt(files);
            add(files, "made.tmp");
            EXPECT_EQ(removedSoFar(), std::set<std::string>{});
        }
        taker.join();
        EXPECT_EQ(removedSoFar(), (std::set<std::string>{"a.tmp", "made.tmp"}));
    });
}

TEST(PendingFiles, HoldsNestOnTheirThreadWhileAnInterruptWaits) {
    withinDeadline([] {
        PendingFiles files;
        files.holdInterrupts();
        std::thread taker = interrupt(files);
        // The thread that holds interrupts off goes on: a nested hold and a file
        // it makes do not wait for the interrupt, which waits for them.
        files.holdInterrupts();
        {
            const PendingFileCreation creation(files);
            add(files, "made.tmp");
        }
        files.releaseInterrupts();
        EXPECT_EQ(removedSoFar(), std::set<std::string>{});
        files.releaseInterrupts();
        taker.join();
        EXPECT_EQ(removedSoFar(), std::set<std::string>{"made.tmp"});
    });
}
