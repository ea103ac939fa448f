#include "region.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "assertion.h"
#include "gridlib.h"
#include "numtext.h"
#include "position.h"
#include "textscan.h"

#define REGION_ASSERT(expr) LATMESH_ASSERT_TEXT(expr, #expr, "latmesh")

namespace {

/// Reads an index made of digits alone; false otherwise.
bool readIndex(std::string_view text, int32_t& index) {
    text = trimBlanks(text);
    if (!isDigits(text)) return false;
    // Beyond the 32-bit range the number saturates, and is then out of range too.
    readWholeNumber(text, index);
    return true;
}

/// Reads "A-B" or "A" into `low` and `high`, in order. False with a reason
/// when it is not of this form or outside 0 to `last`.
bool readIndexRange(std::string_view text, const char* name, int32_t last, int32_t& low, int32_t& high,
                    std::string& reason) {
    const std::size_t dash = text.find('-');
    const std::string_view ends[2] = {text.substr(0, dash),
                                      dash == std::string_view::npos ? text : text.substr(dash + 1)};
    int32_t indices[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (!readIndex(ends[i], indices[i])) {
            reason = "Not a cell range X1-X2,Y1-Y2";
            return false;
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (indices[i] > last) {
            reason = std::string(name) + " " + std::string(trimBlanks(ends[i])) + " is out of range 0 to " +
                     std::to_string(last);
            return false;
        }
    }
    low = std::min(indices[0], indices[1]);
    high = std::max(indices[0], indices[1]);
    return true;
}

}  // namespace

bool readCellRectangle(std::string_view text, CellRectangle& cells, std::string& reason) {
    std::string_view columns, rows;
    if (!splitAtOneComma(text, columns, rows)) {
        reason = "Not a cell range X1-X2,Y1-Y2";
        return false;
    }
    CellRectangle read{};
    if (!readIndexRange(columns, "CellX", lastCellX, read.minX, read.maxX, reason) ||
        !readIndexRange(rows, "CellY", lastCellY, read.minY, read.maxY, reason))
        return false;
    cells = read;
    return true;
}

bool readArea(std::string_view text, Area& area, std::string& reason) {
    std::string_view parts[4];
    if (splitAtCommas(text, parts) != 4) {
        reason = "Not an area LAT1,LON1,LAT2,LON2";
        return false;
    }
    double lat1 = 0.0, lon1 = 0.0, lat2 = 0.0, lon2 = 0.0;
    if (!readCoordinate(parts[0], Axis::latitude, lat1, reason) ||
        !readCoordinate(parts[1], Axis::longitude, lon1, reason) ||
        !readCoordinate(parts[2], Axis::latitude, lat2, reason) ||
        !readCoordinate(parts[3], Axis::longitude, lon2, reason))
        return false;
    area = {std::min(lat1, lat2), std::max(lat1, lat2), std::min(lon1, lon2), std::max(lon1, lon2)};
    return true;
}

CellRuns::CellRuns(std::vector<CellRun> runs) : runs_(std::move(runs)) {
    REGION_ASSERT(!runs_.empty());
    bounds_ = {runs_.front().minX, runs_.front().maxX, runs_.front().y, runs_.back().y};
    starts_.reserve(runs_.size() + 1);
    starts_.push_back(0);
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        const CellRun& run = runs_[i];
        REGION_ASSERT(run.minX <= run.maxX);
        REGION_ASSERT(i == 0 || run.y > runs_[i - 1].y || (run.y == runs_[i - 1].y && run.minX > runs_[i - 1].maxX));
        bounds_.minX = std::min(bounds_.minX, run.minX);
        bounds_.maxX = std::max(bounds_.maxX, run.maxX);
        starts_.push_back(starts_.back() + (run.maxX - run.minX + 1));
    }
}

CellIndex CellRuns::cell(int64_t index) const {
    // The last run that starts at or before the index.
    const auto next = std::upper_bound(starts_.begin(), starts_.end() - 1, index);
    const std::size_t run = static_cast<std::size_t>(next - starts_.begin()) - 1;
    return {static_cast<int32_t>(runs_[run].minX + (index - starts_[run])), runs_[run].y};
}

Area areaOf(const CellRectangle& cells) {
    return {northEdgeOfRow(cells.maxY + 1), northEdgeOfRow(cells.minY), westEdgeOfColumn(cells.minX),
            westEdgeOfColumn(cells.maxX + 1)};
}

CellRectangle cellsOfArea(const Area& area) {
    // The box's north and west sides start their cells as a point does; its
    // south and east sides end theirs at the edge they reach.
    CellRectangle cells{};
    cells.minX = columnAt(area.west);
    cells.maxX = area.east > area.west ? columnEndingAt(area.east) : cells.minX;
    cells.minY = rowAt(area.north);
    cells.maxY = area.south < area.north ? rowEndingAt(area.south) : cells.minY;
    return cells;
}
