// Writing the picture and the overlay files of a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plan.h"

/// Writes the SVG picture of `cells` at `step` minutes to `svgfile` and then
/// the KML overlay to `kmlfile`, each only when its name is not empty.
/// Each is written whole or not at all, as the scenery file is. Returns 0,
/// or -1 after "Can't open|write SVG|KML file <path>" for the first that fails.
int writeMaps(const std::string& svgfile, const std::string& kmlfile, const std::vector<CellPlan>& cells,
              int32_t step);
