#include "outputfile.h"

#include "gridsource.h"
#include "textsink.h"

StoreResult storeOutputFile(const std::string& path, CellIndex cell, const GridPlan& plan, int32_t layerid,
                            int32_t textureid) {
    // The text is made in memory and stored at once: writing it piece by
    // piece costs more than making it.
    StringSink text;
    writeGridSource(text, cell, plan, layerid, textureid);
    return storeFile(path, text.bytes());
}

int writeOutputFile(const std::string& path, CellIndex cell, const GridPlan& plan, int32_t layerid,
                    int32_t textureid) {
    const StoreResult result = storeOutputFile(path, cell, plan, layerid, textureid);
    reportStoreFailure(result, "output", path);
    return result == StoreResult::written ? 0 : -1;
}
