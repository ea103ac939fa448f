/*
 * Streams planned cells as one GeoJSON document into a sink. The constructor opens the feature
 * array, each addCell call gathers its cell's features in piece_ and sends them in one write, and
 * finish closes the array, so the text is complete JSON only after finish. first_ lasts across
 * cells, since the comma is put before a feature.
 */
#include "geojsonmap.h"

#include "gridlib.h"
#include "maptext.h"

namespace {

std::string position(double longitude, double latitude) {
    // Longitude comes first, as GeoJSON requires: west -179.53125 and north 89.296875 give
    // [-179.53125,89.296875].
    return "[" + formatCoordinate(longitude) + "," + formatCoordinate(latitude) + "]";
}

// Two integer properties rather than one array: every GIS format (a
// GeoPackage, a shapefile) holds a plain integer column, few hold a list.
std::string cellProperties(CellIndex cell) {
    return "\"x\":" + std::to_string(cell.x) + ",\"y\":" + std::to_string(cell.y);
}

}  // namespace

// The range, count and step stay unnamed because nothing in this head depends on them.
GeoJsonMapWriter::GeoJsonMapWriter(MapSink& sink, const CellRectangle&, int64_t, int32_t) : sink_(sink) {
    sink_.write("{\"type\":\"FeatureCollection\",\"features\":[");
}

void GeoJsonMapWriter::addCell(const CellPlan& c) {
    const GridPlan& p = c.plan;
    const std::string cell = cellProperties(c.cell);
    // "400-100" begins every id of the cell's features.
    const std::string idStart = "\"" + std::to_string(c.cell.x) + "-" + std::to_string(c.cell.y) + "-";
    // Without this the previous cell's features would be sent again.
    piece_.clear();
    // Every feature starts a line; a comma ends the one before it.
    auto feature = [&](const std::string& id, const std::string& geometry, const std::string& properties) {
        piece_ += first_ ? "\n" : ",\n";
        first_ = false;
        // idStart brings the opening quote and the closing one is added here, so `id` must come
        // bare.
        piece_ += "{\"type\":\"Feature\",\"id\":" + idStart + id + "\",\"geometry\":" + geometry + ",\"properties\":{" +
                  properties + "}}";
    };
    // RFC 7946 wants an exterior ring counterclockwise.
    feature("outline",
            "{\"type\":\"Polygon\",\"coordinates\":[[" + position(p.west, p.north) + "," + position(p.west, p.south) +
                "," + position(p.east, p.south) + "," + position(p.east, p.north) + "," + position(p.west, p.north) +
                "]]}",
            cell + ",\"kind\":\"outline\"");
    auto line = [&](LineKind kind, const GridLine& l, const std::string& from, const std::string& to) {
        const char* kindName = kind == LineKind::latitude ? "latitude" : "longitude";
        feature(std::string(kindName) + "-" + std::to_string(l.number),
                "{\"type\":\"LineString\",\"coordinates\":[" + from + "," + to + "]}",
                cell + ",\"kind\":\"" + kindName + "\",\"degrees\":" + formatCoordinate(l.value) +
                    ",\"vtp\":" + std::to_string(l.vtp) + ",\"label\":\"" + labelDegrees(kind, l.value) +
                    "\",\"dms\":\"" + getDegreeString(l.value) + "\"");
    };
    for (const GridLine& l : p.latitudes)
        line(LineKind::latitude, l, position(p.west, l.value), position(p.east, l.value));
    for (const GridLine& l : p.longitudes)
        line(LineKind::longitude, l, position(l.value, p.south), position(l.value, p.north));
    sink_.write(piece_);
}

// With no cells added, this still leaves a valid, empty array.
void GeoJsonMapWriter::finish() { sink_.write("\n]}\n"); }
