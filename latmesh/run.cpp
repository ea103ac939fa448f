#include "run.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cover.h"
#include "coverfile.h"
#include "exceptionreport.h"
#include "executor.h"
#include "inputcell.h"
#include "options.h"
#include "paths.h"
#include "runplan.h"
#include "settings.h"
#include "storemessage.h"
#include "consoletraces.h"
#include "tracesink.h"

namespace {

/// The message of the first value of the settings file that the run would
/// use but could not take; empty when there is none. A region does not use
/// the cell, and an input file replaces it.
std::string checkSettingProblems(const SettingsRead& read, bool cellUsed) {
    for (const SettingProblem& problem : read.problems) {
        if (!cellUsed && (problem.key == "cellx" || problem.key == "celly")) continue;
        return problem.message;
    }
    return "";
}

/// Reads the area files of --cover into the cells of `request`; false after
/// a message when one cannot be read or their polygons cover no cell.
bool readCover(platform::Files& files, platform::Console& console, RunRequest& request) {
    std::vector<GeoPolygon> polygons;
    for (const std::string& path : request.coverFiles) {
        std::string message;
        const bool read = readCoverFile(files, path, polygons, message);
        console.print(message);
        if (!read) return false;
    }
    std::vector<CellRun> runs = cellsCoveredBy(polygons);
    if (runs.empty()) {
        console.print("--cover : The polygons cover no cell, each being too thin to have an inside\n");
        return false;
    }
    request.cover = CellRuns(std::move(runs));
    request.region = request.cover->bounds();
    return true;
}

/// True when a thread of its own must take the interrupts of a run of
/// `plan`: one that writes several cells (on threads of their own), starts
/// the compiler, or traces, whose lines may wait for a reader of the console
/// while a file is pending. A run of one cell does the rest in moments on
/// this thread, where an interrupt that waits for its steps costs less.
bool needsInterruptThread(const RunPlan& plan) {
    return plan.cellCount() > 1 || plan.compile != CompileMode::none || plan.settings.debug > 0;
}

/// The run after the settings path is known; an exception leaves it to runLatmesh.
int runOnce(const platform::System& system, int argc, char** argv) {
    std::vector<std::string> passedOver;
    const SettingsFile settingsFile =
        findSettingsFile(system.files, system.syntax, argc > 0 ? argv[0] : nullptr, passedOver);
    const std::string& settingsPath = settingsFile.path;
    SettingsRead read = readSettings(system.profiles, settingsFile);
    RunRequest request;
    if (const std::optional<int> ending = parseArguments(system.files, system.store, system.syntax, system.profiles,
                                                         system.console, argc, argv, read, request))
        return *ending;
    Settings& settings = read.settings;
    ConsoleTraceSink traces(system.console);
    const Trace trace(settings.debug, traces);
    if (trace.at(1)) {
        for (const std::string& path : passedOver) trace.put(notRegularMessage(path));
        if (settingsFile.noUserFile) trace.put(noUserFileMessage());
    }
    if (!request.coverFiles.empty() && !readCover(system.files, system.console, request)) return -1;
    // A region draws its own cells: the cell of the settings and of an input file is not used.
    const bool region = request.region.has_value();
    if (const std::string problem = checkSettingProblems(read, !region && settings.inputfile.empty());
        !problem.empty()) {
        system.console.print(problem);
        return -1;
    }
    if (!region &&
        !readInputCell(system.files, system.syntax, settings.inputfile, settings.cell, system.console, trace))
        return -1;
    if (settings.outputfile.empty()) settings.outputfile = getOutputFilename(system.syntax, settings.inputfile.c_str());

    RunPlan plan = buildRunPlan(settings, request, settingsPath);
    plan.programPath = system.files.programPath(argc > 0 ? argv[0] : nullptr);
    if (needsInterruptThread(plan)) system.interrupts.takeInterruptsOnThread();
    // Two runs that write into one folder take turns, from before the checks
    // look at the targets to the end of the run: what the checks find there
    // is what the run before left, and no region is a mix of two runs. The
    // second waits rather than fails, so that scripts which start runs side
    // by side go on working; it says so on standard error.
    const std::unique_ptr<platform::FolderLocks> turn =
        system.folders.lockFolders(plan.filesWritten(system.syntax), [&system](const std::string& folder) {
            system.console.printError("Another run is writing into " + folder + ": waiting until it ends\n");
        });
    TargetsFound found;
    const PlanCheck checked = checkRunPlan(plan, system.files, system.programs, system.syntax, &found);
    system.console.print(checked.messages);
    if (!checked.passed) return -1;
    return executeRunPlan(plan, system.files, system.store, system.keptCopies, system.interrupts, system.programs,
                          system.console, system.syntax, &found);
}

/// `status`, or -1 after a message on standard error when standard output
/// did not take all that the run printed (a full disk, a closed descriptor):
/// a run whose messages or text were lost has not done what it was asked.
/// A run that printed nothing has lost nothing.
int checkConsole(platform::Console& console, int status) {
    const platform::SystemResult flushed = console.flush();
    if (flushed) return status;
    console.printError(withReason("latmesh: write error", flushed.error()) + "\n");
    return -1;
}

}  // namespace

int runLatmesh(const platform::System& system, int argc, char** argv) {
    // Unwinding to here closes and removes every temporary file on the way;
    // the compiler starts only at the end of a run, so none has started.
    int status = -1;
    try {
        status = runOnce(system, argc, argv);
    } catch (...) {
        system.console.print(exceptionMessage(std::current_exception()));
    }
    return checkConsole(system.console, status);
}
