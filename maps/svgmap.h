// The SVG picture of a run's planned grid lines.
#pragma once

#include <cstdint>
#include <string>

#include "mapsink.h"
#include "region.h"

/// Writes an SVG 1.1 document (UTF-8, LF line ends) of the cells of `cells`
/// planned at `step` minutes into a sink: a title with the cell range, the
/// step and the outer edges, then one panel per cell, placed by its column
/// and row (west to east, north to south). Each panel draws the cell in its
/// VTP frame, 4080 to 12240 on both axes, north up and west left: the outline
/// with the cell's index, every latitude line at y = its VTP coordinate and
/// every longitude line at x = its VTP coordinate, each labelled with its
/// degree text. The picture's size comes from `cells`, so the head is written
/// before any cell. Neither its width nor its height exceeds 16,384 pixels:
/// a larger picture is scaled down uniformly (its viewBox, and so every
/// coordinate inside, stays as it is), and its lines and cell frames are
/// drawn thicker by the same factor, so that they keep their width in pixels.
class SvgMapWriter final : public MapWriter {
public:
    /// Writes the head. Every cell given later must lie within `cells`.
    SvgMapWriter(MapSink& sink, const CellRectangle& cells, int64_t cellCount, int32_t step);
    void addCell(const CellPlan& cell) override;
    void finish() override;

private:
    MapSink& sink_;
    CellRectangle cells_;
    std::string piece_;  ///< the text of one cell, reused
};
