// Programs on POSIX: found on PATH as a shell finds them, started through
// posix_spawn with the arguments a Windows program would see.
#include "programs.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "commandline.h"
#include "interrupts_posix.h"
#include "systemerror.h"

extern char** environ;  // the process environment, passed on to the compiler

namespace platform {
namespace {

// The command line is split by the Windows rules, so that the compiler gets the
// arguments a Windows program would see, with `program` as argument zero. No
// shell is involved: no character of the command line has a meaning beyond
// those rules. With `ownGroup` the child gets a process group of its own (as
// CREATE_NEW_PROCESS_GROUP gives it on Windows), so signals meant for the
// launcher's group do not reach it. It inherits standard input, output and
// error, the environment and the current directory, and gets the signal mask
// and dispositions this process started with, not the ones it runs with
// (interrupts_posix.h). glibc's posix_spawn reports a failed exec (not
// executable, not a program) as its own result.
/// Starts the child; on success sets `child` to its process id.
StartResult spawnProgram(const std::string& program, const std::string& commandLine, bool ownGroup, pid_t& child) {
    std::vector<std::string> arguments = splitCommandLine(commandLine);
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    int error = posix_spawnattr_init(&attributes);
    if (error == 0) {
        short flags = 0;
        if (ownGroup) {
            flags = POSIX_SPAWN_SETPGROUP;
            error = posix_spawnattr_setpgroup(&attributes, 0);
        }
        if (error == 0) error = giveStartingSignals(attributes, flags);
        if (error == 0) error = posix_spawnattr_setflags(&attributes, flags);
        if (error == 0) error = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
    }
    StartResult result;
    result.started = error == 0;
    if (error != 0) result.error = reasonText(SystemError::posix(error));
    return result;
}

class PosixPrograms final : public Programs {
public:
    bool startsWindowsPrograms() const override { return false; }

    // As a shell searches: each folder of PATH in turn, an empty one standing
    // for the current folder; the first executable file that is no folder.
    std::string findProgram(const std::string& name) override {
        const char* variable = std::getenv("PATH");
        const std::string folders = variable != nullptr ? variable : "/usr/local/bin:/usr/bin:/bin";
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = std::min(folders.find(':', start), folders.size());
            const std::string folder = folders.substr(start, end - start);
            const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
            struct stat info {};
            if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
            if (end == folders.size()) return "";
            start = end + 1;
        }
    }

    // The child is not waited for: the launcher ends right after, and the
    // child is then reaped by the system.
    StartResult startDetached(const std::string& program, const std::string& commandLine) override {
        pid_t child = 0;
        return spawnProgram(program, commandLine, true, child);
    }

    // A child that is waited for stays in the launcher's process group: it is
    // part of the same job, so an interrupt from the terminal stops both, and
    // it is never a background group that the terminal would stop for touching it.
    RunResult runAndWait(const std::string& program, const std::string& commandLine) override {
        pid_t child = 0;
        RunResult result{spawnProgram(program, commandLine, false, child)};
        if (!result.started) return result;
        int status = 0;
        pid_t ended = 0;
        do {
            ended = waitpid(child, &status, 0);
        } while (ended < 0 && errno == EINTR);
        if (ended < 0) {
            result.exitStatus = -1;
            result.error = reasonText(lastSystemError());
        } else if (WIFEXITED(status)) {
            result.exitStatus = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.exitStatus = 128 + WTERMSIG(status);
        }
        return result;
    }
};

}  // namespace

Programs& systemPrograms() {
    static PosixPrograms programs;
    return programs;
}

}  // namespace platform
