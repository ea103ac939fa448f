// Value types shared by the modules.
#pragma once

#include <cstdint>

/// A cell of the 768 x 512 terrain grid: column x (west to east), row y (north to south).
struct CellIndex {
    int32_t x = 0;
    int32_t y = 0;
};

/// A grid line's position across its cell, 4080 (north or west edge) to 12240 (south or east edge).
using VTPCoordinate = int32_t;
