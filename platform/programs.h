// Programs: finding one, starting one detached, running one to its end.
// programs_posix.cpp and programs_win32.cpp implement it for their systems;
// the fake one records the starts (test-only library).
#pragma once

#include <string>

namespace platform {

/// Outcome of starting a program.
struct StartResult {
    bool started = false;
    std::string error;  ///< why it could not be started, when it was not
};

/// Outcome of running a program to its end.
struct RunResult : StartResult {
    int exitStatus = 0;  ///< its exit status; on POSIX 128 + the signal that ended it
};

class Programs {
public:
    virtual ~Programs() = default;

    /// True when the system starts Windows programs itself; false where a
    /// Windows program needs Wine to run (POSIX).
    virtual bool startsWindowsPrograms() const = 0;
    /// The program file that the bare name `name` stands for, searched in
    /// the folders of PATH as a shell finds a command; "" when there is none.
    virtual std::string findProgram(const std::string& name) = 0;
    /// Starts `program` as a detached process with `commandLine` (Windows
    /// command-line form, without the program in front), in a process group
    /// of its own, sharing the console, the environment and the current
    /// directory. Does not wait for it.
    virtual StartResult startDetached(const std::string& program, const std::string& commandLine) = 0;
    /// Starts `program` as startDetached does, but in the launcher's own
    /// process group (so that an interrupt stops both), and waits until it has ended.
    virtual RunResult runAndWait(const std::string& program, const std::string& commandLine) = 0;
};

/// The programs of the system the program runs on.
Programs& systemPrograms();

}  // namespace platform
