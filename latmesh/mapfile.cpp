#include "mapfile.h"

#include <cstdio>

#include "atomicfile.h"
#include "kmlmap.h"
#include "svgmap.h"

int writeMapFile(const std::string& path, const std::string& bytes, const char* kind) {
    AtomicFile file;
    if (!file.open(path)) {
        std::printf("Can't open %s file %s\nStop\n", kind, path.c_str());
        return -1;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) file.markFailed();
    if (!file.commit()) {
        std::printf("Can't write %s file %s\nStop\n", kind, path.c_str());
        return -1;
    }
    return 0;
}

int writeMaps(const std::string& svgfile, const std::string& kmlfile, const std::vector<CellPlan>& cells,
              int32_t step) {
    if (!svgfile.empty() && writeMapFile(svgfile, renderSvgMap(cells, step), "SVG") != 0) return -1;
    if (!kmlfile.empty() && writeMapFile(kmlfile, renderKmlMap(cells, step), "KML") != 0) return -1;
    return 0;
}
