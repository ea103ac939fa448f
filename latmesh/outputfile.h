// Writing one cell's scenery source file.
#pragma once

#include <cstdint>
#include <string>

#include "atomicfile.h"
#include "plan.h"
#include "types.h"

/// Writes the source of `cell` from `plan` to `path` as writeOutputFile does,
/// but prints no failure message.
StoreResult storeOutputFile(const std::string& path, CellIndex cell, const GridPlan& plan, int32_t layerid,
                            int32_t textureid);

/// Writes the source of `cell` from `plan` to `path`, whole or not at all:
/// an existing file keeps its bytes unless the new one is complete. Returns 0,
/// or -1 after a message on standard output.
int writeOutputFile(const std::string& path, CellIndex cell, const GridPlan& plan, int32_t layerid,
                    int32_t textureid);
