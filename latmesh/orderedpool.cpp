#include "orderedpool.h"

#include <system_error>
#include <thread>
#include <vector>

std::optional<int64_t> OrderedPool::run(int64_t count, int64_t threads, const std::function<bool(int64_t)>& task,
                                        const std::function<void(std::size_t)>& progress, bool watched) {
    count_ = count;
    task_ = &task;
    watched_ = watched;
    succeeded_ = std::make_unique<std::atomic<uint8_t>[]>(static_cast<std::size_t>(count));
    next_ = 0;
    abandoned_ = false;
    firstFailure_ = noFailure;
    exception_ = nullptr;
    events_ = threadsDone_ = prefix_ = 0;
    if (threads <= 1) {
        for (int64_t i = 0; i < count && firstFailure_ == noFailure; ++i) {
            carryOut(i);
            showProgress(progress);
        }
    } else {
        runThreads(threads, progress);
    }
    if (firstFailure_ == noFailure) return std::nullopt;
    return firstFailure_.load();
}

void OrderedPool::carryOut(int64_t index) {
    bool ok = false;
    std::exception_ptr error;
    try {
        ok = (*task_)(index);
    } catch (...) {
        error = std::current_exception();
    }
    // A success is only marked: the other threads need not wait for it.
    if (ok && !watched_) {
        succeeded_[static_cast<std::size_t>(index)].store(1, std::memory_order_release);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        succeeded_[static_cast<std::size_t>(index)].store(ok ? 1 : 2, std::memory_order_release);
        ++events_;
        if (!ok) {
            // Failures may be marked in any order: the lowest index is the one a single thread meets first.
            if (index < firstFailure_) {
                firstFailure_ = index;
                exception_ = error;
            }
        }
    }
    changed_.notify_one();
}

void OrderedPool::showProgress(const std::function<void(std::size_t)>& progress) {
    const std::size_t before = prefix_;
    const std::size_t count = static_cast<std::size_t>(count_);
    while (prefix_ < count && succeeded_[prefix_].load(std::memory_order_acquire) == 1) ++prefix_;
    if (prefix_ != before) progress(prefix_);
}

void OrderedPool::work() {
    for (;;) {
        const int64_t index = next_++;
        // An index after a failing one is not needed; one before it is, though
        // the failure may have come while this thread took it.
        if (index >= count_ || index > firstFailure_ || abandoned_) break;
        carryOut(index);
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++threadsDone_;
        ++events_;
    }
    changed_.notify_one();
}

void OrderedPool::runThreads(int64_t threads, const std::function<void(std::size_t)>& progress) {
    std::vector<std::thread> pool;
    // Every thread is joined before the pool goes, even when this thread throws.
    struct Joiner {
        OrderedPool& owner;
        std::vector<std::thread>& pool;
        ~Joiner() {
            owner.abandoned_ = true;
            for (std::thread& thread : pool) thread.join();
        }
    } joiner{*this, pool};
    for (int64_t t = 0; t < threads; ++t) {
        try {
            pool.emplace_back(&OrderedPool::work, this);
        } catch (const std::system_error&) {
            break;  // the threads started so far do the work
        }
    }
    if (pool.empty()) {
        // None could be started: this thread does it all.
        work();
        showProgress(progress);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (std::size_t seen = 0;;) {
        changed_.wait(lock, [&] { return events_ != seen; });
        seen = events_;
        const bool done = threadsDone_ == pool.size();
        lock.unlock();
        showProgress(progress);
        lock.lock();
        if (done) break;
    }
}
