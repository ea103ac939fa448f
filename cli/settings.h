// The resolved settings of one run: the values of the original options and
// of the settings file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "pathsyntax.h"
#include "profilestore.h"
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
    int32_t debug = 0;           ///< DebugLevel: how much the run traces; nothing at 0 or below
    std::string wine;            ///< Wine, for a compiler that is a Windows program on POSIX; empty: found on PATH
};

/// A value of the settings file that could not be taken, with the message
/// that refuses it. It ends a run only when the run uses it: an option or the
/// input file may replace it, and help and version need none.
struct SettingProblem {
    std::string key;      ///< the settings key, as "cellx"
    std::string message;  ///< the whole message, line end included
};

/// Where the settings of a run are read, and where -b stores the compiler's path.
struct SettingsFile {
    std::string path;    ///< the settings file read: the one found, else the one -b makes
    bool found = false;  ///< a settings file is at `path`
    /// The file -b writes: `path`, or the user's settings file when `path` lies beside a program
    /// in a folder this process may not write; -b then starts that file with the bytes of `path`.
    std::string storePath;
    /// The folders on the way to `storePath` that -b makes (mode 0700) when they are missing, outermost first.
    std::vector<std::string> folders;
    /// The lookup had no user's settings file to try: neither XDG_CONFIG_HOME nor HOME is an absolute path.
    bool noUserFile = false;
};

/// Settings with the problems of the values that could not be taken.
struct SettingsRead {
    Settings settings;
    std::vector<SettingProblem> problems;  ///< in the order the keys are read
    SettingsFile file;                     ///< where they were read; set by the caller that found it

    /// Records that `key` got a new value, so a problem of its old one no longer counts.
    void replaced(std::string_view key);
};

/// Longest path text a setting may hold.
constexpr std::size_t maxPathLength = 259;
/// Longest other text a setting may hold.
constexpr std::size_t maxTextLength = 255;

/// Where settings files are looked for, in this order: "latmesh.ini" in the
/// current directory; on POSIX the user's settings file
/// ($XDG_CONFIG_HOME/latmesh/latmesh.ini, or ~/.config/latmesh/latmesh.ini
/// when the variable is unset, empty or not absolute); "latmesh.ini" beside
/// the program's own file.
enum class SettingsLookup { posix, windows };

/// The lookup of the system the program is built for: Windows keeps to the
/// current directory and the program's folder.
#if defined(_WIN32)
inline constexpr SettingsLookup systemSettingsLookup = SettingsLookup::windows;
#else
inline constexpr SettingsLookup systemSettingsLookup = SettingsLookup::posix;
#endif

/// The first settings file of `lookup` that is there, a regular file that
/// can be opened (`argv0` stands in for the program's path when the system
/// cannot tell it). When none is, the file -b makes: the user's settings
/// file, or on Windows (and on POSIX when no absolute home folder is known)
/// "latmesh.ini" beside the program. A latmesh.ini that is no regular file
/// (a FIFO, a device, a folder) counts as missing: it is never read, so that
/// nothing waits on it or reads it without end, and its path is added to
/// `passedOver`.
SettingsFile findSettingsFile(platform::Files& files, const platform::PathSyntax& syntax, const char* argv0,
                              std::vector<std::string>& passedOver, SettingsLookup lookup = systemSettingsLookup);

/// The line of --help that names the settings file: "Settings file: <path>
/// (found)", "(none yet; -b writes it)", or "(found; -b writes <storePath>)".
std::string settingsFileLine(const SettingsFile& file);

/// The trace, at debug level 1 and above, that the settings file `path` was
/// not read because it is no regular file.
std::string notRegularMessage(const std::string& path);

/// The trace, at debug level 1 and above, that no user's settings file was
/// looked for (SettingsFile::noUserFile).
std::string noUserFileMessage();

/// The built-in defaults overridden by the keys of section "latmesh" of the
/// settings file at `settingsPath` (read through `profiles`), which is not
/// read when it is no regular file, the debug level among them. A number
/// beyond the signed 32-bit range or a text beyond its limit keeps the
/// default and is recorded as a problem.
SettingsRead readSettings(platform::ProfileStore& profiles, const std::string& settingsPath);

/// readSettings of the settings file that findSettingsFile found, `file`
/// kept in the result; where it found none, the built-in defaults, with
/// nothing read: the lookup has just looked there.
SettingsRead readSettings(platform::ProfileStore& profiles, const SettingsFile& file);

/// The message that the number `text` given to setting `key` by `source` is
/// beyond the signed 32-bit range.
std::string numberOutOfRangeMessage(const char* key, std::string_view text, const std::string& source);

/// The message that the text given to setting `key` by `source` is longer than `limit`.
std::string textTooLongMessage(const char* key, std::size_t limit, const std::string& source);

/// The message "<name> <value> is out of range <low> to <high>", line end
/// included; `value` is the number's decimal text, which may lie beyond 32 bits.
std::string outOfRangeMessage(const char* name, const std::string& value, int32_t low, int32_t high);

/// outOfRangeMessage when `value` lies outside `low` to `high`; empty when it lies within.
std::string checkRange(const char* name, int32_t value, int32_t low, int32_t high);

/// Empty when `bglcpath` names an existing file; otherwise the message
/// "<bglcpath> : Invalid path to bglc.exe". Every use of the compiler path
/// (-b and the start of the compiler) checks it with this.
std::string checkCompilerPath(platform::Files& files, const platform::PathSyntax& syntax, const std::string& bglcpath);

/// Empty when CellX, CellY, MinuteDist, LayerID and TextureID are within
/// their ranges; otherwise one message line for each that is not. The cell
/// is checked only when `checkCell`.
std::string checkSettings(const Settings& settings, bool checkCell = true);

/// Empty when a cell of `NumPolys` > 0 lines can be written; otherwise the message naming `cell` and `step`.
std::string checkNumPolys(CellIndex cell, int32_t step, int32_t NumPolys);
