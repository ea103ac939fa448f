// The console of the running system: standard output and standard error
// through the C library's streams; whether standard error is a terminal is
// the system's own (console_posix.cpp, console_win32.cpp).
#include "console.h"

#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

class StreamConsole final : public Console {
public:
    bool standardErrorIsTerminal() override { return systemStandardErrorIsTerminal(); }
    void print(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    // At once: the C library may give standard error a buffer when it is a
    // pipe or a file (the Windows runtime does).
    void printError(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
    SystemResult flush() override {
        const bool failedBefore = std::ferror(stdout) != 0;
        errno = 0;
        const bool failedNow = std::fflush(stdout) != 0;
        // The C library's error number, on every system. The reason is known
        // only when the last write failed; an earlier one's is gone.
        if (failedNow) return SystemResult::failed(SystemError::posix(errno));
        return SystemResult::of(!failedBefore, SystemError());
    }
};

}  // namespace

Console& systemConsole() {
    static StreamConsole console;
    return console;
}

void flushStandardOutput() { std::fflush(stdout); }

}  // namespace platform
