#include "run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

/// The files of `plan` whose folders the run writes into: its first scenery
/// file (the cells of a region share its folder), unless it only describes
/// its cells, and its maps.
std::vector<std::string> filesWritten(const RunPlan& plan, const platform::PathSyntax& syntax) {
    std::vector<std::string> files;
    if (!plan.where && plan.cellCount() > 0) files.push_back(plan.sceneryPath(plan.cell(0), syntax));
    for (const MapOutput& map : plan.maps) files.push_back(map.path);
    return files;
}

/// Reads the area files of --cover into the cells of `request`; false after
/// a message when one cannot be read or their polygons cover no cell.
bool readCover(platform::Files& files, RunRequest& request) {
    std::vector<GeoPolygon> polygons;
    for (const std::string& path : request.coverFiles)
        if (!readCoverFile(files, path, polygons)) return false;
    std::vector<CellRun> runs = cellsCoveredBy(polygons);
    if (runs.empty()) {
        std::printf("--cover : The polygons cover no cell, each being too thin to have an inside\n");
        return false;
    }
    request.cover = CellRuns(std::move(runs));
    request.region = request.cover->bounds();
    return true;
}

/// The run after the settings path is known; an exception leaves it to runLatmesh.
int runOnce(const platform::System& system, int argc, char** argv) {
    std::vector<std::string> passedOver;
    const SettingsFile settingsFile =
        findSettingsFile(system.files, system.syntax, argc > 0 ? argv[0] : nullptr, passedOver);
    const std::string& settingsPath = settingsFile.path;
    SettingsRead read = readSettings(system.profiles, settingsPath);
    read.file = settingsFile;
    RunRequest request;
    if (const std::optional<int> ending = parseArguments(system.files, system.store, system.syntax, system.profiles,
                                                         argc, argv, read, request))
        return *ending;
    Settings& settings = read.settings;
    ConsoleTraceSink console;
    const Trace trace(settings.debug, console);
    if (trace.at(1)) {
        for (const std::string& path : passedOver) trace.put(notRegularMessage(path));
        if (settingsFile.noUserFile) trace.put(noUserFileMessage());
    }
    if (!request.coverFiles.empty() && !readCover(system.files, request)) return -1;
    // A region draws its own cells: the cell of the settings and of an input file is not used.
    const bool region = request.region.has_value();
    if (!checkSettingProblems(read, !region && settings.inputfile.empty())) return -1;
    if (!region && !readInputCell(system.files, system.syntax, settings.inputfile, settings.cell, trace)) return -1;
    if (settings.outputfile.empty()) settings.outputfile = getOutputFilename(system.syntax, settings.inputfile.c_str());

    RunPlan plan = buildRunPlan(settings, request, settingsPath);
    plan.programPath = system.files.programPath(argc > 0 ? argv[0] : nullptr);
    // Two runs that write into one folder take turns, from before the checks
    // look at the targets to the end of the run: what the checks find there
    // is what the run before left, and no region is a mix of two runs. The
    // second waits rather than fails, so that scripts which start runs side
    // by side go on working; it says so on standard error.
    const std::unique_ptr<platform::FolderLocks> turn =
        system.folders.lockFolders(filesWritten(plan, system.syntax), [](const std::string& folder) {
            std::fprintf(stderr, "Another run is writing into %s: waiting until it ends\n", folder.c_str());
        });
    TargetsFound found;
    if (!checkRunPlan(plan, system.files, system.programs, system.syntax, &found)) return -1;
    return executeRunPlan(plan, system.files, system.store, system.keptCopies, system.interrupts, system.programs,
                          system.console, system.syntax, &found);
}

/// `status`, or -1 after a message on standard error when standard output
/// did not take all that the run printed (a full disk, a closed descriptor):
/// a run whose messages or text were lost has not done what it was asked.
/// A run that printed nothing has lost nothing.
int checkConsole(int status) {
    const bool failedBefore = std::ferror(stdout) != 0;
    errno = 0;
    const bool failedNow = std::fflush(stdout) != 0;
    if (!failedBefore && !failedNow) return status;
    // The reason is known only when the last write failed; an earlier one's is gone.
    const int error = failedNow ? errno : 0;
    if (error != 0) {
        std::fprintf(stderr, "latmesh: write error: %s\n", std::strerror(error));
    } else {
        std::fprintf(stderr, "latmesh: write error\n");
    }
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
        reportException(std::current_exception());
    }
    return checkConsole(status);
}
