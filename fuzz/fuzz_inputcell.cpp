// Input files of any bytes: both lookups must end with a cell or -1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inputcell.h"
#include "scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::freopen("/dev/null", "w", stdout);  // the lookups' messages
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratchPath("-input.txt");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const int32_t x = getXfromFile(path.c_str());
    const int32_t y = getYfromFile(path.c_str());
    if (x < -1 || y < -1) std::abort();
    std::remove(path.c_str());
    return 0;
}
