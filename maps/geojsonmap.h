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
/// properties "x" and "y" (the cell's column and row, integers) and "kind"
/// ("outline"); then one LineString per planned latitude line, south to
/// north, from the west edge to the east edge; then one per longitude line,
/// west to east, from the south edge to the north edge. A line's properties
/// are "x", "y", "kind" ("latitude" or "longitude"), "degrees" (its value in
/// decimal degrees), "vtp" (its VTP coordinate), "label" (as "54°30′N") and
/// "dms" (its degree text). Each feature has a unique "id": "400-100-outline",
/// "400-100-latitude-3" (the line's number within its kind, as in the
/// scenery comment). Positions are [longitude, latitude] in WGS84 decimal
/// degrees of at most seven decimals, as in the KML overlay; GeoJSON joins
/// them by straight lines in longitude and latitude, so two points draw a
/// parallel exactly.
class GeoJsonMapWriter final : public MapWriter {
public:
    /// Writes the head.
    GeoJsonMapWriter(MapSink& sink, const CellRectangle& cells, int64_t cellCount, int32_t step);
    void addCell(const CellPlan& cell) override;
    void finish() override;

private:
    MapSink& sink_;
    bool first_ = true;  ///< no feature written yet
    std::string piece_;  ///< the text of one cell, reused
};
