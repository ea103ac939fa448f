// The table of the command line's options, each row one option with what it
// does: the long ones ("--name VALUE" or "--name=VALUE"), then the short ones
// ("-x VALUE" or "-xVALUE"). The parser takes an option only from it, --help
// lists both kinds, and the bash completion reads them from --help, so that
// an option added as a row is parsed, listed and completed.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console.h"
#include "runrequest.h"
#include "settings.h"

/// Gives the argument after the current one, consuming it; nothing at the end of the line.
using NextArgument = std::function<std::optional<std::string_view>()>;

/// An option's value: what follows a long option's "=" or the next argument
/// ("" for one that takes none), a short option's text after its letter or
/// the next argument; nothing for a short option's value missing at the end of the line.
using OptionValue = std::optional<std::string_view>;

/// What an option is applied to.
struct OptionUse {
    SettingsRead& read;
    RunRequest& request;
    platform::Console& console;  ///< where the option's texts and messages go
    std::string source;          ///< who gives the value, as messages name it ("option -x")
    const char* key;             ///< the settings key a short option replaces; nullptr for none
    /// Checks the compiler path of -b and stores it in the settings file;
    /// false after a message. Empty where no option that stores is applied.
    std::function<bool(const std::string& bglcpath)> storeCompilerPath;
};

/// One option of the command line: what it is called, the form of its value, what it does.
struct Option {
    std::string_view name{};  ///< a long option's name, without the leading "--"; empty for a short one
    char letter = 0;          ///< a short option's letter after the "-"; 0 for a long one
    /// The form of its value, as --help and messages show it ("FILE" for a file name); nullptr when it takes none.
    const char* synopsis = nullptr;
    const char* meaning = nullptr;  ///< what it does, in one line of --help
    const char* key = nullptr;      ///< the settings key whose value a short option replaces; nullptr for none
    /// Applies it with its value; false with `reason` set when the value is
    /// refused, or with `reason` empty when the option printed its own message.
    bool (*apply)(OptionValue value, OptionUse& use, std::string& reason) = nullptr;
    bool endsRun = false;  ///< it printed a text, and the run ends with 0
};

/// A row of the option table that is a long option.
using LongOption = Option;
/// A row of the option table that is a short option.
using ShortOption = Option;

/// Every long option, in the order --help lists them.
std::span<const LongOption> longOptions();

/// Every short option, in the order --help lists them.
std::span<const ShortOption> shortOptions();

/// The short option `letter`; nullptr when there is none.
const ShortOption* findShortOption(char letter);

/// Prints the help text of -h, then each long option and then each short
/// option with its value and its meaning on a line of its own, then a line
/// on "--", which ends the options.
void printLongHelp(platform::Console& console);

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
/// message where it shares one with a short option), each on `console`.
std::optional<int> applyLongOption(std::string_view argument, const NextArgument& next, SettingsRead& read,
                                   RunRequest& request, platform::Console& console);

/// Sets the text `field` of the settings (whose key is `use.key`) to `value`;
/// a missing value empties it. False after a message when the text is longer
/// than a path may be.
bool setText(OptionValue value, const OptionUse& use, std::string& field);

/// Applies the short option `option` with its value (see OptionValue) to
/// `use`, and then marks its settings key as replaced. Returns nothing to go
/// on, or the exit status that ends the run: 0 after the help or version
/// text, -1 after the message for a value refused (a number beyond the signed
/// 32-bit range, a text longer than a path may be, a count of jobs out of
/// range, a compiler path refused).
std::optional<int> applyShortOption(const ShortOption& option, OptionValue value, OptionUse& use);
