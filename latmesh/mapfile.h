// Writing the picture and the overlay files of a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plan.h"

/// Writes `bytes` unchanged to `path`, whole or not at all, as the scenery
/// file is written. Returns 0, or -1 after "Can't open <kind> file <path>"
/// or "Can't write <kind> file <path>" and "Stop" on standard output.
int writeMapFile(const std::string& path, const std::string& bytes, const char* kind);

/// Writes the SVG picture of `cells` at `step` minutes to `svgfile` and then
/// the KML overlay to `kmlfile`, each only when its name is not empty.
/// Returns 0, or -1 after the message of the first that fails.
int writeMaps(const std::string& svgfile, const std::string& kmlfile, const std::vector<CellPlan>& cells,
              int32_t step);
