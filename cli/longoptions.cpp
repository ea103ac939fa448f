#include "longoptions.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "help.h"
#include "numtext.h"
#include "position.h"
#include "region.h"

namespace {

/// Prints the message of an option value that was refused.
void reportValue(std::string_view name, std::string_view value, const std::string& reason) {
    std::printf("--%.*s %.*s : %s\n", static_cast<int>(name.size()), name.data(), static_cast<int>(value.size()),
                value.data(), reason.c_str());
}

bool applyAt(std::string_view value, SettingsRead& read, RunRequest&, std::string& reason) {
    Position position{};
    if (!readPosition(value, position, reason)) return false;
    read.settings.cell = cellAt(position.latitude, position.longitude);
    read.replaced("cellx");
    read.replaced("celly");
    return true;
}

/// False with a reason when --cover already names the region, to which a
/// rectangle cannot be added.
bool noCoverYet(const RunRequest& request, std::string& reason) {
    if (request.coverFiles.empty()) return true;
    reason = "--cover names the region already: give --cells or --area instead of --cover, not beside it";
    return false;
}

bool applyCells(std::string_view value, SettingsRead&, RunRequest& request, std::string& reason) {
    if (!noCoverYet(request, reason)) return false;
    CellRectangle cells{};
    if (!readCellRectangle(value, cells, reason)) return false;
    request.region = cells;
    return true;
}

bool applyArea(std::string_view value, SettingsRead&, RunRequest& request, std::string& reason) {
    if (!noCoverYet(request, reason)) return false;
    Area area{};
    if (!readArea(value, area, reason)) return false;
    request.region = cellsOfArea(area);
    return true;
}

/// A file name for a map: not empty, and no longer than a path may be.
bool readMapFile(std::string_view value, std::string& field, std::string& reason) {
    if (value.empty()) {
        reason = "A file name is needed";
        return false;
    }
    if (value.size() > maxPathLength) {
        reason = "The file name is longer than " + std::to_string(maxPathLength) + " characters";
        return false;
    }
    field = value;
    return true;
}

bool applyCover(std::string_view value, SettingsRead&, RunRequest& request, std::string& reason) {
    if (request.region) {
        reason = "--cells or --area names the region already: give --cover instead, not beside it";
        return false;
    }
    std::string path;
    if (!readMapFile(value, path, reason)) return false;
    request.coverFiles.push_back(path);
    return true;
}

bool applySvg(std::string_view value, SettingsRead&, RunRequest& request, std::string& reason) {
    return readMapFile(value, request.svgfile, reason);
}

bool applyKml(std::string_view value, SettingsRead&, RunRequest& request, std::string& reason) {
    return readMapFile(value, request.kmlfile, reason);
}

bool applyJobs(std::string_view value, SettingsRead&, RunRequest& request, std::string&) {
    // readJobs prints its own message, the one of -j.
    const std::optional<int32_t> jobs = readJobs(value);
    if (jobs) request.jobs = *jobs;
    return jobs.has_value();
}

bool applyGeoJson(std::string_view value, SettingsRead&, RunRequest& request, std::string& reason) {
    return readMapFile(value, request.geojsonfile, reason);
}

bool applyWhere(std::string_view, SettingsRead&, RunRequest& request, std::string&) {
    request.where = true;
    return true;
}

bool applyForce(std::string_view, SettingsRead&, RunRequest& request, std::string&) {
    request.force = true;
    return true;
}

bool applyNoSync(std::string_view, SettingsRead&, RunRequest& request, std::string&) {
    request.noSync = true;
    return true;
}

bool applyHelp(std::string_view, SettingsRead& read, RunRequest&, std::string&) {
    printLongHelp();
    std::fputs(settingsFileLine(read.file).c_str(), stdout);
    return true;
}

bool applyVersion(std::string_view, SettingsRead&, RunRequest&, std::string&) {
    printVersion();
    return true;
}

/// Every long option, in the order --help lists them.
constexpr LongOption longOptionTable[] = {
    {"at", "LAT,LON", "the cell that holds the point (decimal degrees or D:M:S), as -x and -y set it", applyAt},
    {"where", nullptr, "print the cells, their edges and grid lines; write no scenery file", applyWhere},
    {"cells", "X1-X2,Y1-Y2", "every cell of the rectangle, each to its own file", applyCells},
    {"area", "LAT1,LON1,LAT2,LON2", "every cell that the box with these corners touches, each to its own file",
     applyArea},
    {"cover", "FILE",
     "every cell that a polygon of the GeoJSON or KML file covers, each to its own file (again: the union)",
     applyCover},
    {"force", nullptr, "allow a region of more than 100,000 cells", applyForce},
    {"svg", "FILE", "also draw the run's lines as an SVG picture", applySvg},
    {"kml", "FILE", "also write the run's lines as a KML overlay", applyKml},
    {"geojson", "FILE", "also write the run's lines as GeoJSON features for GIS tools", applyGeoJson},
    {"jobs", "N", "write up to N files of a region at once (default: one per processor)", applyJobs},
    {"no-sync", nullptr, "do not wait for the written files to reach the disk (faster; a power cut may lose them)",
     applyNoSync},
    {"help", nullptr, "print this help text", applyHelp, true},
    {"version", nullptr, "print the version", applyVersion, true},
};

/// Every short option, in the order --help lists them: those of -h first.
constexpr ShortOption shortOptionTable[] = {
    {'x', "N", "column of the cell, 0 (west) to 767 (east)"},
    {'y', "N", "row of the cell, 0 (north) to 511 (south)"},
    {'i', "FILE", "the input file, whose first Gridcell line names the cell"},
    {'o', "FILE", "the output file (in a region, the name its files are named after)"},
    {'s', "N", "grid step in minutes of arc, 1 to 60 [5]"},
    {'l', "N", "LayerID of the VTP area [32]"},
    {'t', "N", "TextureID of the VTP area [0]"},
    {'d', "N", "debug level: 1 shows every line, 2 and 3 trace the arithmetic [0]"},
    {'b', "FILE", "path of bglc.exe, checked and stored in latmesh.ini"},
    {'c', nullptr, "compile the written file with bglc.exe"},
    {'j', "N", "write up to N files of a region at once, as --jobs"},
    {'p', nullptr, "print \"p argument\" and go on"},
    {'v', nullptr, "print the version"},
    {'h', nullptr, "print the short help text, the lines above the long options"},
};

}  // namespace

std::span<const LongOption> longOptions() { return longOptionTable; }

std::span<const ShortOption> shortOptions() { return shortOptionTable; }

const ShortOption* findShortOption(char letter) {
    for (const ShortOption& option : shortOptions())
        if (option.letter == letter) return &option;
    return nullptr;
}

void printLongHelp() {
    usage();
    std::size_t width = 0;
    for (const LongOption& option : longOptions())
        width = std::max(width, option.name.size() + (option.synopsis ? std::strlen(option.synopsis) + 1 : 0));
    std::printf("long options, with a value after a blank or after \"=\":\n");
    for (const LongOption& option : longOptions()) {
        std::string form(option.name);
        if (option.synopsis != nullptr) form += std::string(" ") + option.synopsis;
        std::printf("\t--%-*s  %s\n", static_cast<int>(width), form.c_str(), option.meaning);
    }
    width = 0;
    for (const ShortOption& option : shortOptions())
        width = std::max(width, 1 + (option.synopsis ? std::strlen(option.synopsis) + 1 : 0));
    std::printf("short options, with a value after the letter or as the next argument:\n");
    for (const ShortOption& option : shortOptions()) {
        std::string form(1, option.letter);
        if (option.synopsis != nullptr) form += std::string(" ") + option.synopsis;
        std::printf("\t-%-*s  %s\n", static_cast<int>(width), form.c_str(), option.meaning);
    }
    std::printf("\"--\" ends the options: an argument after it is the input file, even when it begins with \"-\".\n");
}

std::optional<int> applyLongOption(std::string_view argument, const NextArgument& next, SettingsRead& read,
                                   RunRequest& request) {
    const std::string_view body = argument.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const std::optional<std::string_view> attached =
        equals == std::string_view::npos ? std::nullopt : std::optional<std::string_view>(body.substr(equals + 1));

    for (const LongOption& option : longOptions()) {
        if (name != option.name) continue;
        std::optional<std::string_view> value = attached;
        if (option.synopsis == nullptr && value) {
            std::printf("%.*s : Option --%.*s takes no value\n", static_cast<int>(argument.size()),
                        argument.data(), static_cast<int>(name.size()), name.data());
            return -1;
        }
        if (option.synopsis != nullptr && !value) value = next();
        if (option.synopsis != nullptr && !value) {
            std::printf("--%.*s : Value %s is missing\n", static_cast<int>(name.size()), name.data(),
                        option.synopsis);
            return -1;
        }
        std::string reason;
        if (!option.apply(value.value_or(""), read, request, reason)) {
            if (!reason.empty()) reportValue(name, value.value_or(""), reason);
            return -1;
        }
        if (option.endsRun) return 0;
        return std::nullopt;
    }
    std::printf("%.*s : Unknown argument.\nPlease use -h for a list of supported arguments.\n",
                static_cast<int>(argument.size()), argument.data());
    return -1;
}
