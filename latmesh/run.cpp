#include "run.h"

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "executor.h"
#include "inputcell.h"
#include "options.h"
#include "paths.h"
#include "runplan.h"
#include "settings.h"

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

}  // namespace

namespace {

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
    if (!region && !readInputCell(system.files, system.syntax, settings.inputfile, settings.cell)) return -1;
    if (settings.outputfile.empty()) settings.outputfile = getOutputFilename(system.syntax, settings.inputfile.c_str());

    RunPlan plan = buildRunPlan(settings, request, settingsPath);
    plan.programPath = system.files.programPath(argc > 0 ? argv[0] : nullptr);
    TargetsFound found;
    if (!checkRunPlan(plan, system.files, system.programs, system.syntax, &found)) return -1;
    return executeRunPlan(plan, system.files, system.store, system.programs, system.console, system.syntax, &found);
}

}  // namespace

void reportException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        std::printf("Out of memory\nStop\n");
    } catch (const std::exception& e) {
        std::printf("Unexpected error: %s\nStop\n", e.what());
    } catch (...) {
        std::printf("Unexpected error\nStop\n");
    }
}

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
