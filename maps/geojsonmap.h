// The GeoJSON feature collection of a run's planned grid lines, for GIS tools.
#pragma once

#include <cstdint>
#include <string>

#include "mapsink.h"
#include "region.h"

/// Writes an RFC 7946 FeatureCollection (UTF-8, LF line ends, one feature to
/// a line) of the cells of `cells` planned at `step` minutes into a sink. Per
/// cell, in the order given: a Polygon of its outline (one ring,
/// counterclockwise from the north-west corner and closed there) with the
/// integer properties "x" and "y" (the cell's column and row); then one
/// LineString per planned latitude line, south to north, from the west edge
/// to the east edge; then one per longitude line, west to east, from the
/// south edge to the north edge. A line's properties are "x", "y", "kind"
/// ("latitude" or "longitude"), "degrees" (its value in decimal degrees),
/// "label" (its degree text) and "vtp" (its VTP coordinate). Positions are [longitude, latitude] in WGS84
/// decimal degrees with ten decimals, as in the KML overlay; GeoJSON joins
/// them by straight lines in longitude and latitude, so two points draw a
/// parallel exactly.
class GeoJsonMapWriter final : public MapWriter {
public:
    /// Writes the head.
    GeoJsonMapWriter(MapSink& sink, const CellRectangle& cells, int32_t step);
    void addCell(const CellPlan& cell) override;
    void finish() override;

private:
    MapSink& sink_;
    bool first_ = true;  ///< no feature written yet
    std::string piece_;  ///< the text of one cell, reused
};
