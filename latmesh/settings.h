// The resolved settings of one run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "region.h"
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

    // Set by long options only; the settings file has no keys for them.
    bool where = false;                   ///< --where: describe the cells, write no file
    bool force = false;                   ///< --force: allow more than 100,000 cells
    std::optional<CellRectangle> region;  ///< --cells, --area: each cell to its own file
    std::string svgfile;                  ///< --svg: the picture of the run's lines; empty for none
    std::string kmlfile;                  ///< --kml: the KML overlay of the run's lines; empty for none
};

/// Longest path text a setting may hold.
constexpr std::size_t maxPathLength = 259;
/// Longest other text a setting may hold.
constexpr std::size_t maxTextLength = 255;

/// The settings path: "latmesh.ini" in the current directory when a file
/// can be opened there, else "latmesh.ini" beside the program's own file
/// (`argv0` stands in for the program's path when the system cannot tell it).
std::string findSettingsFile(const char* argv0);

/// The built-in defaults overridden by the eleven keys of section "latmesh"
/// of the settings file at `settingsPath`; sets DebugLevel. Nothing, after a
/// message, when a number is beyond the signed 32-bit range or a text beyond its limit.
std::optional<Settings> readSettings(const std::string& settingsPath);

/// Prints that the number `text` given to setting `key` by `source` is
/// beyond the signed 32-bit range.
void reportNumberOutOfRange(const char* key, std::string_view text, const std::string& source);

/// Prints that the text given to setting `key` by `source` is longer than `limit`.
void reportTextTooLong(const char* key, std::size_t limit, const std::string& source);

/// True when CellX, CellY, MinuteDist, LayerID and TextureID are within their
/// ranges; otherwise prints one message for each that is not.
bool checkSettings(const Settings& settings);

/// True when the plan of `settings` holds `NumPolys` > 0 lines; otherwise a message.
bool checkNumPolys(const Settings& settings, int32_t NumPolys);
