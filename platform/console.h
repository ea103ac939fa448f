// The console the program runs in. console_posix.cpp and console_win32.cpp
// implement it for their systems; the fake one is told (test-only library).
#pragma once

namespace platform {

class Console {
public:
    virtual ~Console() = default;

    /// True when standard error is a terminal (a console on Windows).
    virtual bool standardErrorIsTerminal() = 0;
};

/// The console of the system the program runs on.
Console& systemConsole();

}  // namespace platform
