#include "runplan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <optional>
#include <utility>
#include <vector>

#include "gridplan.h"
#include "paths.h"

CellIndex RunPlan::cell(int64_t index) const { return cells.cell(index); }

std::string RunPlan::sceneryPath(CellIndex cell, const platform::PathSyntax& syntax) const {
    return region ? getCellFilename(settings.outputfile, cell, syntax) : settings.outputfile;
}

Compilation RunPlan::compilation(CellIndex cell, const platform::PathSyntax& syntax) const {
    const std::string path = sceneryPath(cell, syntax);
    return {settings.bglcpath, path, buildCompilerCommandLine(path, settings.bglc_arguments),
            buildCompilerCommandLine(wineFilePath(path), settings.bglc_arguments), settings.wine};
}

int32_t defaultJobs() {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : static_cast<int32_t>(std::min<unsigned>(processors, INT32_MAX));
}

RunPlan buildRunPlan(const Settings& settings, const RunRequest& request, const std::string& settingsPath) {
    RunPlan plan;
    plan.settings = settings;
    plan.settingsPath = settingsPath;
    plan.region = request.region.has_value();
    plan.cells = request.region.value_or(
        CellRectangle{settings.cell.x, settings.cell.x, settings.cell.y, settings.cell.y});
    plan.where = request.where;
    plan.force = request.force;
    plan.sync = !request.noSync;
    // Only the files of a region are made in parallel: other runs do not ask
    // the system for its processors.
    plan.jobs = request.jobs ? *request.jobs : plan.region && !plan.where ? defaultJobs() : 1;
    if (!request.svgfile.empty()) plan.maps.push_back({MapOutput::Kind::svg, request.svgfile});
    if (!request.kmlfile.empty()) plan.maps.push_back({MapOutput::Kind::kml, request.kmlfile});
    if (!request.geojsonfile.empty()) plan.maps.push_back({MapOutput::Kind::geojson, request.geojsonfile});
    if (!plan.where && settings.compile_bgl > 0)
        plan.compile = plan.region ? CompileMode::eachInTurn : CompileMode::detached;
    return plan;
}

std::string getCellFilename(const std::string& outputfile, CellIndex cell, const platform::PathSyntax& syntax) {
    PathParts parts = splitPath(outputfile, syntax);
    if (parts.name.empty()) {
        parts.name = "cell";
        if (parts.extension.empty()) parts.extension = ".asm";
    }
    return parts.drive + parts.directory + parts.name + "_" + std::to_string(cell.x) + "_" + std::to_string(cell.y) +
           parts.extension;
}

namespace {

/// False after a message when a region holds more cells than allowed; a
/// forced one that does tells its count.
bool checkCellCount(int64_t count, bool force) {
    if (count <= maxCellsWithoutForce) return true;
    const std::string counted = std::to_string(count);
    if (!force) {
        std::printf("The region holds %s cells, more than %s: add --force to draw them all\n", counted.c_str(),
                    std::to_string(maxCellsWithoutForce).c_str());
        return false;
    }
    std::printf("The region holds %s cells\n", counted.c_str());
    return true;
}

/// A file of the run with the role it plays, for the messages.
struct RunFile {
    std::string role;  ///< "input file", "SVG file", ...
    std::string path;
    platform::FileIdentity identity;
};

/// The files the run reads and must not replace.
std::vector<RunFile> readFiles(const RunPlan& plan, platform::Files& files) {
    std::vector<RunFile> read;
    auto add = [&](const char* role, const std::string& path) {
        if (!path.empty()) read.push_back({role, path, files.identify(path)});
    };
    if (!plan.settings.inputfile.empty()) add("input file", plan.settings.inputfile);
    add("settings file", plan.settingsPath);
    if (plan.compile != CompileMode::none) add("compiler", plan.settings.bglcpath);
    return read;
}

/// The first of `files` that is the file `identity`, if any.
const RunFile* sameFile(const std::vector<RunFile>& files, const platform::FileIdentity& identity) {
    for (const RunFile& file : files)
        if (file.identity == identity) return &file;
    return nullptr;
}

void reportCollision(const std::string& role, const std::string& path, const RunFile& earlier) {
    std::printf("The %s %s is also the %s of this run\n", role.c_str(), path.c_str(), earlier.role.c_str());
}

/// False after a message for each file the run would write over a file it
/// reads or over another file it writes. Files are compared in the order
/// they are written, each against the files read and those written before.
bool checkCollisions(const RunPlan& plan, platform::Files& files, const platform::PathSyntax& syntax) {
    const std::vector<RunFile> read = readFiles(plan, files);
    std::vector<RunFile> maps;
    for (const MapOutput& map : plan.maps)
        maps.push_back({std::string(map.name()) + " file", map.path, files.identify(map.path)});

    bool ok = true;
    // A map that is one of the scenery files, with the first such file.
    std::vector<std::optional<RunFile>> mapOverScenery(maps.size());
    if (!plan.where) {
        for (int64_t i = 0; i < plan.cellCount(); ++i) {
            const std::string path = plan.sceneryPath(plan.cell(i), syntax);
            const RunFile scenery{"output file", path, files.identify(path)};
            if (const RunFile* earlier = sameFile(read, scenery.identity)) {
                reportCollision(scenery.role, path, *earlier);
                ok = false;
            }
            for (std::size_t m = 0; m < maps.size(); ++m)
                if (!mapOverScenery[m] && maps[m].identity == scenery.identity) mapOverScenery[m] = scenery;
        }
    }
    for (std::size_t m = 0; m < maps.size(); ++m) {
        const RunFile* earlier = sameFile(read, maps[m].identity);
        if (earlier == nullptr && mapOverScenery[m]) earlier = &*mapOverScenery[m];
        for (std::size_t e = 0; earlier == nullptr && e < m; ++e)
            if (maps[e].identity == maps[m].identity) earlier = &maps[e];
        if (earlier != nullptr) {
            reportCollision(maps[m].role, maps[m].path, *earlier);
            ok = false;
        }
    }
    return ok;
}

/// False after a message when the compiler is to run on a file whose name
/// holds a double quote: its command line would give the compiler another name.
bool checkCompilerCanTakeName(const RunPlan& plan) {
    if (plan.compile == CompileMode::none || plan.settings.outputfile.find('"') == std::string::npos) return true;
    std::printf("%s : A file name with a double quote cannot be handed to bglc.exe\n",
                plan.settings.outputfile.c_str());
    return false;
}

}  // namespace

bool checkRunPlan(const RunPlan& plan, platform::Files& files, const platform::PathSyntax& syntax) {
    if (plan.region && !checkCellCount(plan.cellCount(), plan.force)) return false;
    // A region's cells are valid by construction; a single run's cell is checked.
    // The number of jobs was checked as the options were read.
    if (!checkSettings(plan.settings, !plan.region)) return false;
    if (!checkCompilerCanTakeName(plan)) return false;
    if (!checkCollisions(plan, files, syntax)) return false;
    if (plan.where) return true;
    // The traces of planning belong to the pass that writes the files: these plans trace nothing.
    // A cell's latitude lines depend on its row alone and its longitude lines
    // on its column alone, so each row and each column is planned once.
    const int32_t step = plan.settings.step;
    std::vector<std::size_t> rowLines, columnLines;
    for (int32_t y = plan.cells.minY; y <= plan.cells.maxY; ++y)
        rowLines.push_back(planGrid({plan.cells.minX, y}, step, noTrace).latitudes.size());
    for (int32_t x = plan.cells.minX; x <= plan.cells.maxX; ++x)
        columnLines.push_back(planGrid({x, plan.cells.minY}, step, noTrace).longitudes.size());
    for (int64_t i = 0; i < plan.cellCount(); ++i) {
        const CellIndex cell = plan.cell(i);
        const std::size_t lines = rowLines[static_cast<std::size_t>(cell.y - plan.cells.minY)] +
                                  columnLines[static_cast<std::size_t>(cell.x - plan.cells.minX)];
        if (!checkNumPolys(cell, step, static_cast<int32_t>(lines))) return false;
    }
    return true;
}
