// What the long options (and -j) ask of a run beyond the settings: the cells,
// the extra files and how many files are made at once. The settings file has
// no keys for these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "region.h"

struct RunRequest {
    bool where = false;                   ///< --where: describe the cells, write no scenery file
    bool force = false;                   ///< --force: allow more than 100,000 cells
    bool noSync = false;                  ///< --no-sync: leave the written files to the system's cache
    std::optional<CellRectangle> region;  ///< --cells, --area: each cell to its own file; --cover: the cells' bounds
    std::vector<std::string> coverFiles;  ///< --cover: the area files whose polygons name the region
    std::optional<CellRuns> cover;        ///< the cells the area files' polygons cover, once they are read
    std::string svgfile;                  ///< --svg: the picture of the run's lines; empty for none
    std::string kmlfile;                  ///< --kml: the KML overlay of the run's lines; empty for none
    std::string geojsonfile;              ///< --geojson: the GeoJSON features of the run's lines; empty for none
    std::optional<int32_t> jobs;          ///< -j, --jobs: cell files made at once; unset for one per processor
};

/// The number of jobs that the value `text` of -j or --jobs asks for: a whole
/// number (an optional sign, then digits and nothing else) from 1 to
/// INT32_MAX. Otherwise nothing, with `message` set to "<text> : Not a number
/// of jobs" or "Jobs <number> is out of range 1 to 2147483647" (the number
/// without leading zeros, of any length) and a line end, the same for both options.
std::optional<int32_t> readJobs(std::string_view text, std::string& message);
