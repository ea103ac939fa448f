// The tables of the command line's options: the long ones ("--name VALUE" or
// "--name=VALUE") with what each does, and the short ones ("-x VALUE" or
// "-xVALUE") with the form of their values. The parser takes an option only
// from them, --help lists both, and the bash completion reads them from
// --help, so that an option added to a table is parsed, listed and completed.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runrequest.h"
#include "settings.h"

/// Gives the argument after the current one, consuming it; nothing at the end of the line.
using NextArgument = std::function<std::optional<std::string_view>()>;

/// One long option: what it is called, the form of its value, what it does.
struct LongOption {
    std::string_view name;  ///< without the leading "--"
    const char* synopsis;   ///< the form of its value, as --help and messages show it; nullptr when it takes none
    const char* meaning;    ///< what it does, in one line of --help
    /// Applies it with its value ("" for an option without one); false with
    /// `reason` set when the value is refused, or with `reason` empty when the
    /// option printed its own message.
    bool (*apply)(std::string_view value, SettingsRead& read, RunRequest& request, std::string& reason);
    bool endsRun = false;   ///< it printed a text, and the run ends with 0
};

/// Every long option, in the order --help lists them.
std::span<const LongOption> longOptions();

/// One short option: what it is called, the form of its value, what it does
/// (options.cpp applies it).
struct ShortOption {
    char letter;           ///< the letter after the "-"
    /// The form of its value, as --help shows it ("FILE" for a file name); nullptr when it takes none.
    const char* synopsis;
    const char* meaning;   ///< what it does, in one line of --help
};

/// Every short option, in the order --help lists them.
std::span<const ShortOption> shortOptions();

/// The short option `letter`; nullptr when there is none.
const ShortOption* findShortOption(char letter);

/// Prints the help text of -h, then each long option and then each short
/// option with its value and its meaning on a line of its own, then a line
/// on "--", which ends the options.
void printLongHelp();

/// Applies the long option `argument` (it begins with "--") to `read` and `request`.
/// An option with a value takes the text after its first "=", or else the
/// next argument whatever it holds:
///   --at LAT,LON      the cell that holds the point becomes the cell, as -x and -y set it
///   --where           describe the cells instead of writing them
///   --cells X1-X2,Y1-Y2, --area LAT1,LON1,LAT2,LON2
///                     a region: each of its cells to its own file (the last one given counts)
///   --cover FILE      a region of the cells the polygons of FILE cover; given
///                     again, the union (runLatmesh reads the files); not beside --cells or --area
///   --force           allow a region of more than 100,000 cells
///   --svg FILE, --kml FILE, --geojson FILE
///                     also write a picture, a KML overlay or GeoJSON features of the run's lines
///   --jobs N          make up to N cell files of a region at once, as -j N (readJobs)
///   --help            the help text of -h, then the long options
///   --version         as -v
/// Returns nothing to go on, or the exit status that ends the run: 0 after the
/// help or version text, -1 after a message for an unknown option, a missing,
/// unwanted or invalid value ("--name value : reason", or the option's own
/// message where it shares one with a short option).
std::optional<int> applyLongOption(std::string_view argument, const NextArgument& next, SettingsRead& read,
                                   RunRequest& request);
