// Helpers of the tests of the map writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gridplan.h"

/// How often `piece` stands in `text`, overlapping places counted.
inline std::size_t countOf(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

/// Each of `cells` planned at `step`, in the order given.
inline std::vector<CellPlan> planCells(const std::vector<CellIndex>& cells, int32_t step) {
    std::vector<CellPlan> plans;
    for (const CellIndex& cell : cells) plans.push_back({cell, planGrid(cell, step)});
    return plans;
}
