#include "run.h"

#include <cstdio>

#include "outputfile.h"
#include "paths.h"
#include "plan.h"
#include "settings.h"

int runLatmesh(int argc, char** argv) {
    (void)argc;
    (void)argv;
    Settings settings;
    if (settings.outputfile.empty()) settings.outputfile = getOutputFilename(settings.inputfile.c_str());
    const GridPlan plan = planGrid(settings.cell, settings.step);
    const int status = writeOutputFile(settings.outputfile, settings.cell, plan, settings.layerid, settings.textureid);
    if (status != 0) return status;
    return 0;
}
