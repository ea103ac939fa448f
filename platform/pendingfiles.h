// The temporary files this process has made and not yet renamed or removed,
// so that an interrupt can remove them before the process ends. The handler
// of the interrupt runs at any moment, on any thread (on Windows a thread of
// its own): the list is guarded by a lock that is a lock-free atomic flag,
// which a signal handler may take. A thread holds it while it makes, renames
// or removes a temporary file and changes the list, so that the files and
// the list agree whenever the handler looks. A POSIX signal handler that
// interrupts the very thread that holds the lock must not wait for it (it would wait for
// ever): it leaves its work to that thread, which does it as soon as it lets
// go of the list (deferUntilReleased), so that no system call is needed to
// keep the signals away meanwhile.
#pragma once

#include <string>

namespace platform {

/// Holds the list of pending temporary files, for one change.
class PendingFilesHold {
public:
    PendingFilesHold();
    ~PendingFilesHold();
    PendingFilesHold(const PendingFilesHold&) = delete;
    PendingFilesHold& operator=(const PendingFilesHold&) = delete;

    /// Adds `path`, a temporary file just made.
    void add(const std::string& path);
    /// Drops `path`, a temporary file renamed or removed.
    void drop(const std::string& path);
};

/// Spans the making of one temporary file, from before the system is asked
/// for it until it is in the list (PendingFilesHold::add) or known not to
/// have been made. The list is held only for the change itself, so that
/// threads making files in parallel do not wait for each other's system
/// calls; an interrupt meanwhile waits for every such span to end before it
/// takes the list, and none starts after it.
class PendingFileCreation {
public:
    PendingFileCreation();
    ~PendingFileCreation();
    PendingFileCreation(const PendingFileCreation&) = delete;
    PendingFileCreation& operator=(const PendingFileCreation&) = delete;
};

/// For a signal handler: true when the thread it runs on holds the list, is
/// waiting to take it, or is making a temporary file, so that waiting for
/// the list here would never end.
bool pendingFilesHeldHere();
/// For a signal handler that found pendingFilesHeldHere(): `action(signal)`
/// is called on this thread right after it lets go of the list (the later
/// of two such calls wins).
void deferUntilReleased(void (*action)(int), int signal);

/// For the interrupt handler: takes the list for good (waiting while another
/// thread changes it) and calls `remove` on each path. Allocates nothing and
/// calls nothing but `remove`.
void removePendingFiles(void (*remove)(const char* path));

}  // namespace platform
