#include "cellrun.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "compiler.h"
#include "debuglevel.h"
#include "mapfile.h"
#include "outputfile.h"
#include "platform.h"
#include "region.h"
#include "where.h"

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

/// The count of cells done, as one line on standard error that is rewritten
/// in place; shown only on a terminal, and not beside the console lines of
/// DebugLevel > 0, which would break it up.
class Progress {
public:
    explicit Progress(std::size_t total)
        : total_(std::to_string(total)), shown_(DebugLevel <= 0 && platform::standardErrorIsTerminal()) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress() { end(); }

    void advance() {
        ++done_;
        if (!shown_) return;
        std::fprintf(stderr, "\r%s of %s cells written", std::to_string(done_).c_str(), total_.c_str());
        std::fflush(stderr);
        open_ = true;
    }

    /// Ends the line, so that what follows starts on a line of its own.
    void end() {
        if (open_) std::fputc('\n', stderr);
        open_ = false;
    }

private:
    std::string total_;
    bool shown_;
    bool open_ = false;
    std::size_t done_ = 0;
};

/// Runs the compiler on each file in turn, each to its end before the next
/// starts. A file that fails to compile does not stop the others; a compiler
/// that cannot be started at all does.
int compileEach(const Settings& settings, const std::vector<CellPlan>& plans) {
    const bool terminal = platform::standardErrorIsTerminal();
    bool allCompiled = true;
    Settings one = settings;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        one.outputfile = getRunFilename(settings, plans[i].cell);
        if (terminal) {
            std::fprintf(stderr, "Compiling %s of %s: %s\n", std::to_string(i + 1).c_str(),
                         std::to_string(plans.size()).c_str(), one.outputfile.c_str());
            std::fflush(stderr);
        }
        const int status = runCompiler(one);
        if (status < 0) return -1;
        if (status > 0) allCompiled = false;
    }
    return allCompiled ? 0 : -1;
}

/// Writes each cell to its own file, stopping at the first that fails.
int writeRegion(const Settings& settings, const std::vector<CellPlan>& plans) {
    Progress progress(plans.size());
    for (const CellPlan& cell : plans) {
        const std::string path = getRunFilename(settings, cell.cell);
        const StoreResult result = storeOutputFile(path, cell.cell, cell.plan, settings.layerid, settings.textureid);
        if (result != StoreResult::written) {
            progress.end();
            reportStoreFailure(result, "output", path);
            return -1;
        }
        progress.advance();
    }
    progress.end();
    if (writeMaps(settings.svgfile, settings.kmlfile, plans, settings.step) != 0) return -1;
    if (settings.compile_bgl < 1) return 0;
    return compileEach(settings, plans);
}

/// False after a message when a map would take the name of another file of
/// the run, which it would then replace.
bool checkMapNames(const Settings& settings, const std::vector<CellPlan>& plans) {
    std::vector<std::string> taken;
    if (!settings.where)
        for (const CellPlan& cell : plans) taken.push_back(getRunFilename(settings, cell.cell));
    bool ok = true;
    for (const auto& [kind, map] : {std::pair{"SVG", settings.svgfile}, std::pair{"KML", settings.kmlfile}}) {
        if (map.empty()) continue;
        if (std::find(taken.begin(), taken.end(), map) != taken.end()) {
            std::printf("The %s file %s is also another file of this run\n", kind, map.c_str());
            ok = false;
        }
        taken.push_back(map);
    }
    return ok;
}

}  // namespace

std::vector<CellIndex> getRunCells(const Settings& settings) {
    if (settings.region) return listCells(*settings.region);
    return {settings.cell};
}

std::vector<CellPlan> planCells(const std::vector<CellIndex>& cells, int32_t step) {
    std::vector<CellPlan> plans;
    plans.reserve(cells.size());
    for (const CellIndex cell : cells) plans.push_back({cell, planGrid(cell, step)});
    return plans;
}

std::string getRunFilename(const Settings& settings, CellIndex cell) {
    return settings.region ? getCellFilename(settings.outputfile, cell) : settings.outputfile;
}

int runCells(const Settings& settings) {
    if (settings.region && !checkCellCount(settings.region->count(), settings.force)) return -1;
    // Outside values are refused before anything is written; a region's cells
    // stand in for the single cell, which such a run does not draw.
    Settings checked = settings;
    if (settings.region) checked.cell = {settings.region->minX, settings.region->minY};
    if (!checkSettings(checked)) return -1;

    const std::vector<CellPlan> plans = planCells(getRunCells(settings), settings.step);
    if (!checkMapNames(settings, plans)) return -1;
    if (settings.where) {
        for (std::size_t i = 0; i < plans.size(); ++i) {
            if (i > 0) std::printf("\n");
            describeCell(plans[i], getRunFilename(settings, plans[i].cell));
        }
        // The maps, when asked for, are the only files such a run writes.
        return writeMaps(settings.svgfile, settings.kmlfile, plans, settings.step);
    }
    for (const CellPlan& cell : plans) {
        checked.cell = cell.cell;
        if (!checkNumPolys(checked, cell.plan.numPolys())) return -1;
    }

    if (settings.region) return writeRegion(settings, plans);
    const CellPlan& cell = plans.front();
    const int status = writeOutputFile(settings.outputfile, cell.cell, cell.plan, settings.layerid, settings.textureid);
    if (status != 0) return status;
    if (writeMaps(settings.svgfile, settings.kmlfile, plans, settings.step) != 0) return -1;
    // The compiler starts only once the file is complete and closed.
    if (settings.compile_bgl < 1) return 0;
    return startCompiler(settings);
}
