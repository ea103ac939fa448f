/*
 * Finds the settings file, reads it into a Settings and checks the values. Reading refuses only
 * what a field cannot hold, a number beyond 32 bits or a text over its limit; the narrower ranges
 * are left to checkSettings, which works on any Settings wherever its values came from. Each
 * refusal prints its message where it is found, so callers only pass the failure on. A successful
 * read also sets the global DebugLevel.
 */
#include "settings.h"

#include <cstdio>
#include <utility>

#include "debuglevel.h"
#include "paths.h"
#include "platform.h"
#include "profile.h"

namespace {

constexpr const char* settingsName = "latmesh.ini";
constexpr const char* section = "latmesh";

/// Reads the keys of one settings file, each into its field, refusing
/// numbers beyond the 32-bit range and texts beyond their limit.
class SettingsReader {
public:
    explicit SettingsReader(const std::string& path) : path_(path) {}

    /// An empty or missing value keeps the field's default.
    bool number(const char* key, int32_t& field) const {
        const std::string text = platform::readProfileString(path_, section, key, "");
        if (text.empty()) return true;
        int32_t value = 0;
        // Only outOfRange is refused. After any other result the value is stored, which is 0 if
        // readInteger left it alone.
        if (profile::readInteger(text, value) == NumberRead::outOfRange) {
            reportNumberOutOfRange(key, text, path_);
            return false;
        }
        field = value;
        return true;
    }

    // Unlike number, a missing or empty value replaces the field with an empty text. A text of
    // exactly `limit` bytes is still accepted, and a refused one leaves the field as it was.
    bool text(const char* key, std::size_t limit, std::string& field) const {
        std::string text = platform::readProfileString(path_, section, key, "");
        if (text.size() > limit) {
            reportTextTooLong(key, limit, path_);
            return false;
        }
        field = std::move(text);
        return true;
    }

private:
    std::string path_;
};

/// Prints a message and returns false when `value` of `name` lies outside `low` to `high`.
bool checkRange(const char* name, int32_t value, int32_t low, int32_t high) {
    if (value >= low && value <= high) return true;
    std::printf("%s %d is out of range %d to %d\n", name, value, low, high);
    return false;
}

}  // namespace

std::string findSettingsFile(const char* argv0) {
    const std::string candidate = platform::currentDirectory() + platform::pathSeparator() + settingsName;
    // Only "no file there" moves the search beside the program.
    if (checkFile(candidate.c_str()) != 0) return candidate;
    // The directory part keeps its closing separator, so the name is appended directly. This path
    // is returned without a check that the file exists.
    const PathParts program = splitPath(platform::programPath(argv0));
    return program.drive + program.directory + settingsName;
}

std::optional<Settings> readSettings(const std::string& settingsPath) {
    const SettingsReader read(settingsPath);
    Settings settings;
    // Kept apart from the settings because it goes to the global DebugLevel, and only once every
    // key has been read: a failed read leaves the level unchanged.
    int32_t debug = 0;
    // The chain stops at the first key that fails, so a bad file gives one message.
    const bool ok = read.number("cellx", settings.cell.x) && read.number("celly", settings.cell.y) &&
                    read.number("step", settings.step) && read.number("textureid", settings.textureid) &&
                    read.number("layerid", settings.layerid) && read.number("debug", debug) &&
                    read.text("inputfile", maxPathLength, settings.inputfile) &&
                    read.text("outputfile", maxPathLength, settings.outputfile) &&
                    read.text("bglcpath", maxPathLength, settings.bglcpath) &&
                    read.text("bglc_arguments", maxTextLength, settings.bglc_arguments) &&
                    read.number("compile_bgl", settings.compile_bgl);
    if (!ok) return std::nullopt;
    DebugLevel = debug;
    return settings;
}

// Takes the number as text because its value does not fit an int32_t. The length is passed to
// printf since a string_view need not end in a null.
void reportNumberOutOfRange(const char* key, std::string_view text, const std::string& source) {
    std::printf("%s : Number %.*s from %s is out of range %d to %d\n", key, static_cast<int>(text.size()),
                text.data(), source.c_str(), INT32_MIN, INT32_MAX);
}

void reportTextTooLong(const char* key, std::size_t limit, const std::string& source) {
    std::printf("%s : Text from %s is longer than %d characters\n", key, source.c_str(), static_cast<int>(limit));
}

bool checkSettings(const Settings& settings) {
    // Every value is checked, so that one run names all that are wrong.
    bool ok = checkRange("CellX", settings.cell.x, 0, 767);
    // The call stands before `&& ok` so that it runs even after an earlier failure: CellX 800 with
    // MinuteDist 0 prints two messages.
    ok = checkRange("CellY", settings.cell.y, 0, 511) && ok;
    ok = checkRange("MinuteDist", settings.step, 1, 60) && ok;
    ok = checkRange("LayerID", settings.layerid, 0, INT32_MAX) && ok;
    ok = checkRange("TextureID", settings.textureid, 0, INT32_MAX) && ok;
    return ok;
}

// A count of 0 means that no grid line falls in the cell at this step, which leaves nothing to
// draw. The upper bound in the message is simply the type's own.
bool checkNumPolys(const Settings& settings, int32_t NumPolys) {
    if (NumPolys > 0) return true;
    std::printf("NumPolys %d is out of range 1 to %d: cell %d, %d has no grid line at MinuteDist %d\n", NumPolys,
                INT32_MAX, settings.cell.x, settings.cell.y, settings.step);
    return false;
}
