// The interrupts that end the program (POSIX signals, Windows console
// events), taken by an ordinary thread, never by code that interrupts
// another: it removes the run's pending temporary files once no step that
// holds interrupts off is under way (pendingfiles.h), and then ends the
// process as the interrupt ends it. interrupts_posix.cpp and
// interrupts_win32.cpp take them on their systems.
#pragma once

namespace platform {

/// Takes the interrupts of this process while it works on one thread;
/// called first in main.
/// POSIX: SIGPIPE and SIGXFSZ are ignored, as takeInterrupts() does, and the
/// ending signals keep their actions, so that one ends the process at once;
/// but while a step holds interrupts off or a temporary file is being made
/// or is pending, they are blocked, and one that comes meanwhile ends the
/// process as soon as none is left. That is what the thread of
/// takeInterrupts() would leave, without the thread and the look at every
/// signal, for a run that does all its work in moments on this thread.
/// Windows: takeInterrupts().
void deferInterrupts();

/// Takes the interrupts of this process with a thread of their own; called
/// before any other thread exists, with no step under way that holds them
/// off, either at the start or after deferInterrupts().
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
