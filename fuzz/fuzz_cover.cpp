// Area files of any bytes: the reader ends with polygons or a message, and
// the cells of the polygons read lie on the grid, in order, inside the
// polygons' bounds, and do not depend on the order of the polygons.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "cover.h"
#include "coverfile.h"
#include "gridlib.h"
#include "position.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CoverText read = readCoverText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (read.error.empty() == read.polygons.empty()) std::abort();
    if (read.polygons.empty()) return 0;
    double west = 180.0, east = -180.0, south = 90.0, north = -90.0;
    for (const GeoPolygon& polygon : read.polygons)
        for (const std::vector<GeoPoint>& ring : polygon.rings)
            for (const GeoPoint& p : ring) {
                west = std::min(west, p.longitude);
                east = std::max(east, p.longitude);
                south = std::min(south, p.latitude);
                north = std::max(north, p.latitude);
            }
    const std::vector<CellRun> runs = cellsCoveredBy(read.polygons);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const CellRun& run = runs[i];
        if (run.minX < 0 || run.maxX > lastCellX || run.minX > run.maxX || run.y < 0 || run.y > lastCellY) std::abort();
        if (i > 0 && !(run.y > runs[i - 1].y || (run.y == runs[i - 1].y && run.minX > runs[i - 1].maxX + 1)))
            std::abort();
        // A covered cell shares area with the polygons' bounds.
        if (westEdgeOfColumn(run.minX + 1) <= west || westEdgeOfColumn(run.maxX) >= east ||
            northEdgeOfRow(run.y) <= south || northEdgeOfRow(run.y + 1) >= north)
            std::abort();
    }
    std::vector<GeoPolygon> reversed(read.polygons.rbegin(), read.polygons.rend());
    for (GeoPolygon& polygon : reversed)
        for (std::vector<GeoPoint>& ring : polygon.rings) std::reverse(ring.begin(), ring.end());
    if (cellsCoveredBy(reversed) != runs) std::abort();
    return 0;
}
