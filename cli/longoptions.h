// The long options of the command line: "--name VALUE" or "--name=VALUE".
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "runrequest.h"
#include "settings.h"

/// Gives the argument after the current one, consuming it; nothing at the end of the line.
using NextArgument = std::function<std::optional<std::string_view>()>;

/// Applies the long option `argument` (it begins with "--") to `read` and `request`.
/// An option with a value takes the text after its first "=", or else the
/// next argument whatever it holds:
///   --at LAT,LON      the cell that holds the point becomes the cell, as -x and -y set it
///   --where           describe the cells instead of writing them
///   --cells X1-X2,Y1-Y2, --area LAT1,LON1,LAT2,LON2
///                     a region: each of its cells to its own file
///   --force           allow a region of more than 100,000 cells
///   --svg FILE, --kml FILE, --geojson FILE
///                     also write a picture, a KML overlay or GeoJSON features of the run's lines
///   --help, --version as -h and -v
/// Returns nothing to go on, or the exit status that ends the run: 0 after the
/// help or version text, -1 after a message for an unknown option, a missing,
/// unwanted or invalid value.
std::optional<int> applyLongOption(std::string_view argument, const NextArgument& next, SettingsRead& read,
                                   RunRequest& request);
