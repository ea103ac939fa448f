// What the long options ask of a run beyond the settings: the cells and the
// extra files. The settings file has no keys for these.
#pragma once

#include <optional>
#include <string>

#include "region.h"

struct RunRequest {
    bool where = false;                   ///< --where: describe the cells, write no scenery file
    bool force = false;                   ///< --force: allow more than 100,000 cells
    std::optional<CellRectangle> region;  ///< --cells, --area: each cell to its own file
    std::string svgfile;                  ///< --svg: the picture of the run's lines; empty for none
    std::string kmlfile;                  ///< --kml: the KML overlay of the run's lines; empty for none
    std::string geojsonfile;              ///< --geojson: the GeoJSON features of the run's lines; empty for none
};
