// The ordered pool on its own: every index once, the first failing index in
// order reported whatever the order the tasks end in, the exception of that
// task handed over, progress over the leading successes only and only
// growing, and no thread left running when run() returns or throws. The
// order in which tasks end is fixed by gates that the tasks and the test
// open, never by waiting for a time.
#include "orderedpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

/// A gate that tasks wait at until it is opened, once. A wait of more than
/// a minute fails the test and goes on, so that a pool that never opens it
/// ends the test instead of hanging the suite.
class Gate {
public:
    void open() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!opened_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; }))
            ADD_FAILURE() << "a gate was not opened within 60 s";
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

/// The thrown value of a task, telling which task threw it.
struct TaskError {
    int64_t index;
};

/// What a pool's progress calls said, and what the tasks had done at each call.
struct ProgressRecord {
    std::vector<std::size_t> values;
    bool sawUnfinished = false;  ///< a call came while one of its first n tasks had not ended
};

const int64_t threadCounts[] = {1, 2, 8};

TEST(OrderedPool, CarriesOutEveryIndexOnce) {
    for (const int64_t threads : threadCounts) {
        for (const bool watched : {true, false}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, watched " + std::to_string(watched));
            constexpr int64_t count = 200;
            std::vector<std::atomic<int>> runs(count);
            std::vector<std::size_t> progress;
            OrderedPool pool;
            const std::optional<int64_t> failed = pool.run(
                count, threads,
                [&](int64_t index) {
                    ++runs[static_cast<std::size_t>(index)];
                    return true;
                },
                [&](std::size_t n) { progress.push_back(n); }, watched);
            EXPECT_FALSE(failed);
            EXPECT_FALSE(pool.exception());
            for (int64_t i = 0; i < count; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)], 1) << i;
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back(), static_cast<std::size_t>(count));
            // One thread tells each success as it comes; the threads of a pool may end several at once.
            if (threads == 1) {
                EXPECT_EQ(progress.size(), static_cast<std::size_t>(count));
            }
        }
    }
}

// With one thread the first failure is the last task called: the pool takes no further index.
TEST(OrderedPool, OneThreadStopsAtTheFirstFailure) {
    std::vector<int64_t> called;
    std::vector<std::size_t> progress;
    OrderedPool pool;
    const std::optional<int64_t> failed = pool.run(
        10, 1,
        [&](int64_t index) {
            called.push_back(index);
            return index != 3 && index != 5;
        },
        [&](std::size_t n) { progress.push_back(n); });
    EXPECT_EQ(failed, 3);
    EXPECT_EQ(called, (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2, 3}));
}

/// How the failing tasks of a case fail.
enum class Failing { byFalse, byThrowing };

/// The name of a way of failing, for test names and messages.
const char* nameOf(Failing failing) { return failing == Failing::byFalse ? "ByReturningFalse" : "ByThrowing"; }

void PrintTo(Failing failing, std::ostream* os) { *os << nameOf(failing); }

class FirstFailure : public testing::TestWithParam<Failing> {};

// Task 1 fails only after task 3 has failed and returned: task 1 is still
// the one reported, with its own exception, and it has ended when run()
// returns.
TEST_P(FirstFailure, IsTheFirstInOrderWhateverEndsFirst) {
    for (const int64_t threads : {int64_t{2}, int64_t{3}, int64_t{8}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Gate laterFailed;
        std::atomic<bool> earlierEnded{false};
        auto fail = [](int64_t index) {
            if (GetParam() == Failing::byThrowing) throw TaskError{index};
            return false;
        };
        OrderedPool pool;
        const std::optional<int64_t> failed = pool.run(
            20, threads,
            [&](int64_t index) {
                if (index == 1) {
                    laterFailed.wait();
                    earlierEnded = true;
                    return fail(index);
                }
                if (index == 3) {
                    laterFailed.open();
                    return fail(index);
                }
                return true;
            },
            [](std::size_t) {});
        EXPECT_EQ(failed, 1);
        EXPECT_TRUE(earlierEnded);
        if (GetParam() == Failing::byThrowing) {
            ASSERT_TRUE(pool.exception());
            try {
                std::rethrow_exception(pool.exception());
            } catch (const TaskError& error) {
                EXPECT_EQ(error.index, 1);
            }
        } else {
            EXPECT_FALSE(pool.exception());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, FirstFailure, testing::Values(Failing::byFalse, Failing::byThrowing),
                         [](const testing::TestParamInfo<Failing>& info) { return std::string(nameOf(info.param)); });

// The exception of a task that throws is handed over as it was thrown, and
// a task that returns false after it does not replace it.
TEST(OrderedPool, HandsOverTheExceptionOfTheFailingTask) {
    for (const int64_t threads : threadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        OrderedPool pool;
        const std::optional<int64_t> failed = pool.run(
            50, threads,
            [](int64_t index) {
                if (index == 7) throw std::runtime_error("cell 7");
                return true;
            },
            [](std::size_t) {});
        EXPECT_EQ(failed, 7);
        ASSERT_TRUE(pool.exception());
        try {
            std::rethrow_exception(pool.exception());
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "cell 7");
        }
        // The next run starts afresh: no failure, no exception.
        EXPECT_FALSE(pool.run(
            5, threads, [](int64_t) { return true; }, [](std::size_t) {}));
        EXPECT_FALSE(pool.exception());
    }
}

// Task 0 ends last, after every other task has ended: no progress is told
// before it, and each value told is larger than the one before and counts
// only tasks that have ended.
TEST(OrderedPool, ProgressOnlyGrowsOverTheTasksThatSucceeded) {
    for (const bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched" : "not watched");
        constexpr int64_t count = 8;
        std::vector<std::atomic<bool>> ended(count);
        std::atomic<int64_t> othersEnded{0};
        Gate othersDone;
        ProgressRecord record;
        OrderedPool pool;
        const std::optional<int64_t> failed = pool.run(
            count, 4,
            [&](int64_t index) {
                if (index == 0) othersDone.wait();
                ended[static_cast<std::size_t>(index)] = true;
                if (index != 0 && ++othersEnded == count - 1) othersDone.open();
                return true;
            },
            [&](std::size_t n) {
                for (std::size_t i = 0; i < n; ++i)
                    if (!ended[i]) record.sawUnfinished = true;
                record.values.push_back(n);
            },
            watched);
        EXPECT_FALSE(failed);
        EXPECT_FALSE(record.sawUnfinished);
        ASSERT_FALSE(record.values.empty());
        EXPECT_EQ(record.values.back(), static_cast<std::size_t>(count));
        for (std::size_t i = 1; i < record.values.size(); ++i) EXPECT_GT(record.values[i], record.values[i - 1]);
    }
}

// A failure ends the progress before the failing index: what is told counts
// only the tasks before it, though later ones may have succeeded.
TEST(OrderedPool, ProgressStopsBeforeTheFirstFailure) {
    for (const int64_t threads : threadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<std::size_t> progress;
        OrderedPool pool;
        const std::optional<int64_t> failed = pool.run(
            30, threads, [](int64_t index) { return index != 12; }, [&](std::size_t n) { progress.push_back(n); });
        EXPECT_EQ(failed, 12);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 12u);
    }
}

// A task that throws while an earlier task still runs: run() returns only
// when the earlier task has ended, and no task runs any more.
TEST(OrderedPool, EveryThreadEndsWhenATaskThrows) {
    for (const int64_t threads : {int64_t{2}, int64_t{8}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::atomic<int> running{0};
        std::atomic<bool> earlierEnded{false};
        Gate release;
        OrderedPool pool;
        const std::optional<int64_t> failed = pool.run(
            40, threads,
            [&](int64_t index) {
                ++running;
                struct Leave {
                    std::atomic<int>& running;
                    ~Leave() { --running; }
                } leave{running};
                if (index == 0) {
                    release.wait();
                    earlierEnded = true;
                }
                if (index == 2) {
                    release.open();
                    throw std::bad_alloc();
                }
                return true;
            },
            [](std::size_t) {});
        EXPECT_EQ(running, 0);
        EXPECT_TRUE(earlierEnded);
        EXPECT_EQ(failed, 2);
        ASSERT_TRUE(pool.exception());
        EXPECT_THROW(std::rethrow_exception(pool.exception()), std::bad_alloc);
    }
}

// The progress call itself throws on the pool's own thread while a task is
// held at a gate: run() passes the exception on only after every thread has
// ended, the held task among them, and the pool can run again.
TEST(OrderedPool, EveryThreadEndsWhenTheProgressCallThrows) {
    for (const int64_t threads : {int64_t{2}, int64_t{8}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::atomic<int> running{0};
        std::atomic<bool> heldEnded{false};
        Gate heldStarted, thrown, release;
        // The test's own hand lets the held task go once the exception is on its way.
        std::thread opener([&] {
            thrown.wait();
            release.open();
        });
        OrderedPool pool;
        EXPECT_THROW(pool.run(
                         100, threads,
                         [&](int64_t index) {
                             ++running;
                             // Task 0, whose success calls the progress, ends only once task 1 is held.
                             if (index == 0) heldStarted.wait();
                             if (index == 1) {
                                 heldStarted.open();
                                 release.wait();
                                 heldEnded = true;
                             }
                             --running;
                             return true;
                         },
                         [&](std::size_t) {
                             thrown.open();
                             throw std::runtime_error("progress");
                         }),
                     std::runtime_error);
        EXPECT_TRUE(heldEnded);
        EXPECT_EQ(running, 0);
        opener.join();
        EXPECT_FALSE(pool.run(
            10, threads, [](int64_t) { return true; }, [](std::size_t) {}));
    }
}

}  // namespace
