/*
 * Holds one table of the command line options, each row with its help text and the function that
 * applies it. applyLongOption splits an argument into name and value and finds the row itself;
 * applyShortOption is given a row, which findShortOption can look up. Both return nullopt to go
 * on, 0 when the option ends the run and -1 after a failure. The apply functions write into the
 * settings or the run request through an OptionUse. The long help is printed from the same table,
 * whose long rows must stand before the short ones.
 */
#include "longoptions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "help.h"
#include "settings.h"
#include "numtext.h"
#include "position.h"
#include "region.h"

namespace {

/// The message of an option value that was refused.
std::string valueMessage(std::string_view name, std::string_view value, const std::string& reason) {
    // An empty value leaves two blanks: "--svg=" gives "--svg  : A file name is needed".
    return "--" + std::string(name) + " " + std::string(value) + " : " + reason + "\n";
}

/// `form` padded with blanks to `width` characters.
std::string padded(std::string form, std::size_t width) {
    // The test also keeps the unsigned subtraction from wrapping when the form is wider than the
    // column.
    if (form.size() < width) form.append(width - form.size(), ' ');
    return form;
}

bool applyAt(OptionValue value, OptionUse& use, std::string& reason) {
    Position position{};
    if (!readPosition(*value, position, reason)) return false;
    use.read.settings.cell = cellAt(position.latitude, position.longitude);
    // The row of --at has no key and applyLongOption reports none, so the two keys that the cell
    // stands for are reported here. For -x and -y, applyShortOption does it.
    use.read.replaced("cellx");
    use.read.replaced("celly");
    return true;
}

/// False with a reason when --cover already names the region, to which a
/// rectangle cannot be added.
bool noCoverYet(const RunRequest& request, std::string& reason) {
    if (request.coverFiles.empty()) return true;
    reason = "--cover names the region already: give --cells or --area instead of --cover, not beside it";
    return false;
}

bool applyCells(OptionValue value, OptionUse& use, std::string& reason) {
    // The conflict is tested before the value is read, so it is the reason given even when the
    // value is malformed too.
    if (!noCoverYet(use.request, reason)) return false;
    CellRectangle cells{};
    if (!readCellRectangle(*value, cells, reason)) return false;
    // A later --cells or --area replaces the region of an earlier one; only --cover adds up.
    use.request.region = cells;
    return true;
}

bool applyArea(OptionValue value, OptionUse& use, std::string& reason) {
    if (!noCoverYet(use.request, reason)) return false;
    Area area{};
    if (!readArea(*value, area, reason)) return false;
    // The box is turned into cells at once, so the request holds the same kind of region as after
    // --cells.
    use.request.region = cellsOfArea(area);
    return true;
}

/// A file name for a map: not empty, and no longer than a path may be.
bool readMapFile(std::string_view value, std::string& field, std::string& reason) {
    if (value.empty()) {
        reason = "A file name is needed";
        return false;
    }
    // A name of exactly maxPathLength characters is accepted. A refused name leaves the field as
    // it was.
    if (value.size() > maxPathLength) {
        reason = "The file name is longer than " + std::to_string(maxPathLength) + " characters";
        return false;
    }
    field = value;
    return true;
}

bool applyCover(OptionValue value, OptionUse& use, std::string& reason) {
    // The counterpart of noCoverYet: between them the conflict is found whichever of the options
    // comes first.
    if (use.request.region) {
        reason = "--cells or --area names the region already: give --cover instead, not beside it";
        return false;
    }
    // Read into a local string first, so a refused name adds no entry to the list. A repeated
    // --cover adds another file.
    std::string path;
    if (!readMapFile(*value, path, reason)) return false;
    use.request.coverFiles.push_back(path);
    return true;
}

bool applySvg(OptionValue value, OptionUse& use, std::string& reason) {
    return readMapFile(*value, use.request.svgfile, reason);
}

bool applyKml(OptionValue value, OptionUse& use, std::string& reason) {
    return readMapFile(*value, use.request.kmlfile, reason);
}

bool applyJobs(OptionValue value, OptionUse& use, std::string&) {
    // The message is the same for -j and --jobs. A missing value of -j counts
    // as -1, as for the other numbers.
    std::string message;
    // Only -j can arrive here without a value, since applyLongOption stops a --jobs that has none.
    // The message is printed here and the reason stays empty, which keeps applyLongOption from
    // printing a second one.
    const std::optional<int32_t> jobs = readJobs(value.value_or("-1"), message);
    use.console.print(message);
    if (jobs) use.request.jobs = *jobs;
    return jobs.has_value();
}

bool applyGeoJson(OptionValue value, OptionUse& use, std::string& reason) {
    return readMapFile(*value, use.request.geojsonfile, reason);
}

bool applyWhere(OptionValue, OptionUse& use, std::string&) {
    use.request.where = true;
    return true;
}

bool applyForce(OptionValue, OptionUse& use, std::string&) {
    use.request.force = true;
    return true;
}

bool applyNoSync(OptionValue, OptionUse& use, std::string&) {
    use.request.noSync = true;
    return true;
}

bool applyHelp(OptionValue, OptionUse& use, std::string&) {
    // The long help adds the line about the settings file, which -h does not print.
    printLongHelp(use.console);
    use.console.print(settingsFileLine(use.read.file));
    return true;
}

bool applyVersion(OptionValue, OptionUse& use, std::string&) {
    printVersion(use.console);
    return true;
}

/// Sets `field` from a short option's value; a missing value gives -1. False
/// after a message when the number is beyond the signed 32-bit range.
bool setNumber(OptionValue value, const OptionUse& use, int32_t& field) {
    // Missing and empty differ: no value at all gives -1, while an empty text goes to
    // readWholeNumber like any other.
    if (!value) {
        field = -1;
        return true;
    }
    int32_t number = 0;
    // Out of range is the one result refused, and it leaves the field untouched. After any other
    // result the number is stored, 0 if readWholeNumber wrote none.
    if (readWholeNumber(*value, number) == NumberRead::outOfRange) {
        use.console.print(numberOutOfRangeMessage(use.key, *value, use.source));
        return false;
    }
    field = number;
    return true;
}

/// A short option that sets the number `field` of the settings.
template <int32_t Settings::*field>
bool applyNumber(OptionValue value, OptionUse& use, std::string&) {
    // The field is a template argument, so each option gets a function of its own with the plain
    // signature that the table's apply needs.
    return setNumber(value, use, use.read.settings.*field);
}

/// A short option that sets the text `field` of the settings.
template <std::string Settings::*field>
bool applyText(OptionValue value, OptionUse& use, std::string&) {
    return setText(value, use, use.read.settings.*field);
}

bool applyCellX(OptionValue value, OptionUse& use, std::string&) {
    // The column lies one level down, in settings.cell, where the pointer to a member of Settings
    // that applyNumber takes cannot reach.
    return setNumber(value, use, use.read.settings.cell.x);
}

bool applyCellY(OptionValue value, OptionUse& use, std::string&) {
    return setNumber(value, use, use.read.settings.cell.y);
}

// The path is checked and stored at once, before the later options are read.
bool applyCompilerPath(OptionValue value, OptionUse& use, std::string&) {
    std::string& bglcpath = use.read.settings.bglcpath;
    // setText comes first, so a path that is too long is never stored. An empty path is accepted
    // without being stored. The caller of applyShortOption has to supply storeCompilerPath in the
    // OptionUse, as only the source and the key are filled in there.
    return setText(value, use, bglcpath) && (bglcpath.empty() || use.storeCompilerPath(bglcpath));
}

bool applyCompile(OptionValue, OptionUse& use, std::string&) {
    use.read.settings.compile_bgl = 1;
    return true;
}

bool applyPArgument(OptionValue, OptionUse& use, std::string&) {
    use.console.print("p argument\n");
    return true;
}

bool applyShortHelp(OptionValue, OptionUse& use, std::string&) {
    usage(use.console);
    return true;
}

/// Every option: the long ones in the order --help lists them, then the short
/// ones in theirs, those of -h first.
constexpr Option optionTable[] = {
    {.name = "at",
     .synopsis = "LAT,LON",
     .meaning = "the cell that holds the point (decimal degrees or D:M:S), as -x and -y set it",
     .apply = applyAt},
    {.name = "where",
     .meaning = "print the cells, their edges and grid lines; write no scenery file",
     .apply = applyWhere},
    {.name = "cells",
     .synopsis = "X1-X2,Y1-Y2",
     .meaning = "every cell of the rectangle, each to its own file",
     .apply = applyCells},
    {.name = "area",
     .synopsis = "LAT1,LON1,LAT2,LON2",
     .meaning = "every cell that the box with these corners touches, each to its own file",
     .apply = applyArea},
    {.name = "cover",
     .synopsis = "FILE",
     .meaning = "every cell that a polygon of the GeoJSON or KML file covers, each to its own file (again: the union)",
     .apply = applyCover},
    {.name = "force", .meaning = "allow a region of more than 100,000 cells", .apply = applyForce},
    {.name = "svg", .synopsis = "FILE", .meaning = "also draw the run's lines as an SVG picture", .apply = applySvg},
    {.name = "kml", .synopsis = "FILE", .meaning = "also write the run's lines as a KML overlay", .apply = applyKml},
    {.name = "geojson",
     .synopsis = "FILE",
     .meaning = "also write the run's lines as GeoJSON features for GIS tools",
     .apply = applyGeoJson},
    {.name = "jobs",
     .synopsis = "N",
     .meaning = "write up to N files of a region at once (default: one per processor)",
     .apply = applyJobs},
    {.name = "no-sync",
     .meaning = "do not wait for the written files to reach the disk (faster; a power cut may lose them)",
     .apply = applyNoSync},
    {.name = "help", .meaning = "print this help text", .apply = applyHelp, .endsRun = true},
    {.name = "version", .meaning = "print the version", .apply = applyVersion, .endsRun = true},

    {.letter = 'x',
     .synopsis = "N",
     .meaning = "column of the cell, 0 (west) to 767 (east)",
     .key = "cellx",
     .apply = applyCellX},
    {.letter = 'y',
     .synopsis = "N",
     .meaning = "row of the cell, 0 (north) to 511 (south)",
     .key = "celly",
     .apply = applyCellY},
    {.letter = 'i',
     .synopsis = "FILE",
     .meaning = "the input file, whose first Gridcell line names the cell",
     .key = "inputfile",
     .apply = applyText<&Settings::inputfile>},
    {.letter = 'o',
     .synopsis = "FILE",
     .meaning = "the output file (in a region, the name its files are named after)",
     .key = "outputfile",
     .apply = applyText<&Settings::outputfile>},
    {.letter = 's',
     .synopsis = "N",
     .meaning = "grid step in minutes of arc, 1 to 60 [5]",
     .key = "step",
     .apply = applyNumber<&Settings::step>},
    {.letter = 'l',
     .synopsis = "N",
     .meaning = "LayerID of the VTP area [32]",
     .key = "layerid",
     .apply = applyNumber<&Settings::layerid>},
    {.letter = 't',
     .synopsis = "N",
     .meaning = "TextureID of the VTP area [0]",
     .key = "textureid",
     .apply = applyNumber<&Settings::textureid>},
    {.letter = 'd',
     .synopsis = "N",
     .meaning = "debug level: 1 shows every line, 2 and 3 trace the arithmetic [0]",
     .key = "debug",
     .apply = applyNumber<&Settings::debug>},
    {.letter = 'b',
     .synopsis = "FILE",
     .meaning = "path of bglc.exe, checked and stored in latmesh.ini",
     .key = "bglcpath",
     .apply = applyCompilerPath},
    {.letter = 'c', .meaning = "compile the written file with bglc.exe", .key = "compile_bgl", .apply = applyCompile},
    {.letter = 'j',
     .synopsis = "N",
     .meaning = "write up to N files of a region at once, as --jobs",
     .apply = applyJobs},
    {.letter = 'p', .meaning = "print \"p argument\" and go on", .apply = applyPArgument},
    {.letter = 'v', .meaning = "print the version", .apply = applyVersion, .endsRun = true},
    {.letter = 'h',
     .meaning = "print the short help text, the lines above the long options",
     .apply = applyShortHelp,
     .endsRun = true},
};

/// Where the short options begin in the table: after the long ones, and
/// every row from there on is a short one.
constexpr std::size_t firstShortOption() {
    // A long row leaves its letter at 0. With the 13 long rows of the table this gives 13, the
    // index of the row of -x.
    std::size_t first = 0;
    while (first < std::size(optionTable) && optionTable[first].letter == 0) ++first;
    return first;
}

constexpr bool shortOptionsLast() {
    // A long row put behind -x has no letter and fails here, at compile time. Without this check
    // it would land among the short options, where applyLongOption does not look.
    for (std::size_t i = firstShortOption(); i < std::size(optionTable); ++i)
        if (optionTable[i].letter == 0 || !optionTable[i].name.empty()) return false;
    // A row in front with neither a letter nor a name would match the bare argument "--", whose
    // name is empty.
    for (std::size_t i = 0; i < firstShortOption(); ++i)
        if (optionTable[i].name.empty()) return false;
    return true;
}
static_assert(shortOptionsLast(), "the long options come first, each with a name, then the short ones, each a letter");

}  // namespace

// The spans of both functions point into the static table, so they and the rows reached through
// them stay valid for the whole run.
std::span<const LongOption> longOptions() { return std::span(optionTable).first(firstShortOption()); }

std::span<const ShortOption> shortOptions() { return std::span(optionTable).subspan(firstShortOption()); }

const ShortOption* findShortOption(char letter) {
    // The case of the letter counts. No short row has the letter 0, so a zero character finds
    // nothing.
    for (const ShortOption& option : shortOptions())
        if (option.letter == letter) return &option;
    return nullptr;
}

void printLongHelp(platform::Console& console) {
    usage(console);
    // A first pass finds the widest form, so that the meanings line up in the second. The 1 is the
    // blank between name and value: "area LAT1,LON1,LAT2,LON2" takes 4 + 1 + 19 = 24 characters.
    // The widths must be counted just as the forms are built below.
    std::size_t width = 0;
    for (const LongOption& option : longOptions())
        width = std::max(width, option.name.size() + (option.synopsis ? std::strlen(option.synopsis) + 1 : 0));
    std::string text = "long options, with a value after a blank or after \"=\":\n";
    for (const LongOption& option : longOptions()) {
        std::string form(option.name);
        if (option.synopsis != nullptr) form += std::string(" ") + option.synopsis;
        text += "\t--" + padded(form, width) + "  " + option.meaning + "\n";
    }
    // The short options get a narrower column of their own: "i FILE" takes 1 + 1 + 4 = 6
    // characters.
    width = 0;
    for (const ShortOption& option : shortOptions())
        width = std::max(width, 1 + (option.synopsis ? std::strlen(option.synopsis) + 1 : 0));
    text += "short options, with a value after the letter or as the next argument:\n";
    for (const ShortOption& option : shortOptions()) {
        std::string form(1, option.letter);
        if (option.synopsis != nullptr) form += std::string(" ") + option.synopsis;
        text += "\t-" + padded(form, width) + "  " + option.meaning + "\n";
    }
    text += "\"--\" ends the options: an argument after it is the input file, even when it begins with \"-\".\n";
    console.print(text);
}

std::optional<int> applyLongOption(std::string_view argument, const NextArgument& next, SettingsRead& read,
                                   RunRequest& request, platform::Console& console) {
    // The argument must have at least its two dashes, or substr throws. The first "=" parts name
    // and value, so "--cover=a=b.kml" names the file "a=b.kml".
    const std::string_view body = argument.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const std::optional<std::string_view> attached =
        equals == std::string_view::npos ? std::nullopt : std::optional<std::string_view>(body.substr(equals + 1));

    for (const LongOption& option : longOptions()) {
        if (name != option.name) continue;
        std::optional<std::string_view> value = attached;
        if (option.synopsis == nullptr && value) {
            console.print(std::string(argument) + " : Option --" + std::string(name) + " takes no value\n");
            return -1;
        }
        // next() is called only when the option needs a value and none is attached, so the
        // argument after --where stays for the caller. "--svg=" has a value, an empty one, and
        // takes nothing from the next argument.
        if (option.synopsis != nullptr && !value) value = next();
        if (option.synopsis != nullptr && !value) {
            console.print("--" + std::string(name) + " : Value " + option.synopsis + " is missing\n");
            return -1;
        }
        std::string reason;
        OptionUse use{read, request, console, "option --" + std::string(name), nullptr, {}};
        // The value is never nullopt here, which is why the apply functions of the long options
        // that take a value may dereference it unchecked.
        if (!option.apply(value.value_or(""), use, reason)) {
            // An empty reason means that the option has printed its own message, as --jobs does.
            if (!reason.empty()) console.print(valueMessage(name, value.value_or(""), reason));
            return -1;
        }
        if (option.endsRun) return 0;
        return std::nullopt;
    }
    console.print(std::string(argument) + " : Unknown argument.\nPlease use -h for a list of supported arguments.\n");
    return -1;
}

bool setText(OptionValue value, const OptionUse& use, std::string& field) {
    // The limit is inclusive, and a text that is too long leaves the field as it was. A missing
    // value sets an empty text.
    if (value && value->size() > maxPathLength) {
        use.console.print(textTooLongMessage(use.key, maxPathLength, use.source));
        return false;
    }
    field = value.value_or("");
    return true;
}

std::optional<int> applyShortOption(const ShortOption& option, OptionValue value, OptionUse& use) {
    // Both must be set before apply runs, because the messages of setNumber and setText name the
    // option and its key.
    use.source = std::string("option -") + option.letter;
    use.key = option.key;
    // A short option prints its own message.
    std::string reason;
    if (!option.apply(value, use, reason)) return -1;
    if (option.endsRun) return 0;
    // Reached only after apply has succeeded, so a refused value does not count as replacing its
    // key. Options without a key, such as -j and -p, replace none.
    if (option.key != nullptr) use.read.replaced(option.key);
    return std::nullopt;
}
