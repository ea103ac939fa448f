#include "run.h"

#include <optional>
#include <string>

#include "cellrun.h"
#include "inputcell.h"
#include "options.h"
#include "paths.h"
#include "settings.h"

int runLatmesh(int argc, char** argv) {
    const std::string settingsPath = findSettingsFile(argc > 0 ? argv[0] : nullptr);
    std::optional<Settings> read = readSettings(settingsPath);
    if (!read) return -1;
    Settings& settings = *read;
    if (const std::optional<int> ending = parseArguments(argc, argv, settingsPath, settings)) return *ending;
    if (!readInputCell(settings)) return -1;
    if (settings.outputfile.empty()) settings.outputfile = getOutputFilename(settings.inputfile.c_str());
    return runCells(settings);
}
