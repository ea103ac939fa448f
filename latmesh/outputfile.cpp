#include "outputfile.h"

#include <cstdio>

#include "atomicfile.h"
#include "gridsource.h"
#include "textsink.h"

OutputFileResult storeOutputFile(const std::string& path, CellIndex cell, const GridPlan& plan, int32_t layerid,
                                 int32_t textureid) {
    AtomicFile file;
    if (!file.open(path)) return OutputFileResult::cannotOpen;
    FileSink sink(file.stream());
    writeGridSource(sink, cell, plan, layerid, textureid);
    if (sink.failed()) file.markFailed();
    if (!file.commit()) return OutputFileResult::cannotWrite;
    return OutputFileResult::written;
}

void reportOutputFileFailure(OutputFileResult result, const std::string& path) {
    if (result == OutputFileResult::cannotOpen) std::printf("Can't open output file %s\nStop\n", path.c_str());
    if (result == OutputFileResult::cannotWrite) std::printf("Can't write output file %s\nStop\n", path.c_str());
}

int writeOutputFile(const std::string& path, CellIndex cell, const GridPlan& plan, int32_t layerid,
                    int32_t textureid) {
    const OutputFileResult result = storeOutputFile(path, cell, plan, layerid, textureid);
    if (result == OutputFileResult::written) return 0;
    reportOutputFileFailure(result, path);
    return -1;
}
