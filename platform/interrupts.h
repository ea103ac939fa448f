// The interrupts that end the program (POSIX signals, Windows console
// events), taken by an ordinary thread, never by code that interrupts
// another: it removes the run's pending temporary files once no step that
// holds interrupts off is under way (pendingfiles.h), and then ends the
// process as the interrupt ends it. interrupts_posix.cpp and
// interrupts_win32.cpp take them on their systems.
#pragma once

namespace platform {

/// Takes the interrupts of this process; called in main before any other
/// thread exists (after the system's pieces are made: the file store grows
/// the table of open files, which costs a wait once threads share it).
/// POSIX: every signal that ends a process by default and comes from outside
/// it (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, ...) is blocked,
/// so that every later thread inherits the block,
/// and one thread of its own waits for them; a signal inherited as ignored
/// stays ignored; SIGPIPE and SIGXFSZ are ignored, so that the write fails
/// instead. The process then ends by the signal taken. Windows: the console
/// control handler, which ends the process with STATUS_CONTROL_C_EXIT after
/// Ctrl+C, Ctrl+Break or the closing of the console.
void takeInterrupts();

#if defined(_WIN32)
/// What the console control handler does on `event` (a CTRL_*_EVENT), for a
/// test that cannot make the console raise it: false for an event that does
/// not end the program; otherwise it removes the pending files and ends the
/// process. Windows runs it on a thread of its own, and so must its caller.
bool endOnConsoleEvent(unsigned long event);
#endif

}  // namespace platform
