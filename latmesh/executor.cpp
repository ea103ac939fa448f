#include "executor.h"

#include <cstdint>
#include <cstdio>

#include "celldescription.h"
#include "compileeach.h"
#include "compiler.h"
#include "gridplan.h"
#include "mapfiles.h"
#include "scenerywriter.h"

namespace {

/// Prints the description of every cell, with an empty line between two.
void describeCells(const RunPlan& plan, platform::Platform& system) {
    for (int64_t i = 0; i < plan.cellCount(); ++i) {
        if (i > 0) std::printf("\n");
        const CellIndex cell = plan.cell(i);
        describeCell({cell, planGrid(cell, plan.settings.step)}, plan.sceneryPath(cell, system));
    }
}

}  // namespace

int executeRunPlan(const RunPlan& plan, platform::Platform& system) {
    if (plan.where) {
        describeCells(plan, system);
        // The maps, when asked for, are the only files such a run writes.
        return writeMaps(plan, system);
    }
    if (writeSceneryFiles(plan, system) != 0) return -1;
    if (writeMaps(plan, system) != 0) return -1;
    // The compiler starts only once every file is complete and closed.
    switch (plan.compile) {
        case CompileMode::none: return 0;
        case CompileMode::detached: return startCompiler(system, plan.compilation(plan.cell(0), system));
        case CompileMode::eachInTurn: return compileEach(plan, system);
    }
    return 0;
}
