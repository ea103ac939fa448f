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

/// The threads inside a PendingFileCreation, and whether an interrupt has
/// begun to remove the files. Lock-free, so that a signal handler may use them.
std::atomic<int> creating{0};
std::atomic<bool> ending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void take() {
    // The holder is usually inside one system call: a short spin first,
    // then the processor is given up until it lets go.
    for (int tries = 0; taken.test_and_set(std::memory_order_acquire); ++tries)
        if (tries >= 64) std::this_thread::yield();
}

#if defined(_WIN32)
// The Windows handler runs on a thread of its own, never on the thread it
// interrupts: there is nothing to leave to a holder.
void enter() {}
void leave() {}
#else
// What a handler on this thread needs to know and leaves behind. Plain
// variables of the thread, written by the thread and read by a handler that
// interrupts it (or the other way round), with signal fences between.
thread_local volatile std::sig_atomic_t heldHere = 0;  ///< the holds and creations this thread is in
thread_local volatile std::sig_atomic_t deferredSignal = 0;
thread_local void (*volatile deferredAction)(int) = nullptr;

void enter() {
    heldHere = heldHere + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void leave() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    heldHere = heldHere - 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // A signal that came meanwhile is handled now, as it would have been then.
    if (heldHere == 0 && deferredSignal != 0) {
        const int signal = deferredSignal;
        deferredSignal = 0;
        if (deferredAction != nullptr) deferredAction(signal);
    }
}

#endif
}  // namespace

PendingFilesHold::PendingFilesHold() {
    enter();
    take();
}

PendingFilesHold::~PendingFilesHold() {
    taken.clear(std::memory_order_release);
    leave();
}

PendingFileCreation::PendingFileCreation() {
    enter();
    creating.fetch_add(1);
    // The files are being removed: no new one is made, and the process ends soon.
    if (ending.load()) {
        creating.fetch_sub(1);
        for (;;) std::this_thread::yield();
    }
}

PendingFileCreation::~PendingFileCreation() {
    creating.fetch_sub(1);
    leave();
}

void PendingFilesHold::add(const std::string& path) { pending.insert(path); }

void PendingFilesHold::drop(const std::string& path) { pending.erase(path); }

#if defined(_WIN32)
bool pendingFilesHeldHere() { return false; }

void deferUntilReleased(void (*)(int), int) {}
#else
bool pendingFilesHeldHere() { return heldHere != 0; }

void deferUntilReleased(void (*action)(int), int signal) {
    deferredAction = action;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    deferredSignal = signal;
}
#endif

void removePendingFiles(void (*remove)(const char* path)) {
    // Spins without yielding: sched_yield is not among the calls a signal
    // handler may make. The holder, or a thread making a file, is another
    // thread, which soon lets go; a file being made is in the list then.
    ending.store(true);
    while (creating.load() != 0) {
    }
    while (taken.test_and_set(std::memory_order_acquire)) {
    }
    for (const std::string& path : pending) remove(path.c_str());
}

}  // namespace platform
