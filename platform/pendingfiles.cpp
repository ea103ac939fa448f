#include "pendingfiles.h"

#include <atomic>
#include <csignal>
#include <thread>
#include <unordered_set>

namespace platform {
namespace {

// An atomic_flag is always lock-free, so a signal handler may use it.
std::atomic_flag taken = ATOMIC_FLAG_INIT;

/// The paths; touched only while `taken` is held. Made before main and never
/// destroyed, so that a handler never meets it half made or gone.
std::unordered_set<std::string>& pending = *new std::unordered_set<std::string>;

// What a handler on this thread needs to know and leaves behind. Plain
// variables of the thread, written by the thread and read by a handler that
// interrupts it (or the other way round), with signal fences between.
thread_local volatile std::sig_atomic_t heldHere = 0;
thread_local volatile std::sig_atomic_t deferredSignal = 0;
thread_local void (*volatile deferredAction)(int) = nullptr;

void take() {
    // The holder is usually inside one system call: a short spin first,
    // then the processor is given up until it lets go.
    for (int tries = 0; taken.test_and_set(std::memory_order_acquire); ++tries)
        if (tries >= 64) std::this_thread::yield();
}

}  // namespace

PendingFilesHold::PendingFilesHold() {
    heldHere = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    take();
}

PendingFilesHold::~PendingFilesHold() {
    taken.clear(std::memory_order_release);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    heldHere = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // A signal that came meanwhile is handled now, as it would have been then.
    if (deferredSignal != 0) {
        const int signal = deferredSignal;
        deferredSignal = 0;
        if (deferredAction != nullptr) deferredAction(signal);
    }
}

void PendingFilesHold::add(const std::string& path) { pending.insert(path); }

void PendingFilesHold::drop(const std::string& path) { pending.erase(path); }

bool pendingFilesHeldHere() { return heldHere != 0; }

void deferUntilReleased(void (*action)(int), int signal) {
    deferredAction = action;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    deferredSignal = signal;
}

void removePendingFiles(void (*remove)(const char* path)) {
    // Spins without yielding: sched_yield is not among the calls a signal
    // handler may make. The holder is another thread, which soon lets go.
    while (taken.test_and_set(std::memory_order_acquire)) {
    }
    for (const std::string& path : pending) remove(path.c_str());
}

}  // namespace platform
