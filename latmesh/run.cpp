#include "run.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "exceptionreport.h"
#include "executor.h"
#include "inputcell.h"
#include "options.h"
#include "paths.h"
#include "runplan.h"
#include "settings.h"
#include "tracesink.h"

namespace {

/// False after the message of the first value of the settings file that the
/// run would use but could not take. A region does not use the cell, and an
/// input file replaces it.
bool checkSettingProblems(const SettingsRead& read, bool cellUsed) {
    for (const SettingProblem& problem : read.problems) {
        if (!cellUsed && (problem.key == "cellx" || problem.key == "celly")) continue;
        std::fputs(problem.message.c_str(), stdout);
        return false;
    }
    return true;
}

/// The run after the settings path is known; an exception leaves it to runLatmesh.
int runOnce(const platform::System& system, int argc, char** argv) {
    const std::string settingsPath = findSettingsFile(system.files, system.syntax, argc > 0 ? argv[0] : nullptr);
    SettingsRead read = readSettings(system.profiles, settingsPath);
    RunRequest request;
    if (const std::optional<int> ending =
            parseArguments(system.files, system.syntax, system.profiles, argc, argv, settingsPath, read, request))
        return *ending;
    Settings& settings = read.settings;
    // A region draws its own cells: the cell of the settings and of an input file is not used.
    const bool region = request.region.has_value();
    if (!checkSettingProblems(read, !region && settings.inputfile.empty())) return -1;
    ConsoleTraceSink console;
    if (!region &&
        !readInputCell(system.files, system.syntax, settings.inputfile, settings.cell, Trace(settings.debug, console)))
        return -1;
    if (settings.outputfile.empty()) settings.outputfile = getOutputFilename(system.syntax, settings.inputfile.c_str());

    const RunPlan plan = buildRunPlan(settings, request, settingsPath);
    if (!checkRunPlan(plan, system.files, system.syntax)) return -1;
    return executeRunPlan(plan, system.files, system.store, system.programs, system.console, system.syntax);
}

}  // namespace

int runLatmesh(const platform::System& system, int argc, char** argv) {
    // Unwinding to here closes and removes every temporary file on the way;
    // the compiler starts only at the end of a run, so none has started.
    try {
        return runOnce(system, argc, argv);
    } catch (...) {
        reportException(std::current_exception());
        std::fflush(stdout);
        return -1;
    }
}
