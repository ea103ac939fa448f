#include "settings.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "gridlib.h"
#include "numtext.h"
#include "paths.h"
#include "profile.h"

namespace {

constexpr const char* settingsName = "latmesh.ini";
constexpr const char* section = "latmesh";

/// The keys of the settings file, in the order they are read.
const std::vector<std::string> settingsKeys = {
    "cellx",     "celly",      "step",     "textureid",      "layerid",     "debug",
    "inputfile", "outputfile", "bglcpath", "bglc_arguments", "compile_bgl", "wine"};

/// The user's settings file, and the folders on the way to it that -b makes.
struct UserSettingsFile {
    std::string path;
    std::vector<std::string> folders;  ///< outermost first
};

/// The user's settings file: in "latmesh" of $XDG_CONFIG_HOME when that is an
/// absolute path, else of ~/.config; nothing when no absolute home folder is
/// known. The folders of $XDG_CONFIG_HOME are made as `mkdir -p` would make
/// them; of ~/.config only those below the home folder, which is not made.
std::optional<UserSettingsFile> userSettingsFile(platform::Files& files) {
    // Repeated and trailing slashes are dropped, so that the paths shown and made are plain.
    const auto plain = [](const std::string& path) {
        std::string result;
        for (const char c : path)
            if (c != '/' || result.empty() || result.back() != '/') result += c;
        if (result.size() > 1 && result.back() == '/') result.pop_back();
        return result;
    };
    UserSettingsFile user;
    std::string base;
    const std::optional<std::string> configHome = files.environmentVariable("XDG_CONFIG_HOME");
    if (configHome && !configHome->empty() && configHome->front() == '/') {
        base = plain(*configHome);
        for (std::size_t slash = base.find('/', 1); slash != std::string::npos; slash = base.find('/', slash + 1))
            user.folders.push_back(base.substr(0, slash));
        if (base != "/") user.folders.push_back(base);
    } else {
        const std::string home = plain(files.homeFolder());
        if (home.empty() || home.front() != '/') return std::nullopt;
        base = (home == "/" ? "" : home) + "/.config";
        user.folders.push_back(base);
    }
    const std::string folder = (base == "/" ? "" : base) + "/latmesh";
    user.folders.push_back(folder);
    user.path = folder + "/" + settingsName;
    return user;
}

/// Takes the values of one settings file, read at once, each into its
/// field; a number beyond the 32-bit range or a text beyond its limit
/// becomes a problem. A file that is no regular file gives no value (the
/// profile store reads it as a missing one).
class SettingsReader {
public:
    SettingsReader(platform::ProfileStore& profiles, const std::string& path, std::vector<SettingProblem>& problems)
        : profiles_(profiles),
          path_(path),
          values_(profiles.readProfileStrings(path, section, settingsKeys)),
          problems_(problems) {}

    /// An empty or missing value keeps the field's default.
    void number(const char* key, int32_t& field) const {
        const std::string text = value(key);
        if (text.empty()) return;
        int32_t value = 0;
        if (profile::readInteger(text, value) == NumberRead::outOfRange) {
            problems_.push_back({key, numberOutOfRangeMessage(key, text, path_)});
            return;
        }
        field = value;
    }

    void text(const char* key, std::size_t limit, std::string& field) const {
        std::string text = value(key);
        if (text.size() > limit) {
            problems_.push_back({key, textTooLongMessage(key, limit, path_)});
            return;
        }
        field = std::move(text);
    }

private:
    /// The value read with the others; a key missing from settingsKeys is read on its own.
    std::string value(const char* key) const {
        const auto found = std::find(settingsKeys.begin(), settingsKeys.end(), key);
        if (found == settingsKeys.end()) return profiles_.readProfileString(path_, section, key, "");
        return values_[static_cast<std::size_t>(found - settingsKeys.begin())];
    }

    platform::ProfileStore& profiles_;
    std::string path_;
    std::vector<std::string> values_;  ///< by the index of the key in settingsKeys
    std::vector<SettingProblem>& problems_;
};

}  // namespace

std::string outOfRangeMessage(const char* name, const std::string& value, int32_t low, int32_t high) {
    return std::string(name) + " " + value + " is out of range " + std::to_string(low) + " to " + std::to_string(high) +
           "\n";
}

std::string checkRange(const char* name, int32_t value, int32_t low, int32_t high) {
    if (value >= low && value <= high) return "";
    return outOfRangeMessage(name, std::to_string(value), low, high);
}

std::string checkCompilerPath(platform::Files& files, const platform::PathSyntax& syntax, const std::string& bglcpath) {
    if (checkFile(files, syntax, bglcpath.c_str()) >= 1) return "";
    return bglcpath + " : Invalid path to bglc.exe\n";
}

void SettingsRead::replaced(std::string_view key) {
    std::erase_if(problems, [key](const SettingProblem& problem) { return problem.key == key; });
}

SettingsFile findSettingsFile(platform::Files& files, const platform::PathSyntax& syntax, const char* argv0,
                              std::vector<std::string>& passedOver, SettingsLookup lookup) {
    // Only "no file there", or one that is no regular file, moves the search
    // on. One look tells most candidates, which name nothing; what names no
    // file cannot be opened either, so only a regular file is tried.
    const auto there = [&](const std::string& path) {
        const platform::PathKind kind = files.inspectTarget(path).kind;
        if (kind == platform::PathKind::missing) return false;
        if (kind != platform::PathKind::regular) {
            passedOver.push_back(path);
            return false;
        }
        return checkFile(files, syntax, path.c_str()) != 0;
    };
    const std::string current = files.currentDirectory() + syntax.separator + settingsName;
    if (there(current)) return {current, true, current, {}};
    const std::optional<UserSettingsFile> user =
        lookup == SettingsLookup::posix ? userSettingsFile(files) : std::nullopt;
    if (user && there(user->path)) return {user->path, true, user->path, {}};
    const PathParts program = splitPath(files.programPath(argv0), syntax);
    const std::string beside = program.drive + program.directory + settingsName;
    if (!user) {
        const bool found = there(beside);
        return {beside, found, beside, {}, lookup == SettingsLookup::posix};
    }
    if (!there(beside)) return {user->path, false, user->path, user->folders};
    // A program in a folder the user may not write, as /usr/bin, is never written beside.
    if (files.folderTakesFiles(folderOf(beside))) return {beside, true, beside, {}};
    return {beside, true, user->path, user->folders};
}

std::string settingsFileLine(const SettingsFile& file) {
    std::string line = "Settings file: " + file.path;
    if (!file.found) return line + " (none yet; -b writes it)\n";
    if (file.storePath != file.path) return line + " (found; -b writes " + file.storePath + ")\n";
    return line + " (found)\n";
}

std::string notRegularMessage(const std::string& path) {
    return "Settings file " + path + " is not a regular file: not read\n";
}

std::string noUserFileMessage() {
    return "No user settings file: neither XDG_CONFIG_HOME nor HOME is an absolute path\n";
}

SettingsRead readSettings(platform::ProfileStore& profiles, const std::string& settingsPath) {
    SettingsRead read;
    Settings& settings = read.settings;
    const SettingsReader reader(profiles, settingsPath, read.problems);
    reader.number("cellx", settings.cell.x);
    reader.number("celly", settings.cell.y);
    reader.number("step", settings.step);
    reader.number("textureid", settings.textureid);
    reader.number("layerid", settings.layerid);
    reader.number("debug", settings.debug);
    reader.text("inputfile", maxPathLength, settings.inputfile);
    reader.text("outputfile", maxPathLength, settings.outputfile);
    reader.text("bglcpath", maxPathLength, settings.bglcpath);
    reader.text("bglc_arguments", maxTextLength, settings.bglc_arguments);
    reader.number("compile_bgl", settings.compile_bgl);
    reader.text("wine", maxPathLength, settings.wine);
    return read;
}

SettingsRead readSettings(platform::ProfileStore& profiles, const SettingsFile& file) {
    SettingsRead read = file.found ? readSettings(profiles, file.path) : SettingsRead();
    read.file = file;
    return read;
}

std::string numberOutOfRangeMessage(const char* key, std::string_view text, const std::string& source) {
    return std::string(key) + " : Number " + std::string(text) + " from " + source + " is out of range " +
           std::to_string(INT32_MIN) + " to " + std::to_string(INT32_MAX) + "\n";
}

std::string textTooLongMessage(const char* key, std::size_t limit, const std::string& source) {
    return std::string(key) + " : Text from " + source + " is longer than " + std::to_string(limit) + " characters\n";
}

std::string checkSettings(const Settings& settings, bool checkCell) {
    // Every value is checked, so that one run names all that are wrong.
    std::string messages;
    if (checkCell) {
        messages += checkRange("CellX", settings.cell.x, 0, lastCellX);
        messages += checkRange("CellY", settings.cell.y, 0, lastCellY);
    }
    messages += checkRange("MinuteDist", settings.step, 1, 60);
    messages += checkRange("LayerID", settings.layerid, 0, INT32_MAX);
    messages += checkRange("TextureID", settings.textureid, 0, INT32_MAX);
    return messages;
}

std::string checkNumPolys(CellIndex cell, int32_t step, int32_t NumPolys) {
    if (NumPolys > 0) return "";
    return "NumPolys " + std::to_string(NumPolys) + " is out of range 1 to " + std::to_string(INT32_MAX) + ": cell " +
           std::to_string(cell.x) + ", " + std::to_string(cell.y) + " has no grid line at MinuteDist " +
           std::to_string(step) + "\n";
}
