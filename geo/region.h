// Runs over several cells: the rectangle of cells from its indices or from a
// box of the globe, and the order of its cells. Pure: no console output and
// no files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types.h"

/// A rectangle of terrain cells, both ends included on each axis.
struct CellRectangle {
    int32_t minX, maxX;  ///< westmost and eastmost column
    int32_t minY, maxY;  ///< northmost and southmost row
    /// The number of cells it holds.
    int64_t count() const { return int64_t{maxX - minX + 1} * (maxY - minY + 1); }
    /// Cell `index` (0 to count() - 1) in the order of every run over several
    /// cells: row by row from north to south, each row from west to east.
    CellIndex cell(int64_t index) const {
        const int64_t width = int64_t{maxX} - minX + 1;
        return {static_cast<int32_t>(minX + index % width), static_cast<int32_t>(minY + index / width)};
    }
};

/// One row's stretch of cells: columns minX to maxX of row y.
struct CellRun {
    int32_t y, minX, maxX;
    bool operator==(const CellRun&) const = default;
};

/// The cells of a region that need not be a rectangle: runs of cells in the
/// order of CellRectangle::cell, none overlapping another. Its memory grows with
/// the runs, not with the cells.
class CellRuns {
public:
    /// Requires runs in that order, none empty and at least one.
    explicit CellRuns(std::vector<CellRun> runs);
    /// The number of cells it holds.
    int64_t count() const { return starts_.back(); }
    /// Cell `index` (0 to count() - 1), row by row from north to south, each row from west to east.
    CellIndex cell(int64_t index) const;
    /// The smallest rectangle that holds every cell.
    CellRectangle bounds() const { return bounds_; }
    /// The runs, in order.
    const std::vector<CellRun>& runs() const { return runs_; }

private:
    std::vector<CellRun> runs_;
    std::vector<int64_t> starts_;  ///< the index of each run's first cell, and the count last
    CellRectangle bounds_{};
};

/// Reads "X1-X2,Y1-Y2": columns X1 to X2 and rows Y1 to Y2, each pair in
/// either order; a single number stands for one column or one row. Blanks
/// around the numbers are allowed. False, with `reason` set to a sentence for
/// the user, when the text is not of this form or an index is outside the grid.
bool readCellRectangle(std::string_view text, CellRectangle& cells, std::string& reason);

/// A box of the globe in decimal degrees; south <= north and west <= east.
/// It never wraps across the antimeridian.
struct Area {
    double south, north, west, east;
};

/// Reads "LAT1,LON1,LAT2,LON2", two opposite corners in any order, each
/// coordinate as readCoordinate reads it. False with `reason` set otherwise.
bool readArea(std::string_view text, Area& area, std::string& reason);

/// The box of the globe that `cells` cover: the west and north edges of its
/// first column and row, the east and south edges of its last.
Area areaOf(const CellRectangle& cells);

/// The cells that `area` touches. A cell is touched when it shares inside
/// area with the box, so a box side that lies exactly on a cell edge does not
/// reach the cell beyond it. Along an axis on which the box has no extent (both
/// corners on one latitude or one longitude) it covers the cell that holds
/// that line by the rule of cellAt; a box of one point gives the cell of the point.
CellRectangle cellsOfArea(const Area& area);
