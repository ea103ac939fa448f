// A pool of threads that carries out one task per index, 0 to count - 1,
// taking the indices in order, and reports as one thread would: the first
// failing index in order, and progress over the leading indices that succeeded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

/// Runs a task for each index of 0 to count - 1 on up to `threads` threads
/// (this one among them when it is 1): each thread takes the next index not
/// yet taken, so the indices are taken in order. An index taken is carried
/// out unless a lower one is known to have failed, so the indices before a
/// failing one are all finished when run() returns, and the first failing
/// index in order is the one a single thread would have stopped at. One pool
/// may run one batch after another.
class OrderedPool {
public:
    /// Carries out `task(i)` for every index; a task fails by returning false
    /// or by throwing. `progress(n)` is called on this thread when the first
    /// n indices have all succeeded, n growing (several at once when they
    /// end together), and at the latest when all are done; when `watched`
    /// is false, this thread is woken only by failures and by threads that
    /// end, not for every task. Returns the first failing index, or nothing
    /// when every task succeeded. An exception of `progress` leaves run()
    /// after every thread has ended.
    std::optional<int64_t> run(int64_t count, int64_t threads, const std::function<bool(int64_t)>& task,
                               const std::function<void(std::size_t)>& progress, bool watched = true);

    /// The exception of the first failing task, when it threw.
    std::exception_ptr exception() const { return exception_; }

private:
    static constexpr int64_t noFailure = INT64_MAX;

    /// Carries out task `index` and marks how it ended.
    void carryOut(int64_t index);
    /// Reports the indices that succeeded, in order, since it last did.
    void showProgress(const std::function<void(std::size_t)>& progress);
    /// The loop of one thread: takes the next index until none is left or a task failed.
    void work();
    /// Starts up to `threads` threads and follows them until all have ended.
    void runThreads(int64_t threads, const std::function<void(std::size_t)>& progress);

    int64_t count_ = 0;
    const std::function<bool(int64_t)>* task_ = nullptr;
    std::mutex mutex_;                 ///< guards what follows it
    std::condition_variable changed_;  ///< a task or a thread has ended
    bool watched_ = true;              ///< this thread follows every task
    /// By index: 0 not done, 1 succeeded, 2 failed; marked by the thread of
    /// the task, read by this one.
    std::unique_ptr<std::atomic<uint8_t>[]> succeeded_;
    /// The lowest failing index so far; written under the mutex, read by
    /// the threads as they take an index.
    std::atomic<int64_t> firstFailure_{noFailure};
    std::exception_ptr exception_;
    std::size_t threadsDone_ = 0;
    std::size_t events_ = 0;              ///< tasks watched or failed, and threads, ended so far
    std::size_t prefix_ = 0;              ///< the leading indices reported as succeeded
    std::atomic<int64_t> next_{0};        ///< the next index to take
    std::atomic<bool> abandoned_{false};  ///< this thread has thrown: take no more
};
