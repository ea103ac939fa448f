// The KML overlay of a run's planned grid lines.
#pragma once

#include <cstdint>
#include <string>

#include "mapsink.h"
#include "region.h"

/// Writes a KML 2.2 document (UTF-8, LF line ends) of the cells of `cells`
/// planned at `step` minutes into a sink: styles for latitude lines,
/// longitude lines and cell outlines, the schemas of their fields, then
/// three Folders, one a round over the cells in the order given: "latitude
/// lines", "longitude lines" and "cell outlines". Each line is a Placemark
/// with a LineString, named with its label ("54°30′N"), described as the
/// scenery comment with its VTP coordinate, and with the fields "x", "y",
/// "kind", "degrees", "vtp", "label" and "dms" (its degree text) as
/// ExtendedData; each outline one named "cell 400, 100", described with its
/// edges, with "x", "y" and "kind". Coordinates are WGS84
/// "longitude,latitude" of at most seven decimals: a latitude line runs at
/// its value from the west edge to the east edge, a longitude line from the
/// south edge to the north edge.
class KmlMapWriter final : public MapWriter {
public:
    /// Writes the head.
    KmlMapWriter(MapSink& sink, const CellRectangle& cells, int64_t cellCount, int32_t step);
    int passes() const override;
    void nextPass() override;
    void addCell(const CellPlan& cell) override;
    void finish() override;

private:
    MapSink& sink_;
    int folder_ = 0;     ///< the folder of the current round
    std::string piece_;  ///< the text of one cell, reused
};
