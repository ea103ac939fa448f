#include "executor.h"

#include <cstdint>
#include <cstdio>

#include "celldescription.h"
#include "compileeach.h"
#include "compiler.h"
#include "gridplan.h"
#include "mapfiles.h"
#include "scenerywriter.h"
#include "tracesink.h"

namespace {

/// Prints the description of every cell, with an empty line between two;
/// the traces of planning and describing each cell come among its lines.
void describeCells(const RunPlan& plan, const platform::PathSyntax& syntax, Trace trace) {
    for (int64_t i = 0; i < plan.cellCount(); ++i) {
        if (i > 0) std::printf("\n");
        const CellIndex cell = plan.cell(i);
        describeCell({cell, planGrid(cell, plan.settings.step, trace)}, plan.sceneryPath(cell, syntax), trace);
    }
}

}  // namespace

int executeRunPlan(const RunPlan& plan, platform::Files& files, platform::FileStore& store,
                   platform::InterruptHold& interrupts, platform::Programs& programs, platform::Console& console,
                   const platform::PathSyntax& syntax, const TargetsFound* found) {
    // Without the checks' findings, whatever is found at a target is taken.
    const TargetsFound unchecked;
    const TargetsFound& checked = found != nullptr ? *found : unchecked;
    // What is printed straight on the console is traced there as it comes.
    ConsoleTraceSink consoleTraces;
    const Trace trace(plan.settings.debug, consoleTraces);
    if (plan.where) {
        describeCells(plan, syntax, trace);
        // The maps, when asked for, are the only files such a run writes.
        return writeMaps(plan, files, store, syntax, checked);
    }
    if (writeSceneryFiles(plan, checked, files, store, interrupts, console, syntax, consoleTraces) != 0) return -1;
    if (writeMaps(plan, files, store, syntax, checked) != 0) return -1;
    // The compiler starts only once every file is complete and closed.
    switch (plan.compile) {
        case CompileMode::none: return 0;
        case CompileMode::detached:
            return startCompiler(files, syntax, programs, plan.compilation(plan.cell(0), syntax), trace);
        case CompileMode::eachInTurn: return compileEach(plan, files, programs, console, syntax, trace);
    }
    return 0;
}
