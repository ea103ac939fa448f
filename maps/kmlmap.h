// The KML overlay of a run's planned grid lines.
#pragma once

#include <cstdint>
#include <string>

#include "mapsink.h"
#include "region.h"

/// Writes a KML 2.2 document (UTF-8, LF line ends) of the cells of `cells`
/// planned at `step` minutes into a sink: styles for latitude lines,
/// longitude lines and cell outlines, then one Folder per cell, in the order
/// given, holding the cell's outline and one Placemark with a LineString per
/// planned line, named with its degree text. Coordinates are WGS84
/// "longitude,latitude" with ten decimals: a latitude line runs at its value
/// from the west edge to the east edge, a longitude line from the south edge
/// to the north edge.
class KmlMapWriter final : public MapWriter {
public:
    /// Writes the head.
    KmlMapWriter(MapSink& sink, const CellRectangle& cells, int32_t step);
    void addCell(const CellPlan& cell) override;
    void finish() override;

private:
    MapSink& sink_;
    std::string piece_;  ///< the text of one cell, reused
};
