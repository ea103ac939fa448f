// The console on Windows: the console of standard error, if it has one.
#include "console.h"

#include <windows.h>

namespace platform {
namespace {

class Win32Console final : public Console {
public:
    // A console, not just any character device: _isatty would also say yes for NUL.
    bool standardErrorIsTerminal() override {
        DWORD mode = 0;
        return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
    }
};

}  // namespace

Console& systemConsole() {
    static Win32Console console;
    return console;
}

}  // namespace platform
