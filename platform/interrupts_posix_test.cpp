// The signals that end the program, sent for real to a child process of the
// test that has taken them (takeInterrupts) and made temporary files in a
// folder of the test's own: each signal at each moment ends the child by
// that signal, with its temporary files gone and its renames made whole.
// The child goes from one step to the next on what it sees (the interrupt
// being taken, a thread holding the list), never after a delay.
#include "interrupts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "filestore.h"
#include "interrupthold.h"
#include "pendingfiles.h"
#include "testfolder.h"

namespace {

struct NamedSignal {
    const char* name;
    int number;
};

/// The signals that end a process by default and come from outside it.
std::vector<NamedSignal> endingSignals() {
    std::vector<NamedSignal> signals = {{"INT", SIGINT},   {"TERM", SIGTERM}, {"HUP", SIGHUP},   {"QUIT", SIGQUIT},
                                        {"ALRM", SIGALRM}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2}, {"VTALRM", SIGVTALRM},
                                        {"PROF", SIGPROF}, {"XCPU", SIGXCPU}};
#if defined(__linux__)
    signals.insert(signals.end(),
                   {{"IO", SIGIO}, {"PWR", SIGPWR}, {"STKFLT", SIGSTKFLT}, {"RTMIN", SIGRTMIN}, {"RTMAX", SIGRTMAX}});
#endif
    return signals;
}

void PrintTo(const NamedSignal& signal, std::ostream* out) { *out << "SIG" << signal.name; }

/// Where in a run the signal comes.
enum class Moment {
    filesPending,            ///< two temporary files made, nothing else under way
    listHeldByAWaiter,       ///< the holder of the list waits for a lock of the thread the signal was sent from
    renamesHeld,             ///< interrupts held off; both files renamed after the signal was taken
    fileBeingMade,           ///< a third file made before the signal, listed after it was taken
    renamesHeldThenOn,       ///< as renamesHeld, and then the thread that renamed would go on
    endWhileTheSignalWaits,  ///< the run ends (exit) while the signal waits for a file being made
};

struct MomentCase {
    const char* name;
    Moment moment;
    const char* targets;  ///< what a.txt and b.txt hold at the end
};

void PrintTo(const MomentCase& moment, std::ostream* out) { *out << moment.name; }

constexpr MomentCase moments[] = {
    {"FilesPending", Moment::filesPending, "old"},
    {"ListHeldByAThreadThatWaitsForTheSender", Moment::listHeldByAWaiter, "old"},
    {"RenamesHeld", Moment::renamesHeld, "new"},
    {"FileBeingMade", Moment::fileBeingMade, "old"},
    {"RenamesHeldThenTheRunGoesOn", Moment::renamesHeldThenOn, "new"},
    {"TheRunEndsWhileTheSignalWaits", Moment::endWhileTheSignalWaits, "old"},
};

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Every file of `folder` with its bytes.
std::map<std::string, std::string> filesIn(const std::string& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found[entry.path().filename().string()] = readText(entry.path().string());
    return found;
}

void waitUntilTheInterruptIsTaken() {
    while (!platform::pendingFiles().ending()) std::this_thread::yield();
}

/// The child: makes two temporary files in `folder` and is sent `signal` at
/// `moment`; ends only by a signal, or with a status above 0 when a step failed.
[[noreturn]] void interruptedChild(int signal, Moment moment, const std::string& folder) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    platform::takeInterrupts();
    platform::FileStore& store = platform::systemFileStore();
    std::string made[2];
    for (std::string& path : made) {
        platform::FileHandle file = 0;
        if (!store.createTemporary(folder + "/", platform::TemporaryUse::replacement, path, file)) _exit(2);
        if (!store.write(file, "new\r\n") || !store.close(file)) _exit(3);
    }
    const std::string late = folder + "/late.tmp";
    switch (moment) {
        case Moment::filesPending: kill(getpid(), signal); break;
        case Moment::listHeldByAWaiter: {
            // A handler run on this thread would wait for the list for ever,
            // and the holder for this thread's lock.
            static std::mutex busy;
            static std::atomic<bool> holding{false};
            busy.lock();
            std::thread holder([&late] {
                platform::PendingFilesHold pending;
                writeText(late, "late\r\n");
                pending.add(late);
                holding = true;
                const std::lock_guard<std::mutex> wait(busy);
            });
            while (!holding) std::this_thread::yield();
            kill(getpid(), signal);
            busy.unlock();
            holder.join();
            break;
        }
        case Moment::renamesHeld:
        case Moment::renamesHeldThenOn:
            platform::systemInterruptHold().holdInterrupts();
            kill(getpid(), signal);
            waitUntilTheInterruptIsTaken();
            if (!store.rename(made[0], folder + "/a.txt") || !store.rename(made[1], folder + "/b.txt")) _exit(4);
            platform::systemInterruptHold().releaseInterrupts();
            // What the run would do next (a map, the compiler) must not happen.
            if (moment == Moment::renamesHeldThenOn) writeText(folder + "/went-on.txt", "");
            break;
        case Moment::endWhileTheSignalWaits: {
            // The signal waits for a file that another thread makes until
            // this thread has begun to end the process.
            static std::atomic<bool> ending{false};
            std::thread maker([] {
                const platform::PendingFileCreation creation;
                while (!ending) std::this_thread::yield();
            });
            maker.detach();
            kill(getpid(), signal);
            waitUntilTheInterruptIsTaken();
            ending = true;
            std::exit(0);
        }
        case Moment::fileBeingMade: {
            // The file is made, and not yet listed, when the signal comes.
            const platform::PendingFileCreation creation;
            writeText(late, "late\r\n");
            kill(getpid(), signal);
            waitUntilTheInterruptIsTaken();
            platform::PendingFilesHold(platform::pendingFiles()).add(late);
            break;
        }
    }
    for (;;) pause();
}

/// Waits for the child `child`; its status, or nothing when it had not ended
/// after a minute (it is then killed): a hang is a failure, not a wait for ever.
std::optional<int> waitForChild(pid_t child) {
    for (int tries = 0; tries < 60000; ++tries) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) return status;
        if (ended < 0 && errno != EINTR) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return std::nullopt;
}

using InterruptCase = std::tuple<NamedSignal, MomentCase>;

class EndingSignal : public testing::TestWithParam<InterruptCase> {};

/// Runs `child` (which does not return) in a child process, given a scratch
/// folder that holds a.txt and b.txt with "old": it must end by `signal`,
/// leaving a.txt and b.txt with `targets` and beside them the empty files
/// `others` alone.
void expectEndedBy(int signal, const std::function<void(const std::string&)>& child, const std::string& targets,
                   const std::vector<std::string>& others = {}) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string();
    writeText(scratch / "a.txt", "old\r\n");
    writeText(scratch / "b.txt", "old\r\n");
    std::fflush(nullptr);
    const pid_t made = fork();
    ASSERT_GE(made, 0);
    if (made == 0) child(folder);
    const std::optional<int> status = waitForChild(made);
    ASSERT_TRUE(status.has_value()) << "the child did not end";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
    EXPECT_EQ(WTERMSIG(*status), signal);
    std::map<std::string, std::string> expected{{"a.txt", targets + "\r\n"}, {"b.txt", targets + "\r\n"}};
    for (const std::string& name : others) expected[name] = "";
    EXPECT_EQ(filesIn(folder), expected);
}

TEST_P(EndingSignal, RemovesThePendingFilesAndEndsTheProcessByIt) {
    const auto& [signal, moment] = GetParam();
    expectEndedBy(
        signal.number,
        [signal = signal.number, moment = moment.moment](const std::string& folder) {
            interruptedChild(signal, moment, folder);
        },
        moment.targets);
}

INSTANTIATE_TEST_SUITE_P(SignalsAndMoments, EndingSignal,
                         testing::Combine(testing::ValuesIn(endingSignals()), testing::ValuesIn(moments)),
                         [](const testing::TestParamInfo<InterruptCase>& info) {
                             return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param).name;
                         });

/// Where the signal comes in a process that defers its interrupts.
enum class Deferred {
    nothingUnderWay,   ///< no file pending, no hold: it ends the process at once
    filesPending,      ///< two temporary files pending: it waits until both are renamed
    renamesHeld,       ///< the renames held off: it waits until the hold ends
    thenTakenOnThread  ///< the thread took over before the files were made: it removes them
};

struct DeferredCase {
    const char* name;
    Deferred moment;
    const char* targets;                  ///< what a.txt and b.txt hold at the end
    std::vector<std::string> otherFiles;  ///< the files the child made after the signal
};

void PrintTo(const DeferredCase& c, std::ostream* out) { *out << c.name; }

const DeferredCase deferredCases[] = {
    {"NothingUnderWay", Deferred::nothingUnderWay, "old", {}},
    {"FilesPending", Deferred::filesPending, "new", {"waited.txt"}},
    {"RenamesHeld", Deferred::renamesHeld, "new", {"waited.txt"}},
    {"ThenTakenOnThread", Deferred::thenTakenOnThread, "old", {}},
};

/// The child of a deferring process: sent `signal` at `moment`, it notes
/// each step it still takes in a file of its own; it ends only by a signal,
/// or with a status above 0 when a step failed.
[[noreturn]] void deferringChild(int signal, Deferred moment, const std::string& folder) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    platform::deferInterrupts();
    if (moment == Deferred::thenTakenOnThread) platform::systemInterruptHold().takeInterruptsOnThread();
    if (moment == Deferred::nothingUnderWay) kill(getpid(), signal);
    platform::FileStore& store = platform::systemFileStore();
    std::string made[2];
    for (std::string& path : made) {
        platform::FileHandle file = 0;
        if (!store.createTemporary(folder + "/", platform::TemporaryUse::replacement, path, file)) _exit(2);
        if (!store.write(file, "new\r\n") || !store.close(file)) _exit(3);
    }
    if (moment == Deferred::renamesHeld) platform::systemInterruptHold().holdInterrupts();
    kill(getpid(), signal);
    // Once the thread has taken the signal, the renames below wait for ever
    // while it ends the process; the test's own note, which nothing holds
    // back, is written only where the signal waits, not raced against it.
    if (moment == Deferred::thenTakenOnThread) waitUntilTheInterruptIsTaken();
    else writeText(folder + "/waited.txt", "");
    if (!store.rename(made[0], folder + "/a.txt") || !store.rename(made[1], folder + "/b.txt")) _exit(4);
    if (moment == Deferred::renamesHeld) platform::systemInterruptHold().releaseInterrupts();
    // Nothing after the last step the signal waited for.
    writeText(folder + "/went-on.txt", "");
    for (;;) pause();
}

using DeferredInterruptCase = std::tuple<NamedSignal, DeferredCase>;

class DeferredSignal : public testing::TestWithParam<DeferredInterruptCase> {};

// Without the thread, a signal waits out the pending files and the holds,
// then ends the process by itself; once the thread has taken over, it
// removes the files as the thread always does.
TEST_P(DeferredSignal, EndsTheProcessByItOnceNoStepIsUnderWay) {
    const auto& [signal, c] = GetParam();
    expectEndedBy(
        signal.number,
        [signal = signal.number, moment = c.moment](const std::string& folder) {
            deferringChild(signal, moment, folder);
        },
        c.targets, c.otherFiles);
}

INSTANTIATE_TEST_SUITE_P(SignalsAndMoments, DeferredSignal,
                         testing::Combine(testing::ValuesIn(endingSignals()), testing::ValuesIn(deferredCases)),
                         [](const testing::TestParamInfo<DeferredInterruptCase>& info) {
                             return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param).name;
                         });

/// Runs `body` in a child process and returns its exit status (-1 when it did not exit).
template <typename Body>
int exitStatusOf(Body body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(body());
    const std::optional<int> status = child > 0 ? waitForChild(child) : std::nullopt;
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

class InheritedAsIgnored : public testing::TestWithParam<NamedSignal> {};

// As nohup starts a program: the signal ignored, which the run keeps so, not
// even blocked, so that the system drops it when it comes.
TEST_P(InheritedAsIgnored, StaysIgnoredAndIsDropped) {
    const int signal = GetParam().number;
    EXPECT_EQ(exitStatusOf([signal] {
                  ::signal(signal, SIG_IGN);
                  platform::takeInterrupts();
                  kill(getpid(), signal);
                  struct sigaction action {};
                  sigaction(signal, nullptr, &action);
                  sigset_t pending;
                  sigpending(&pending);
                  if (action.sa_handler != SIG_IGN) return 2;
                  return sigismember(&pending, signal) == 1 ? 3 : 0;
              }),
              0);
}

// Blocked while a step is under way, it is dropped when the step ends.
TEST_P(InheritedAsIgnored, StaysIgnoredWhileDeferred) {
    const int signal = GetParam().number;
    EXPECT_EQ(exitStatusOf([signal] {
                  ::signal(signal, SIG_IGN);
                  platform::deferInterrupts();
                  platform::systemInterruptHold().holdInterrupts();
                  kill(getpid(), signal);
                  platform::systemInterruptHold().releaseInterrupts();
                  sigset_t pending;
                  sigpending(&pending);
                  return sigismember(&pending, signal) == 1 ? 3 : 0;
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Signals, InheritedAsIgnored, testing::ValuesIn(endingSignals()),
                         [](const testing::TestParamInfo<NamedSignal>& info) { return std::string(info.param.name); });

// A write that SIGPIPE or SIGXFSZ would end fails instead, with the error the
// file store reports as a failed write, however the interrupts are taken.
TEST(TakenInterrupts, AClosedPipeAndAFileBeyondItsLimitFailAsWrites) {
    for (void (*take)() : {platform::takeInterrupts, platform::deferInterrupts}) {
        EXPECT_EQ(exitStatusOf([take] {
                      take();
                      int ends[2];
                      if (pipe(ends) != 0) return 2;
                      close(ends[0]);
                      return write(ends[1], "x", 1) < 0 && errno == EPIPE ? 0 : 3;
                  }),
                  0);
        const platform::TestFolder scratch;
        const std::string path = scratch / "limited.txt";
        EXPECT_EQ(exitStatusOf([&path, take] {
                      take();
                      const rlimit limit{1, RLIM_INFINITY};
                      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
                      std::FILE* file = std::fopen(path.c_str(), "wb");
                      if (file == nullptr) return 3;
                      const bool failed = std::fwrite("xy", 1, 2, file) != 2 || std::fflush(file) != 0;
                      const int error = errno;
                      std::fclose(file);
                      return failed && error == EFBIG ? 0 : 4;
                  }),
                  0);
    }
}

}  // namespace
