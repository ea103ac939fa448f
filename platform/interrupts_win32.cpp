// The console events that end the program. Windows calls the console
// control handler on a thread of its own while the others go on, so it may
// wait for the steps that hold interrupts off like any thread.
#include "interrupts.h"

#include <windows.h>

#include <cstdlib>

#include "pendingfiles.h"

namespace platform {
namespace {

BOOL WINAPI onConsoleEvent(DWORD event) { return endOnConsoleEvent(event) ? TRUE : FALSE; }

}  // namespace

// The files are removed, then the process ends at once with the status
// Windows gives a console program that an interrupt ended. It does not go
// back to the system's own handler (Wine's ends with 0) nor through exit,
// whose handlers would wait for locks that the stopped threads hold. A file
// still open for writing (opened with FILE_SHARE_DELETE) goes when the
// process's handles close.
bool endOnConsoleEvent(unsigned long event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return false;
    pendingFiles().removeForGood([](const char* path, std::intptr_t) { DeleteFileA(path); });
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return true;
}

// A program started with Ctrl+C ignored (SetConsoleCtrlHandler(NULL, TRUE)
// of its parent, a new process group) is not called for it: it stays ignored.
void takeInterrupts() {
    // Once, however often it is called.
    [[maybe_unused]] static const bool taken = [] {
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
        // A run that ends while an event is taken ends as the event ends it, not with its own status.
        std::atexit([] { pendingFiles().stopIfEnding(); });
        return true;
    }();
}

// The console handler runs on a thread of Windows' own, and only when an
// event comes: there is nothing to defer.
void deferInterrupts() { takeInterrupts(); }

}  // namespace platform
