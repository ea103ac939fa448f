#include "mapfile.h"

#include <cstdio>

#include "atomicfile.h"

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
