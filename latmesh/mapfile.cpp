/*
 * Renders each requested map completely in memory before storing it. A failed SVG ends the call
 * before the KML is rendered, while a failed KML leaves the SVG already stored in place.
 */
#include "mapfile.h"

#include "atomicfile.h"
#include "kmlmap.h"
#include "svgmap.h"

namespace {

/// Stores one map, whole or not at all; 0, or -1 after its message.
int writeMapFile(const std::string& path, const std::string& bytes, const char* kind) {
    const StoreResult result = storeFile(path, bytes);
    reportStoreFailure(result, kind, path);
    return result == StoreResult::written ? 0 : -1;
}

}  // namespace

int writeMaps(const std::string& svgfile, const std::string& kmlfile, const std::vector<CellPlan>& cells,
              int32_t step) {
    if (!svgfile.empty() && writeMapFile(svgfile, renderSvgMap(cells, step), "SVG") != 0) return -1;
    if (!kmlfile.empty() && writeMapFile(kmlfile, renderKmlMap(cells, step), "KML") != 0) return -1;
    return 0;
}
