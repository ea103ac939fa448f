// The main of every GoogleTest program of the Windows build. GoogleTest's
// Windows port gives each thread that uses one of its thread-local values
// (SCOPED_TRACE does, and every failure) a thread of its own that waits for
// that thread's end, to free the values then. For the main thread that wait
// lasts until the process ends, and Wine 8 (32-bit) now and then dies of
// SIGSEGV while it ends a process in which such a thread waits: a test that
// had passed was reported as crashed. So the tests run on a thread of their
// own, whose end wakes the waiting threads, and the process ends only after
// they have ended too.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TestRun {
    int argc;
    char** argv;
    int result;
};

DWORD WINAPI runTests(void* data) {
    TestRun& run = *static_cast<TestRun*>(data);
    testing::InitGoogleTest(&run.argc, run.argv);
    run.result = RUN_ALL_TESTS();
    return 0;
}

/// Returns once this thread is the only one of the process, or after
/// `milliseconds` at the latest (a thread that never ends must not hold the
/// test program for ever).
void waitForTheOtherThreads(DWORD milliseconds) {
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        std::vector<HANDLE> others;
        const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return;
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
            if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
            if (const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, entry.th32ThreadID)) others.push_back(thread);
        }
        CloseHandle(snapshot);
        if (others.size() > MAXIMUM_WAIT_OBJECTS) others.resize(MAXIMUM_WAIT_OBJECTS);
        const ULONGLONG now = GetTickCount64();
        const bool done = others.empty() || now >= deadline ||
                          WaitForMultipleObjects(static_cast<DWORD>(others.size()), others.data(), TRUE,
                                                 static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0;
        for (const HANDLE thread : others) CloseHandle(thread);
        if (done) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    TestRun run{argc, argv, 1};
    const HANDLE tests = CreateThread(nullptr, 0, runTests, &run, 0, nullptr);
    if (tests == nullptr) return 1;
    WaitForSingleObject(tests, INFINITE);
    CloseHandle(tests);
    waitForTheOtherThreads(10000);
    return run.result;
}
