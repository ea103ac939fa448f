// Input files of any bytes: both lookups must end with a cell or -1.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fakeconsole.h"
#include "fakefiles.h"
#include "inputcell.h"
#include "tracesink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::FakeFileSystem disk;
    disk.addFile("cell.txt", std::string(reinterpret_cast<const char*>(data), size));
    CellIndex cell;
    // Traced, so that the traces of any value are made too.
    StringTraceSink traces;
    platform::FakeConsole console;
    if (!readInputCell(disk, platform::PathSyntax{}, "cell.txt", cell, console, Trace(2, traces))) std::abort();
    if (cell.x < -1 || cell.y < -1) std::abort();
    return 0;
}
