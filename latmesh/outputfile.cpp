#include "outputfile.h"

#include <cstdio>

#include "atomicfile.h"
#include "gridsource.h"
#include "textsink.h"

int writeOutputFile(const std::string& path, CellIndex cell, const GridPlan& plan, int32_t layerid,
                    int32_t textureid) {
    AtomicFile file;
    if (!file.open(path)) {
        std::printf("Can't open output file %s\nStop\n", path.c_str());
        return -1;
    }
    FileSink sink(file.stream());
    writeGridSource(sink, cell, plan, layerid, textureid);
    if (sink.failed()) file.markFailed();
    if (!file.commit()) {
        std::printf("Can't write output file %s\nStop\n", path.c_str());
        return -1;
    }
    return 0;
}
