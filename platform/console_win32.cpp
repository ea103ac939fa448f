// The console on Windows: standard output and standard error through the C
// library's streams, and the console of standard error, if it has one.
#include "console.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

class Win32Console final : public Console {
public:
    // A console, not just any character device: _isatty would also say yes for NUL.
    bool standardErrorIsTerminal() override {
        DWORD mode = 0;
        return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
    }
    void print(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    // The C runtime gives standard error a buffer when it is not a console
    // (a pipe, a file), so each text is handed on at once.
    void printError(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
    // The C library tells its error number, as on POSIX.
    SystemResult flush() override {
        const bool failedBefore = std::ferror(stdout) != 0;
        errno = 0;
        const bool failedNow = std::fflush(stdout) != 0;
        if (failedNow) return SystemResult::failed(SystemError::posix(errno));
        return SystemResult::of(!failedBefore, SystemError());
    }
};

}  // namespace

Console& systemConsole() {
    static Win32Console console;
    return console;
}

void flushStandardOutput() { std::fflush(stdout); }

}  // namespace platform
