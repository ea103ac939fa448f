// The console the program runs in: its standard output and standard error,
// which only the console writes. console.cpp implements it over the C
// library's streams, with console_posix.cpp and console_win32.cpp telling
// whether standard error is a terminal; the fake one records what a run
// printed (test-only library).
#pragma once

#include <string_view>

#include "systemerror.h"

namespace platform {

class Console {
public:
    virtual ~Console() = default;

    /// True when standard error is a terminal (a console on Windows).
    virtual bool standardErrorIsTerminal() = 0;
    /// Writes `text` on standard output, after what was printed before
    /// (buffered: flush() hands it on).
    virtual void print(std::string_view text) = 0;
    /// Writes `text` on standard error at once.
    virtual void printError(std::string_view text) = 0;
    /// Hands what standard output holds to the system; failed, with the
    /// reason when the last write tells it, when standard output did not
    /// take all that was printed on it so far.
    virtual SystemResult flush() = 0;
};

/// The console of the system the program runs on.
Console& systemConsole();

/// True when the process's standard error is a terminal (a console on
/// Windows): the one part of systemConsole() that differs between systems.
bool systemStandardErrorIsTerminal();

/// Hands what the system's console holds for standard output to the system,
/// so that it comes before bytes that a file store writes into a stream
/// standard output may share (/dev/stdout, a terminal).
void flushStandardOutput();

}  // namespace platform
