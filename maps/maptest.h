// Helpers of the tests of the map writers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gridplan.h"
#include "mapsink.h"
#include "region.h"
#include "tracesink.h"

/// How often `piece` stands in `text`, overlapping places counted.
inline std::size_t countOf(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

/// Each of `cells` planned at `step`, in the order given.
inline std::vector<CellPlan> planCells(const std::vector<CellIndex>& cells, int32_t step) {
    std::vector<CellPlan> plans;
    for (const CellIndex& cell : cells) plans.push_back({cell, planGrid(cell, step, noTrace)});
    return plans;
}

/// The smallest rectangle that holds every one of `cells` (at least one).
inline CellRectangle spanOf(const std::vector<CellPlan>& cells) {
    CellRectangle span{cells.front().cell.x, cells.front().cell.x, cells.front().cell.y, cells.front().cell.y};
    for (const CellPlan& c : cells) {
        span.minX = std::min(span.minX, c.cell.x);
        span.maxX = std::max(span.maxX, c.cell.x);
        span.minY = std::min(span.minY, c.cell.y);
        span.maxY = std::max(span.maxY, c.cell.y);
    }
    return span;
}

/// The whole document that a `Writer` makes of `cells`, in the order given in
/// each of its rounds, over the rectangle they span.
template <typename Writer>
std::string renderMap(const std::vector<CellPlan>& cells, int32_t step) {
    StringMapSink sink;
    Writer writer(sink, spanOf(cells), static_cast<int64_t>(cells.size()), step);
    for (int pass = 0; pass < writer.passes(); ++pass) {
        if (pass > 0) writer.nextPass();
        for (const CellPlan& cell : cells) writer.addCell(cell);
    }
    writer.finish();
    return sink.bytes();
}

/// The document a `Writer` makes of `cells`, with what it printed meanwhile
/// in `printed`: the writers take no traces and print nothing.
template <typename Writer>
std::string renderMapPrinting(const std::vector<CellPlan>& cells, int32_t step, std::string& printed) {
    testing::internal::CaptureStdout();
    std::string document = renderMap<Writer>(cells, step);
    printed = testing::internal::GetCapturedStdout();
    return document;
}
