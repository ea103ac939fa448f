// The spans in which an interrupt that ends the program waits: around steps
// that must all be made once the first is, such as the renames of a region.
// The system's hold is the list of pending files (pendingfiles.h); the fake
// one records the spans among the file store's calls (test-only library).
#pragma once

namespace platform {

class InterruptHold {
public:
    virtual ~InterruptHold() = default;

    /// From here to the matching releaseInterrupts() on this thread, an
    /// interrupt that ends the program waits (holds nest).
    virtual void holdInterrupts() = 0;
    /// Ends the innermost holdInterrupts() of this thread; when an interrupt
    /// waited for it, this thread goes no further and the interrupt ends the process.
    virtual void releaseInterrupts() = 0;
    /// From here on a thread of their own takes the interrupts, as a run
    /// needs that starts other threads or a program, or that may wait for
    /// its console while a file is pending; before, they wait out such
    /// steps on the one thread there is (interrupts.h). The system's also
    /// readies the process for the run's threads (prepareForThreads in
    /// filestore.h). Called before any other thread exists, with no step
    /// under way that holds them off.
    virtual void takeInterruptsOnThread() = 0;
};

/// Holds off the interrupts of `hold` for as long as it lives.
class InterruptsHeld {
public:
    explicit InterruptsHeld(InterruptHold& hold) : hold_(hold) { hold_.holdInterrupts(); }
    ~InterruptsHeld() { hold_.releaseInterrupts(); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    InterruptHold& hold_;
};

/// The interrupt hold of this process, over its list of pending files.
InterruptHold& systemInterruptHold();

}  // namespace platform
