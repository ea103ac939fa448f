// The console on POSIX: the terminal of standard error, if it has one.
#include "console.h"

#include <unistd.h>

namespace platform {
namespace {

class PosixConsole final : public Console {
public:
    bool standardErrorIsTerminal() override { return isatty(STDERR_FILENO) == 1; }
};

}  // namespace

Console& systemConsole() {
    static PosixConsole console;
    return console;
}

}  // namespace platform
