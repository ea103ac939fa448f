#include "maptext.h"

#include <algorithm>

#include "assertion.h"
#include "gridlib.h"

std::string escapeXml(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

CellRange getCellRange(const std::vector<CellPlan>& cells) {
    LATMESH_ASSERT_TEXT(!cells.empty(), "!cells.empty()", "latmesh");
    const CellPlan& first = cells.front();
    CellRange range{first.cell.x, first.cell.x, first.cell.y, first.cell.y,
                    first.plan.west, first.plan.east, first.plan.north, first.plan.south, cells.size()};
    for (const CellPlan& c : cells) {
        range.minX = std::min(range.minX, c.cell.x);
        range.maxX = std::max(range.maxX, c.cell.x);
        range.minY = std::min(range.minY, c.cell.y);
        range.maxY = std::max(range.maxY, c.cell.y);
        range.west = std::min(range.west, c.plan.west);
        range.east = std::max(range.east, c.plan.east);
        range.north = std::max(range.north, c.plan.north);
        range.south = std::min(range.south, c.plan.south);
    }
    return range;
}

namespace {

std::string span(int32_t low, int32_t high) {
    return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

}  // namespace

std::string describeCellRange(const CellRange& range) {
    if (range.count == 1) return "cell " + std::to_string(range.minX) + ", " + std::to_string(range.minY);
    return "cells " + span(range.minX, range.maxX) + ", " + span(range.minY, range.maxY) + " (" +
           std::to_string(range.count) + " cells)";
}

std::string describeStep(int32_t step) {
    return "step 0:" + std::to_string(step) + " (every " + std::to_string(step) +
           (step == 1 ? " minute)" : " minutes)");
}

std::string describeEdges(double north, double south, double west, double east) {
    // getDegreeString gives the same text as getLatString and getLongString
    // without their traces, so the console shows the same with or without a map.
    return "north " + getDegreeString(north) + ", south " + getDegreeString(south) + ", west " +
           getDegreeString(west) + ", east " + getDegreeString(east);
}
