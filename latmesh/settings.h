// The resolved settings of one run.
#pragma once

#include <cstdint>
#include <string>

#include "types.h"

struct Settings {
    CellIndex cell;              ///< the terrain cell to draw
    int32_t step = 5;            ///< MinuteDist, the grid step in whole minutes
    int32_t layerid = 32;        ///< LayerID of the VTP layer
    int32_t textureid = 0;       ///< TextureID of the VTP texture
    std::string inputfile;       ///< file naming the cell after "Gridcell"
    std::string outputfile;      ///< the output file; empty means the default name
    std::string bglcpath;        ///< path of the compiler's file
    std::string bglc_arguments;  ///< the compiler's argument text
    int32_t compile_bgl = 0;     ///< compiling happens when above 0
};

/// Longest path text a setting may hold.
constexpr std::size_t maxPathLength = 259;
/// Longest other text a setting may hold.
constexpr std::size_t maxTextLength = 255;
