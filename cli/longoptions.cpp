#include "longoptions.h"

#include <cstdio>
#include <string>

#include "help.h"
#include "position.h"
#include "region.h"

namespace {

/// Prints the message of an option value that was refused.
void reportValue(std::string_view name, std::string_view value, const std::string& reason) {
    std::printf("--%.*s %.*s : %s\n", static_cast<int>(name.size()), name.data(), static_cast<int>(value.size()),
                value.data(), reason.c_str());
}

bool applyAt(std::string_view value, SettingsRead& read, RunRequest&, std::string& reason) {
    Position position{};
    if (!readPosition(value, position, reason)) return false;
    read.settings.cell = cellAt(position.latitude, position.longitude);
    read.replaced("cellx");
    read.replaced("celly");
    return true;
}

bool applyCells(std::string_view value, SettingsRead&, RunRequest& request, std::string& reason) {
    CellRectangle cells{};
    if (!readCellRectangle(value, cells, reason)) return false;
    request.region = cells;
    return true;
}

bool applyArea(std::string_view value, SettingsRead&, RunRequest& request, std::string& reason) {
    Area area{};
    if (!readArea(value, area, reason)) return false;
    request.region = cellsOfArea(area);
    return true;
}

/// A file name for a map: not empty, and no longer than a path may be.
bool readMapFile(std::string_view value, std::string& field, std::string& reason) {
    if (value.empty()) {
        reason = "A file name is needed";
        return false;
    }
    if (value.size() > maxPathLength) {
        reason = "The file name is longer than " + std::to_string(maxPathLength) + " characters";
        return false;
    }
    field = value;
    return true;
}

bool applySvg(std::string_view value, SettingsRead&, RunRequest& request, std::string& reason) {
    return readMapFile(value, request.svgfile, reason);
}

bool applyKml(std::string_view value, SettingsRead&, RunRequest& request, std::string& reason) {
    return readMapFile(value, request.kmlfile, reason);
}

bool applyGeoJson(std::string_view value, SettingsRead&, RunRequest& request, std::string& reason) {
    return readMapFile(value, request.geojsonfile, reason);
}

struct ValueOption {
    std::string_view name;
    const char* synopsis;  ///< the form of the value, for the message when it is missing
    bool (*apply)(std::string_view value, SettingsRead& read, RunRequest& request, std::string& reason);
};

constexpr ValueOption valueOptions[] = {
    {"at", "LAT,LON", applyAt},
    {"cells", "X1-X2,Y1-Y2", applyCells},
    {"area", "LAT1,LON1,LAT2,LON2", applyArea},
    {"svg", "FILE", applySvg},
    {"kml", "FILE", applyKml},
    {"geojson", "FILE", applyGeoJson},
};

}  // namespace

std::optional<int> applyLongOption(std::string_view argument, const NextArgument& next, SettingsRead& read,
                                   RunRequest& request) {
    const std::string_view body = argument.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const std::optional<std::string_view> attached =
        equals == std::string_view::npos ? std::nullopt : std::optional<std::string_view>(body.substr(equals + 1));

    for (const ValueOption& option : valueOptions) {
        if (name != option.name) continue;
        const std::optional<std::string_view> value = attached ? attached : next();
        if (!value) {
            std::printf("--%.*s : Value %s is missing\n", static_cast<int>(name.size()), name.data(),
                        option.synopsis);
            return -1;
        }
        std::string reason;
        if (!option.apply(*value, read, request, reason)) {
            reportValue(name, *value, reason);
            return -1;
        }
        return std::nullopt;
    }

    bool* flag = name == "where" ? &request.where : name == "force" ? &request.force : nullptr;
    const bool known = flag != nullptr || name == "help" || name == "version";
    if (known && attached) {
        std::printf("%.*s : Option --%.*s takes no value\n", static_cast<int>(argument.size()), argument.data(),
                    static_cast<int>(name.size()), name.data());
        return -1;
    }
    if (flag != nullptr) {
        *flag = true;
        return std::nullopt;
    }
    if (name == "help") {
        usage();
        return 0;
    }
    if (name == "version") {
        printVersion();
        return 0;
    }
    std::printf("%.*s : Unknown argument.\nPlease use -h for a list of supported arguments.\n",
                static_cast<int>(argument.size()), argument.data());
    return -1;
}
