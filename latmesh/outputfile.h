// Writing one cell's scenery source file.
#pragma once

#include <cstdint>
#include <string>

#include "plan.h"
#include "types.h"

/// How writing an output file ended.
enum class OutputFileResult { written, cannotOpen, cannotWrite };

/// Writes the source of `cell` from `plan` to `path` as writeOutputFile does,
/// but prints no failure message.
OutputFileResult storeOutputFile(const std::string& path, CellIndex cell, const GridPlan& plan, int32_t layerid,
                                 int32_t textureid);

/// Prints the message of a write of `path` that ended in `result` (nothing for written).
void reportOutputFileFailure(OutputFileResult result, const std::string& path);

/// Writes the source of `cell` from `plan` to `path`, whole or not at all:
/// an existing file keeps its bytes unless the new one is complete. Returns 0,
/// or -1 after a message on standard output.
int writeOutputFile(const std::string& path, CellIndex cell, const GridPlan& plan, int32_t layerid,
                    int32_t textureid);
