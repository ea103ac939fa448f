#include "outputfile.h"

#include <cstdio>

#include "atomicfile.h"
#include "gridsource.h"
#include "textsink.h"

OutputFileResult storeOutputFile(const std::string& path, CellIndex cell, const GridPlan& plan, int32_t layerid,
                                 int32_t textureid) {
    AtomicFile file;
    if (!file.open(path)) return OutputFileResult::cannotOpen;
    // The text is made in memory and stored with one write of the unbuffered
    // stream: writing it piece by piece, or through a stream buffer smaller
    // than the file, costs more than making it.
    StringSink text;
    writeGridSource(text, cell, plan, layerid, textureid);
    const std::string& bytes = text.bytes();
    std::setvbuf(file.stream(), nullptr, _IONBF, 0);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) file.markFailed();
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
