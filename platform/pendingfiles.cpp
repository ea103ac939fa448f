#include "pendingfiles.h"

#include "filestore.h"
#include "interrupthold.h"
#include "interrupts.h"

namespace platform {

PendingFiles& pendingFiles() {
    // Never deleted, so threads still running during exit can go on using it.
    static PendingFiles& files = *new PendingFiles;
    return files;
}

void PendingFiles::waitWhileEnding(Lock& lock) {
    // Nothing wakes it for good: the thread that takes the interrupt ends the process.
    while (ending_) changed_.wait(lock);
}

void PendingFiles::deferWhileBusy() {
    if (defer_ == nullptr) return;
    const bool busy = !holders_.empty() || creating_ > 0 || !paths_.empty();
    if (busy == deferred_) return;
    deferred_ = busy;
    // An interrupt that waited may end the process here, with nothing left to remove.
    defer_(busy);
}

void PendingFiles::deferWith(void (*defer)(bool wait)) {
    const Lock lock(mutex_);
    if (defer_ != nullptr && deferred_) defer_(false);
    defer_ = defer;
    deferred_ = false;
    deferWhileBusy();
}

void PendingFiles::removeForGood(void (*remove)(const char* path, std::intptr_t folder)) {
    Lock lock(mutex_);
    ending_ = true;
    changed_.wait(lock, [this] { return holders_.empty() && creating_ == 0; });
    for (const auto& [path, folder] : paths_) remove(path.c_str(), folder);
    removed_ = true;
}

bool PendingFiles::ending() const {
    const Lock lock(mutex_);
    return ending_;
}

void PendingFiles::holdInterrupts() {
    Lock lock(mutex_);
    const auto held = holders_.find(std::this_thread::get_id());
    if (held != holders_.end()) {
        ++held->second;
        return;
    }
    waitWhileEnding(lock);
    holders_.emplace(std::this_thread::get_id(), 1);
    deferWhileBusy();
}

void PendingFiles::releaseInterrupts() {
    {
        const Lock lock(mutex_);
        const auto held = holders_.find(std::this_thread::get_id());
        if (held == holders_.end() || --held->second > 0) return;
        holders_.erase(held);
        deferWhileBusy();
    }
    changed_.notify_all();
}

void PendingFiles::stopIfEnding() {
    Lock lock(mutex_);
    if (holders_.count(std::this_thread::get_id()) == 0) waitWhileEnding(lock);
}

namespace {

/// The hold of the program's own list: a thread whose release an interrupt
/// waited for goes no further, so the interrupt ends the process.
class ProcessInterruptHold final : public InterruptHold {
public:
    void holdInterrupts() override { pendingFiles().holdInterrupts(); }
    void releaseInterrupts() override {
        pendingFiles().releaseInterrupts();
        pendingFiles().stopIfEnding();
    }
    void takeInterruptsOnThread() override {
        // Before the thread that takes them, the first of the run's threads.
        prepareForThreads();
        takeInterrupts();
    }
};

}  // namespace

InterruptHold& systemInterruptHold() {
    // Never destroyed, as the list is not.
    static InterruptHold& hold = *new ProcessInterruptHold;
    return hold;
}

// Tests removed_, not ending_, so that a step removeForGood waits for can still list its file.
PendingFilesHold::PendingFilesHold(PendingFiles& files) : files_(files), lock_(files.mutex_) {
    // Once the files are removed the list changes no more.
    while (files_.removed_) files_.changed_.wait(lock_);
}

void PendingFilesHold::add(const std::string& path, std::intptr_t folder) {
    files_.paths_[path] = folder;
    files_.deferWhileBusy();
}

void PendingFilesHold::drop(const std::string& path) {
    files_.paths_.erase(path);
    files_.deferWhileBusy();
}

PendingFileCreation::PendingFileCreation(PendingFiles& files) : files_(files) {
    PendingFiles::Lock lock(files_.mutex_);
    // A thread that holds interrupts off makes its file: the interrupt waits for it anyway.
    if (files_.holders_.count(std::this_thread::get_id()) == 0) files_.waitWhileEnding(lock);
    ++files_.creating_;
    files_.deferWhileBusy();
}

PendingFileCreation::~PendingFileCreation() {
    {
        const PendingFiles::Lock lock(files_.mutex_);
        --files_.creating_;
        files_.deferWhileBusy();
    }
    files_.changed_.notify_all();
}

}  // namespace platform
