#include "executor.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "celldescription.h"
#include "compileeach.h"
#include "compiler.h"
#include "gridplan.h"
#include "mapfiles.h"
#include "paths.h"
#include "scenerywriter.h"
#include "consoletraces.h"
#include "tracesink.h"

namespace {

/// Prints the description of every cell, with an empty line between two;
/// the traces of planning and describing each cell come among its lines.
void describeCells(const RunPlan& plan, const platform::PathSyntax& syntax, platform::Console& console, Trace trace) {
    for (int64_t i = 0; i < plan.cellCount(); ++i) {
        if (i > 0) console.print("\n");
        const CellIndex cell = plan.cell(i);
        describeCell({cell, planGrid(cell, plan.settings.step, trace)}, plan.sceneryPath(cell, syntax), console, trace);
    }
}

/// Puts back the old bytes that runs cut off while they wrote a file in place
/// left beside it, in each folder this run writes into, before it writes
/// anything, and says so; false after the message when a file cannot get
/// them back: writing it now could lose them.
bool recoverKeptCopies(const RunPlan& plan, platform::KeptCopies& keptCopies, const platform::PathSyntax& syntax,
                       platform::Console& console) {
    std::vector<std::string> folders;
    for (const std::string& path : plan.filesWritten(syntax)) {
        const PathParts parts = splitPath(path, syntax);
        const std::string folder = parts.drive + parts.directory;
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (const std::string& folder : folders) {
        for (const platform::KeptCopy& kept : keptCopies.recoverKeptCopies(folder, plan.sync)) {
            switch (kept.fate) {
                case platform::KeptCopyFate::putBack:
                    console.print("Put back the old bytes of " + kept.file + " from " + kept.copy +
                                  ", kept by a run that did not finish writing it in place\n");
                    break;
                case platform::KeptCopyFate::leftAlone:
                    console.print("Left " + kept.copy + " as it is: it holds no old bytes of the file " + kept.file +
                                  " is now\n");
                    break;
                case platform::KeptCopyFate::notPutBack:
                    console.print("Can't put back the old bytes of " + kept.file + " from " + kept.copy + "\nStop\n");
                    return false;
            }
        }
    }
    return true;
}

}  // namespace

int executeRunPlan(const RunPlan& plan, platform::Files& files, platform::FileStore& store,
                   platform::KeptCopies& keptCopies, platform::InterruptHold& interrupts, platform::Programs& programs,
                   platform::Console& console, const platform::PathSyntax& syntax, const TargetsFound* found) {
    // Without the checks' findings, whatever is found at a target is taken.
    const TargetsFound unchecked;
    const TargetsFound& checked = found != nullptr ? *found : unchecked;
    // What is printed straight on the console is traced there as it comes.
    ConsoleTraceSink consoleTraces(console);
    const Trace trace(plan.settings.debug, consoleTraces);
    if (!recoverKeptCopies(plan, keptCopies, syntax, console)) return -1;
    if (plan.where) {
        describeCells(plan, syntax, console, trace);
        // The maps, when asked for, are the only files such a run writes.
        return writeMaps(plan, files, store, syntax, console, checked);
    }
    if (writeSceneryFiles(plan, checked, files, store, interrupts, console, syntax, consoleTraces) != 0) return -1;
    if (writeMaps(plan, files, store, syntax, console, checked) != 0) return -1;
    // The compiler starts only once every file is complete and closed.
    switch (plan.compile) {
        case CompileMode::none: return 0;
        case CompileMode::detached:
            return startCompiler(files, syntax, programs, console, plan.compilation(plan.cell(0), syntax), trace);
        case CompileMode::eachInTurn: return compileEach(plan, files, programs, console, syntax, trace);
    }
    return 0;
}
