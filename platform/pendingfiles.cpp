#include "pendingfiles.h"

#include <atomic>
#include <thread>
#include <unordered_set>

namespace platform {
namespace {

// An atomic_flag is always lock-free, so a signal handler may use it.
std::atomic_flag taken = ATOMIC_FLAG_INIT;

/// The paths; touched only while `taken` is held. Made before main and never
/// destroyed, so that a handler never meets it half made or gone.
std::unordered_set<std::string>& pending = *new std::unordered_set<std::string>;

void take() {
    while (taken.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

}  // namespace

PendingFilesHold::PendingFilesHold() { take(); }

PendingFilesHold::~PendingFilesHold() { taken.clear(std::memory_order_release); }

void PendingFilesHold::add(const std::string& path) { pending.insert(path); }

void PendingFilesHold::drop(const std::string& path) { pending.erase(path); }

void removePendingFiles(void (*remove)(const char* path)) {
    // Spins without yielding: sched_yield is not among the calls a signal
    // handler may make. The holder is another thread, which soon lets go.
    while (taken.test_and_set(std::memory_order_acquire)) {
    }
    for (const std::string& path : pending) remove(path.c_str());
}

}  // namespace platform
