/*
 * Walks the cells of a region by index and hands each one's Compilation to runCompiler, whose sign
 * steers the loop: negative ends it, positive is only remembered.
 */
#include "compileeach.h"

#include <cstdint>
#include <string>

#include "compiler.h"

int compileEach(const RunPlan& plan, platform::Files& files, platform::Programs& programs, platform::Console& console,
                const platform::PathSyntax& syntax, Trace trace) {
    const bool terminal = console.standardErrorIsTerminal();
    bool allCompiled = true;
    const std::string total = std::to_string(plan.cellCount());
    for (int64_t i = 0; i < plan.cellCount(); ++i) {
        Compilation compilation = plan.compilation(plan.cell(i), syntax);
        // One warning of a missing macro file is enough for every file of the region.
        compilation.checkMacroFiles = i == 0;
        if (terminal) {
            console.printError(
                "Compiling " + std::to_string(i + 1) + " of " + total + ": " + compilation.outputfile + "\n");
        }
        const int status = runCompiler(files, syntax, programs, console, compilation, trace);
        if (status < 0) return -1;
        // With three files of which the second fails, the third is still compiled and the result
        // is -1. A plan without cells gives 0.
        if (status > 0) allCompiled = false;
    }
    return allCompiled ? 0 : -1;
}
