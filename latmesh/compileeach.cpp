#include "compileeach.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "compiler.h"

int compileEach(const RunPlan& plan, platform::Platform& system, Trace trace) {
    const bool terminal = system.standardErrorIsTerminal();
    bool allCompiled = true;
    const std::string total = std::to_string(plan.cellCount());
    for (int64_t i = 0; i < plan.cellCount(); ++i) {
        const Compilation compilation = plan.compilation(plan.cell(i), system);
        if (terminal) {
            std::fprintf(stderr, "Compiling %s of %s: %s\n", std::to_string(i + 1).c_str(), total.c_str(),
                         compilation.outputfile.c_str());
            std::fflush(stderr);
        }
        const int status = runCompiler(system, compilation, trace);
        if (status < 0) return -1;
        if (status > 0) allCompiled = false;
    }
    return allCompiled ? 0 : -1;
}
