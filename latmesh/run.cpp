#include "run.h"

#include <cstdio>

#include "gridsource.h"
#include "paths.h"
#include "plan.h"
#include "settings.h"

namespace {

/// Writes the scenery source of `settings.cell` to `settings.outputfile`.
/// Returns 0, or -1 after a message when the file cannot be written.
int writeOutputFile(const Settings& settings, const GridPlan& plan) {
    std::FILE* stream = std::fopen(settings.outputfile.c_str(), "wb");
    if (stream == nullptr) {
        std::printf("Can't open output file %s\nStop\n", settings.outputfile.c_str());
        return -1;
    }
    FileSink sink(stream);
    writeGridSource(sink, settings.cell, plan, settings.layerid, settings.textureid);
    std::fclose(stream);
    return 0;
}

}  // namespace

int runLatmesh(int argc, char** argv) {
    (void)argc;
    (void)argv;
    Settings settings;
    if (settings.outputfile.empty()) settings.outputfile = getOutputFilename(settings.inputfile.c_str());
    const GridPlan plan = planGrid(settings.cell, settings.step);
    const int status = writeOutputFile(settings, plan);
    if (status != 0) return status;
    return 0;
}
