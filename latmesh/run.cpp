#include "run.h"

#include <cstdio>
#include <optional>
#include <string>

#include "compiler.h"
#include "inputcell.h"
#include "options.h"
#include "outputfile.h"
#include "paths.h"
#include "plan.h"
#include "settings.h"

int runLatmesh(int argc, char** argv) {
    const std::string settingsPath = findSettingsFile(argc > 0 ? argv[0] : nullptr);
    std::optional<Settings> read = readSettings(settingsPath);
    if (!read) return -1;
    Settings& settings = *read;
    if (const std::optional<int> ending = parseArguments(argc, argv, settingsPath, settings)) return *ending;
    if (!readInputCell(settings)) return -1;
    if (settings.outputfile.empty()) settings.outputfile = getOutputFilename(settings.inputfile.c_str());
    // Outside values are refused before anything is written.
    if (!checkSettings(settings)) return -1;
    const GridPlan plan = planGrid(settings.cell, settings.step);
    if (!checkNumPolys(settings, plan.numPolys())) return -1;
    const int status = writeOutputFile(settings.outputfile, settings.cell, plan, settings.layerid, settings.textureid);
    if (status != 0) return status;
    // The compiler starts only once the file is complete and closed.
    if (settings.compile_bgl < 1) return 0;
    return startCompiler(settings);
}
