// The signals that end the program, taken by a thread that waits for them
// (sigwait) while every other thread blocks them: it runs no code in signal
// context, so it may wait for a lock or allocate like any thread.
#include "interrupts.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interrupts_posix.h"
#include "pendingfiles.h"

namespace platform {
namespace {

/// The signals whose default action ends the process and that are sent from
/// outside it, not raised by a fault of its own code (SIGSEGV, SIGBUS, ...).
std::vector<int> endingSignals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGALRM, SIGTERM,
                                SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};
#if defined(__linux__)
    // SIGPOLL is SIGIO there; elsewhere SIGIO is ignored by default.
    signals.insert(signals.end(), {SIGIO, SIGPWR});
#if defined(SIGSTKFLT)
    signals.push_back(SIGSTKFLT);
#endif
#endif
#if defined(SIGEMT)
    signals.push_back(SIGEMT);
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
#endif
    return signals;
}

/// The signal state the process started with, for the programs it starts.
struct StartingSignals {
    bool taken = false;
    sigset_t mask;       ///< the mask main() started with
    sigset_t defaulted;  ///< the signals ignored here that were not ignored then
};

StartingSignals& starting() {
    static StartingSignals state;
    return state;
}

/// The signals the thread waits for; written once, before it starts.
sigset_t waited;

bool ignored(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

/// Removes the pending temporary files once no step holds interrupts off,
/// then ends the process by `signal`: its default action is put back and it
/// is unblocked and raised on this thread.
[[noreturn]] void endBySignal(int signal) {
    // A file made through its folder's descriptor is removed through it, so
    // that it goes even when the folder was moved or renamed meanwhile.
    pendingFiles().removeForGood([](const char* path, std::intptr_t folder) {
        const char* slash = std::strrchr(path, '/');
        if (folder >= 0) {
            unlinkat(static_cast<int>(folder), slash != nullptr ? slash + 1 : path, 0);
        } else {
            unlink(path);
        }
    });
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    raise(signal);
    // Every signal taken ends a process by default; this is not reached.
    _exit(128 + signal);
}

/// The ending signals, blocked while an interrupt is deferred, and the
/// mask from before; used on the process's one thread only.
sigset_t deferrable;
sigset_t beforeDeferral;

/// Blocks the ending signals (`wait`) or puts the mask from before back,
/// which lets one that came meanwhile end the process at once by itself.
/// One inherited as ignored is blocked too: it is dropped when unblocked.
void deferSignals(bool wait) {
    if (wait) {
        pthread_sigmask(SIG_BLOCK, &deferrable, &beforeDeferral);
    } else {
        pthread_sigmask(SIG_SETMASK, &beforeDeferral, nullptr);
    }
}

/// Records the mask this process started with and ignores SIGPIPE and
/// SIGXFSZ, unless inherited as ignored; once, whichever way the
/// interrupts are taken.
void ignoreBrokenWrites() {
    // A function's static, made once without a call to the system (as
    // std::call_once makes); so are those below.
    [[maybe_unused]] static const bool done = [] {
        StartingSignals& state = starting();
        if (pthread_sigmask(SIG_SETMASK, nullptr, &state.mask) != 0) return false;
        sigemptyset(&state.defaulted);
        // Ignored, and asked in the same call how it was: only one that was
        // not ignored then is set back for the programs the run starts.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (const int signal : {SIGPIPE, SIGXFSZ}) {
            struct sigaction before {};
            if (sigaction(signal, &ignore, &before) == 0 && before.sa_handler != SIG_IGN)
                sigaddset(&state.defaulted, signal);
        }
        state.taken = true;
        return true;
    }();
}

extern "C" void* takeSignals(void*) {
    for (;;) {
        int signal = 0;
        if (sigwait(&waited, &signal) == 0) endBySignal(signal);
    }
}

}  // namespace

void deferInterrupts() {
    ignoreBrokenWrites();
    [[maybe_unused]] static const bool done = [] {
        sigemptyset(&deferrable);
        for (const int signal : endingSignals()) sigaddset(&deferrable, signal);
        pendingFiles().deferWith(deferSignals);
        return true;
    }();
}

void takeInterrupts() {
    ignoreBrokenWrites();
    [[maybe_unused]] static const bool done = [] {
        const StartingSignals& state = starting();
        if (!state.taken) return false;
        // From here the thread takes them; none is deferred now.
        pendingFiles().deferWith(nullptr);
        sigemptyset(&waited);
        // One inherited as ignored (nohup, a shell's background job) stays so
        // and is not blocked either, so that the system drops it as before.
        for (const int signal : endingSignals())
            if (!ignored(signal)) sigaddset(&waited, signal);
        if (pthread_sigmask(SIG_BLOCK, &waited, nullptr) != 0) return false;
        // A run that ends while a signal is taken ends by the signal, not with its own status.
        std::atexit([] { pendingFiles().stopIfEnding(); });
        // A small stack: the thread only removes files, and a run under a
        // tight address-space limit must still start it.
        pthread_attr_t attributes;
        pthread_t thread;
        bool started = pthread_attr_init(&attributes) == 0;
        if (started) {
            pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
            pthread_attr_setstacksize(&attributes, 256 * 1024);
            started = pthread_create(&thread, &attributes, takeSignals, nullptr) == 0;
            pthread_attr_destroy(&attributes);
        }
        // Without the thread the signals end the process as they would have,
        // leaving the temporary files, rather than never.
        if (!started) pthread_sigmask(SIG_SETMASK, &state.mask, nullptr);
        return started;
    }();
}

int giveStartingSignals(posix_spawnattr_t& attributes, short& flags) {
    const StartingSignals& state = starting();
    if (!state.taken) return 0;
    int error = posix_spawnattr_setsigmask(&attributes, &state.mask);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &state.defaulted);
    if (error == 0) flags = static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return error;
}

}  // namespace platform
