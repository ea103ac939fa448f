// The temporary files this process has made and not yet renamed or removed,
// and the steps that an interrupt must not cut, so that an interrupt removes
// the files and ends the program only between such steps. The interrupt is
// taken by an ordinary thread (the POSIX signal thread, the Windows console
// handler's thread), never in a signal handler: everything here is guarded
// by one plain mutex, which that thread takes like any other.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

/// The pending temporary files of a process and the steps that hold off its
/// interrupts. The program uses one (pendingFiles()); a test may make its own.
class PendingFiles {
public:
    /// For the thread that takes an interrupt: waits until no step that holds
    /// interrupts off is under way and no temporary file is being made (none
    /// starts meanwhile), then calls `remove` on each pending file, with the
    /// handle of the folder it was made in (-1 when it was listed without
    /// one). From then on the list stays as it is: every later hold, file
    /// creation or change waits for ever, until the process ends.
    void removeForGood(void (*remove)(const char* path, std::intptr_t folder));
    /// True once removeForGood has begun: the process is being ended.
    bool ending() const;

    /// From here to the matching releaseInterrupts() on this thread, an
    /// interrupt waits: around steps that must all be made once the first
    /// is (a region's renames, a file written in place). Holds nest on one
    /// thread; a thread that holds none waits for ever for a new one once an
    /// interrupt is being taken.
    void holdInterrupts();
    /// Ends the innermost hold of this thread.
    void releaseInterrupts();
    /// Waits for ever when an interrupt is being taken and this thread holds
    /// interrupts off no more: a thread that would go on past the steps the
    /// interrupt waited for (or end the process itself) goes no further, and
    /// the interrupt ends the process.
    void stopIfEnding();
    /// While `defer` is set, the process works on one thread and no thread
    /// takes its interrupts: `defer(true)` is called as the first hold or
    /// file creation begins, before anything of it is done, and
    /// `defer(false)` once none is under way and no file is pending, so that
    /// an interrupt that comes in between waits until then. nullptr ends it
    /// (called with none under way), from when a thread takes the interrupts.
    void deferWith(void (*defer)(bool wait));

private:
    friend class PendingFilesHold;
    friend class PendingFileCreation;

    using Lock = std::unique_lock<std::mutex>;
    /// Waits until the process ends, when an interrupt is being taken.
    void waitWhileEnding(Lock& lock);
    /// Calls defer_ when a hold, a file being made or a pending file has
    /// come where there was none, or the last has gone; under the lock.
    void deferWhileBusy();

    mutable std::mutex mutex_;                    ///< guards what follows it
    std::condition_variable changed_;             ///< a hold or a creation has ended
    std::map<std::string, std::intptr_t> paths_;  ///< the pending temporary files, each with its folder's handle
    int creating_ = 0;                            ///< files being made now
    std::map<std::thread::id, int> holders_;      ///< the threads that hold interrupts off, and how deep
    bool ending_ = false;                         ///< removeForGood has begun
    bool removed_ = false;                        ///< removeForGood has removed the files
    void (*defer_)(bool wait) = nullptr;          ///< see deferWith
    bool deferred_ = false;                       ///< defer_(true) was called last
};

/// The pending files of this process. Never destroyed, so that an interrupt
/// that comes while the process exits still finds it whole.
PendingFiles& pendingFiles();

/// Holds the list of pending files for one change.
class PendingFilesHold {
public:
    explicit PendingFilesHold(PendingFiles& files = pendingFiles());
    PendingFilesHold(const PendingFilesHold&) = delete;
    PendingFilesHold& operator=(const PendingFilesHold&) = delete;

    /// Adds `path`, a temporary file just made in the folder open as `folder`
    /// (a handle of the store that made it, -1 for none), through which an
    /// interrupt removes it wherever the folder has been moved meanwhile.
    void add(const std::string& path, std::intptr_t folder = -1);
    /// Drops `path`, a temporary file renamed or removed.
    void drop(const std::string& path);

private:
    PendingFiles& files_;
    PendingFiles::Lock lock_;
};

/// Spans the making of one temporary file, from before the system is asked
/// for it until it is in the list (PendingFilesHold::add) or known not to
/// have been made. The list is held only for the change itself, so that
/// threads making files in parallel do not wait for each other's system
/// calls; an interrupt waits for every such span to end, and none starts
/// after it (on a thread that does not hold interrupts off).
class PendingFileCreation {
public:
    explicit PendingFileCreation(PendingFiles& files = pendingFiles());
    ~PendingFileCreation();
    PendingFileCreation(const PendingFileCreation&) = delete;
    PendingFileCreation& operator=(const PendingFileCreation&) = delete;

private:
    PendingFiles& files_;
};

}  // namespace platform
