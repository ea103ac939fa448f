// The console on POSIX: standard output and standard error through the C
// library's streams, and the terminal of standard error, if it has one.
#include "console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

class PosixConsole final : public Console {
public:
    bool standardErrorIsTerminal() override { return isatty(STDERR_FILENO) == 1; }
    void print(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    void printError(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }
    SystemResult flush() override {
        const bool failedBefore = std::ferror(stdout) != 0;
        errno = 0;
        const bool failedNow = std::fflush(stdout) != 0;
        // The reason is known only when the last write failed; an earlier one's is gone.
        if (failedNow) return SystemResult::failed(lastSystemError());
        return SystemResult::of(!failedBefore, SystemError());
    }
};

}  // namespace

Console& systemConsole() {
    static PosixConsole console;
    return console;
}

void flushStandardOutput() { std::fflush(stdout); }

}  // namespace platform
