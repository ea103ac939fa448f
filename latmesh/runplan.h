// The whole of one run, planned before any file is touched: the cells, every
// file the run writes and what makes its bytes, the compilations with their
// command lines, and the checks that must hold before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "atomicfile.h"
#include "compiler.h"
#include "files.h"
#include "pathsyntax.h"
#include "programs.h"
#include "region.h"
#include "runrequest.h"
#include "settings.h"

/// The most cells a region may hold without --force.
constexpr int64_t maxCellsWithoutForce = 100000;

/// A map file of the run and what it shows.
struct MapOutput {
    enum class Kind { svg, kml, geojson } kind;
    std::string path;
    /// "SVG", "KML" or "GeoJSON", as messages name the file.
    const char* name() const { return kind == Kind::svg ? "SVG" : kind == Kind::kml ? "KML" : "GeoJSON"; }
};

/// How the compiler runs after the files are written.
enum class CompileMode {
    none,        ///< not at all
    detached,    ///< once, on the one file, without waiting for it
    eachInTurn,  ///< on each file of a region in turn, each to its end
};

struct RunPlan {
    Settings settings;                    ///< the resolved settings; the output file name is set
    std::string settingsPath;             ///< the settings file the run read
    CellRectangle cells;                  ///< the region, or the one cell of a single run; a cover's bounds
    std::optional<CellRuns> cover;        ///< --cover: the cells of the region, within `cells`
    std::vector<std::string> coverFiles;  ///< --cover: the area files, which the run reads
    bool region = false;                  ///< each cell to a file of its own
    bool where = false;                   ///< describe the cells; write no scenery file
    bool force = false;                   ///< allow more than maxCellsWithoutForce cells
    std::vector<MapOutput> maps;          ///< in the order they are written
    CompileMode compile = CompileMode::none;
    int32_t jobs = 1;         ///< cell files made at once, at least 1 (readJobs checks the options)
    bool sync = true;         ///< make the scenery files and maps durable before the run ends
    std::string programPath;  ///< the program's own file, which the run reads; empty when unknown

    /// The number of cells of the run.
    int64_t cellCount() const { return cover ? cover->count() : cells.count(); }
    /// Cell `index` of the run, in the order of CellRectangle::cell (a cover's cells in the same order).
    CellIndex cell(int64_t index) const;
    /// The scenery file of `cell`: the output file of a single run, getCellFilename of it in a region.
    std::string sceneryPath(CellIndex cell, const platform::PathSyntax& syntax) const;
    /// The files whose folders the run writes into: its first scenery file
    /// (the cells of a region share its folder), unless it only describes its
    /// cells, and its maps.
    std::vector<std::string> filesWritten(const platform::PathSyntax& syntax) const;
    /// The compiler's start on the scenery file of `cell`.
    Compilation compilation(CellIndex cell, const platform::PathSyntax& syntax) const;
};

/// The number of jobs of a run that does not ask for one: the number of
/// processors, at least 1.
int32_t defaultJobs();

/// The plan of a run from its resolved settings (the output file name set)
/// and its request (a region without -j takes defaultJobs()). Pure: it
/// writes nothing.
RunPlan buildRunPlan(const Settings& settings, const RunRequest& request, const std::string& settingsPath);

/// The file of `cell` in a run over several cells: `outputfile` with "_X_Y"
/// before its extension (grid.asm gives grid_400_100.asm, grid gives
/// grid_400_100). A path without a name part takes the name "cell", and one
/// without name and extension (a folder) also the extension ".asm".
std::string getCellFilename(const std::string& outputfile, CellIndex cell, const platform::PathSyntax& syntax);

/// What the checks found at each file the run writes, so that the executor
/// can refuse one that has changed since (see TargetShape).
struct TargetsFound {
    std::vector<platform::TargetShape> scenery;  ///< by cell index; empty when the run writes no scenery file
    std::vector<platform::TargetShape> maps;     ///< by map, in the order of RunPlan::maps

    /// The shape of the scenery file of cell `index`; unknown when not looked at.
    platform::TargetShape sceneryShape(int64_t index) const {
        return index >= 0 && static_cast<std::size_t>(index) < scenery.size()
                   ? scenery[static_cast<std::size_t>(index)]
                   : platform::TargetShape::unknown;
    }
    /// The shape of map `index`; unknown when not looked at.
    platform::TargetShape mapShape(std::size_t index) const {
        return index < maps.size() ? maps[index] : platform::TargetShape::unknown;
    }
};

/// What the checks of a run plan came to.
struct PlanCheck {
    bool passed = true;    ///< the run may go on
    std::string messages;  ///< what the run prints, in order: the failures, and a forced region's count
};

/// The checks that must hold before anything is written, in this order: the
/// cell limit (a forced region over it tells its count), the ranges of the
/// settings' values, that a run that compiles has an
/// output name the compiler's command line can carry (no double quote; no
/// backslash when the compiler runs under Wine, which would read it as a
/// separator), that no file the run writes is a file it reads (the input,
/// the settings file, the compiler, the program itself, Wine) or another
/// file it writes (by identity, not spelling: scenery files, maps, and the
/// scenery files of a region among each other), that every cell has a line
/// to write, and that every file the run writes can be written as far as
/// looking at it tells (its kind, read-only state, obstacles such as a name
/// too long or an immutable file; a region's first refused file is followed
/// by "No file of the region was replaced"). Passed when all hold, with what
/// was found at each target in `found` when it is given; otherwise not, with
/// a message for each failure found. Only probes files, and prints nothing.
PlanCheck checkRunPlan(const RunPlan& plan, platform::Files& files, platform::Programs& programs,
                       const platform::PathSyntax& syntax, TargetsFound* found = nullptr);
