#include "runplan.h"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <optional>
#include <utility>
#include <vector>

#include "gridplan.h"
#include "paths.h"
#include "storemessage.h"

CellIndex RunPlan::cell(int64_t index) const { return cover ? cover->cell(index) : cells.cell(index); }

std::string RunPlan::sceneryPath(CellIndex cell, const platform::PathSyntax& syntax) const {
    return region ? getCellFilename(settings.outputfile, cell, syntax) : settings.outputfile;
}

std::vector<std::string> RunPlan::filesWritten(const platform::PathSyntax& syntax) const {
    std::vector<std::string> files;
    if (!where && cellCount() > 0) files.push_back(sceneryPath(cell(0), syntax));
    for (const MapOutput& map : maps) files.push_back(map.path);
    return files;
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
    plan.cells =
        request.region.value_or(CellRectangle{settings.cell.x, settings.cell.x, settings.cell.y, settings.cell.y});
    plan.cover = request.cover;
    plan.coverFiles = request.coverFiles;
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

/// False, with its message added to `messages`, when a region holds more
/// cells than allowed; a forced one that does adds its count.
bool checkCellCount(int64_t count, bool force, std::string& messages) {
    if (count <= maxCellsWithoutForce) return true;
    const std::string counted = std::to_string(count);
    if (!force) {
        messages += "The region holds " + counted + " cells, more than " + std::to_string(maxCellsWithoutForce) +
                    ": add --force to draw them all\n";
        return false;
    }
    messages += "The region holds " + counted + " cells\n";
    return true;
}

/// A file of the run with the role it plays, for the messages.
struct RunFile {
    std::string role;  ///< "input file", "SVG file", ...
    std::string path;
    platform::FileIdentity identity;
};

/// The files the run reads and must not replace; `wine` is the Wine program
/// the compiler runs under, if it does.
std::vector<RunFile> readFiles(const RunPlan& plan, platform::Files& files, const std::optional<std::string>& wine) {
    std::vector<RunFile> read;
    auto add = [&](const char* role, const std::string& path) {
        if (!path.empty()) read.push_back({role, path, files.identify(path)});
    };
    if (!plan.settings.inputfile.empty()) add("input file", plan.settings.inputfile);
    for (const std::string& path : plan.coverFiles) add("area file", path);
    add("settings file", plan.settingsPath);
    if (plan.compile != CompileMode::none) add("compiler", plan.settings.bglcpath);
    add("program file", plan.programPath);
    if (wine) add("Wine program", *wine);
    return read;
}

/// The first of `files` that is the file `identity`, if any.
const RunFile* sameFile(const std::vector<RunFile>& files, const platform::FileIdentity& identity) {
    for (const RunFile& file : files)
        if (file.identity == identity) return &file;
    return nullptr;
}

std::string collision(const std::string& role, const std::string& path, const std::string& earlier) {
    return "The " + role + " " + path + " is also the " + earlier + " of this run\n";
}

/// A 64-bit FNV-1a hash of `text`, the same on every build.
uint64_t hashOf(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

/// The first file of the run, in the order they are written, that looking
/// at it tells cannot be written, and why.
struct Refusal {
    std::string kind;  ///< "output", "SVG", ...
    std::string path;
    platform::StoreOutcome why;

    /// Keeps the refusal of `target`, the file `path` of `kind`, unless an earlier one is kept.
    void note(const char* kindOf, const std::string& pathOf, const platform::WriteTarget& target) {
        if (!why.written()) return;
        const platform::StoreOutcome found = platform::refusalOf(target);
        if (!found.written()) *this = {kindOf, pathOf, found};
    }
};

/// What the checks of the targets found, in the order of the run's files.
struct TargetCheck {
    Refusal refusal;                                        ///< the first file that cannot be written
    std::vector<std::pair<int64_t, std::string>> messages;  ///< the collisions, by the index of the file that has them
};

/// The maps of a run, each as the run's files compare with it.
struct MapTargets {
    std::vector<RunFile> files;
    std::vector<platform::WriteTarget> targets;
    std::vector<std::optional<RunFile>> overScenery;  ///< for each, the first scenery file it is
};

/// Looks at every map once, keeping its shape in `found`.
MapTargets inspectMaps(const RunPlan& plan, platform::Files& files, TargetsFound& found) {
    MapTargets maps;
    for (const MapOutput& map : plan.maps) {
        maps.targets.push_back(files.inspectTargetFully(map.path));
        maps.files.push_back({std::string(map.name()) + " file", map.path, maps.targets.back().identity});
        found.maps.push_back(shapeOf(maps.targets.back()));
    }
    maps.overScenery.resize(maps.files.size());
    return maps;
}

/// A scenery file as the region's files are compared: a hash of its
/// identity and its index, 16 bytes a cell.
struct Seen {
    uint64_t hash;
    uint32_t index;
    bool operator<(const Seen& other) const { return hash != other.hash ? hash < other.hash : index < other.index; }
};

/// Adds to `check` a message for each scenery file of `seen` (sorted) that
/// is one of those before it, with the first of them: only files of equal
/// hashes are asked for their identities again, in the run's order.
void checkSceneryAmongThemselves(const RunPlan& plan, platform::Files& files, const platform::PathSyntax& syntax,
                                 const std::vector<Seen>& seen, TargetCheck& check) {
    for (std::size_t first = 0; first < seen.size();) {
        std::size_t end = first + 1;
        while (end < seen.size() && seen[end].hash == seen[first].hash) ++end;
        std::vector<std::pair<platform::FileIdentity, std::string>> earlier;
        for (std::size_t k = first; end - first > 1 && k < end; ++k) {
            const std::string path = plan.sceneryPath(plan.cell(seen[k].index), syntax);
            const platform::FileIdentity identity = files.identify(path);
            const auto same = std::find_if(earlier.begin(), earlier.end(), [&](const auto& known) {
                return known.first == identity;
            });
            if (same != earlier.end()) {
                check.messages.push_back(
                    {seen[k].index, collision("output file", path, "output file " + same->second)});
            } else {
                earlier.push_back({identity, path});
            }
        }
        first = end;
    }
}

/// Looks at every scenery file once: keeps its shape in `found`, adds a
/// message to `check` for each that is a file the run reads or another
/// scenery file, notes its refusal, and notes in `maps` the maps it is.
void checkSceneryTargets(const RunPlan& plan, platform::Files& files, const platform::PathSyntax& syntax,
                         const std::vector<RunFile>& read, MapTargets& maps, TargetsFound& found, TargetCheck& check) {
    const int64_t count = plan.cellCount();
    std::vector<Seen> seen;
    seen.reserve(static_cast<std::size_t>(count));
    found.scenery.resize(static_cast<std::size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const std::string path = plan.sceneryPath(plan.cell(i), syntax);
        const platform::WriteTarget target = files.inspectTargetFully(path);
        if (const RunFile* earlier = sameFile(read, target.identity))
            check.messages.push_back({i, collision("output file", path, earlier->role)});
        for (std::size_t m = 0; m < maps.files.size(); ++m)
            if (!maps.overScenery[m] && maps.files[m].identity == target.identity)
                maps.overScenery[m] = RunFile{"output file", path, target.identity};
        seen.push_back({hashOf(target.identity.key), static_cast<uint32_t>(i)});
        found.scenery[static_cast<std::size_t>(i)] = shapeOf(target);
        check.refusal.note("output", path, target);
    }
    std::sort(seen.begin(), seen.end());
    checkSceneryAmongThemselves(plan, files, syntax, seen, check);
    std::stable_sort(check.messages.begin(), check.messages.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

/// Adds a message to `messages` for each map that is a file the run reads,
/// a scenery file or an earlier map, and notes its refusal in `refusal`.
void checkMapTargets(const RunPlan& plan, const std::vector<RunFile>& read, const MapTargets& maps,
                     std::string& messages, Refusal& refusal) {
    for (std::size_t m = 0; m < maps.files.size(); ++m) {
        const RunFile* earlier = sameFile(read, maps.files[m].identity);
        if (earlier == nullptr && maps.overScenery[m]) earlier = &*maps.overScenery[m];
        for (std::size_t e = 0; earlier == nullptr && e < m; ++e)
            if (maps.files[e].identity == maps.files[m].identity) earlier = &maps.files[e];
        if (earlier != nullptr) messages += collision(maps.files[m].role, maps.files[m].path, earlier->role);
        refusal.note(plan.maps[m].name(), maps.files[m].path, maps.targets[m]);
    }
}

/// Looks at every file the run writes once: adds to `messages` one for each
/// that is a file the run reads or another file it writes (none when no two
/// are one), and keeps in
/// `found` the shape of each and in `refusal` the first that cannot be
/// written. Files are compared in the order they are written, each against
/// the files read and those written before. A region's scenery files are
/// compared with each other through a hash of each identity and its index
/// (16 bytes a cell), sorted, so that a region of any size needs no table of
/// names; equal hashes are confirmed by the identities themselves.
void checkTargets(const RunPlan& plan, platform::Files& files, const platform::PathSyntax& syntax,
                  const std::vector<RunFile>& read, TargetsFound& found, Refusal& refusal, std::string& messages) {
    MapTargets maps = inspectMaps(plan, files, found);
    TargetCheck scenery;
    if (!plan.where) checkSceneryTargets(plan, files, syntax, read, maps, found, scenery);
    for (const auto& message : scenery.messages) messages += message.second;
    refusal = scenery.refusal;
    checkMapTargets(plan, read, maps, messages, refusal);
}

/// Empty when the compiler is to run on a file whose name its command line
/// can carry; otherwise why not: a double quote would give the compiler
/// another name, and under Wine (`underWine`) a backslash would become a
/// separator of the Windows path.
std::string checkCompilerCanTakeName(const RunPlan& plan, bool underWine) {
    if (plan.compile == CompileMode::none) return "";
    const std::string& name = plan.settings.outputfile;
    if (name.find('"') != std::string::npos)
        return name + " : A file name with a double quote cannot be handed to bglc.exe\n";
    if (underWine && name.find('\\') != std::string::npos)
        return name + " : A file name with a backslash cannot be handed to bglc.exe under Wine\n";
    return "";
}

/// The first message of a cell that has no line to write; the plans trace nothing.
std::string checkLineCounts(const RunPlan& plan) {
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
        if (std::string refused = checkNumPolys(cell, step, static_cast<int32_t>(lines)); !refused.empty())
            return refused;
    }
    return "";
}

}  // namespace

PlanCheck checkRunPlan(const RunPlan& plan, platform::Files& files, platform::Programs& programs,
                       const platform::PathSyntax& syntax, TargetsFound* found) {
    PlanCheck check{false, ""};
    if (plan.region && !checkCellCount(plan.cellCount(), plan.force, check.messages)) return check;
    // A region's cells are valid by construction; a single run's cell is checked.
    // The number of jobs was checked as the options were read.
    std::string refused = checkSettings(plan.settings, !plan.region);
    // Every compilation of a run starts the same compiler, under the same Wine if any.
    const std::optional<std::string> wine =
        !refused.empty() || plan.compile == CompileMode::none
            ? std::nullopt
            : wineProgram(files, syntax, programs, plan.compilation(plan.cell(0), syntax));
    if (refused.empty()) refused = checkCompilerCanTakeName(plan, wine.has_value());
    TargetsFound targets;
    Refusal refusal;
    // A collision of two files of the run is its message.
    if (refused.empty()) checkTargets(plan, files, syntax, readFiles(plan, files, wine), targets, refusal, refused);
    if (refused.empty() && !plan.where) refused = checkLineCounts(plan);
    // What looking at the files tells is known before the first is written.
    if (refused.empty() && !refusal.why.written()) {
        refused = storeFailureMessage(refusal.why, refusal.kind.c_str(), refusal.path);
        if (plan.region && !plan.where) refused += "No file of the region was replaced\n";
    }
    check.messages += refused;
    if (!refused.empty()) return check;
    if (found != nullptr) *found = std::move(targets);
    check.passed = true;
    return check;
}
