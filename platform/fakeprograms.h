// The programs of the tests: starts recorded instead of made, programs on
// PATH as the test says, and any chosen start made to fail or to throw.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "faultplan.h"
#include "programs.h"

namespace platform {

class FakePrograms final : public Programs {
public:
    /// The calls that can be made to fail or to throw.
    enum class Call { startDetached, runAndWait };

    /// A program start that was asked for.
    struct Start {
        std::string program;
        std::string commandLine;
        bool waited;  ///< runAndWait rather than startDetached
    };

    /// Makes the `nth` call (counted from 1) of `call` fail.
    void failAt(Call call, int nth);
    /// Makes the `nth` call (counted from 1) of `call` throw std::bad_alloc.
    void throwAt(Call call, int nth);

    std::vector<Start> starts;                  ///< the programs asked to start, in order
    int exitStatus = 0;                         ///< what every waited program ends with
    bool windows = false;                       ///< whether it starts Windows programs itself
    std::map<std::string, std::string> onPath;  ///< what findProgram finds, by name

    bool startsWindowsPrograms() const override { return windows; }
    std::string findProgram(const std::string& name) override;
    StartResult startDetached(const std::string& program, const std::string& commandLine) override;
    RunResult runAndWait(const std::string& program, const std::string& commandLine) override;

private:
    std::mutex mutex_;  ///< guards the starts and the faults
    FaultPlan<Call> faults_;
};

}  // namespace platform
