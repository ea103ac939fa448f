#include "kmlmap.h"

#include "gridlib.h"
#include "maptext.h"

namespace {

// A line along a parallel is sent as this many pieces: viewers that join
// points along great circles (Google Earth does) then stay within about a
// decimetre of the parallel. The pieces of a cell width fall on exact doubles.
constexpr int parallelPieces = 16;

std::string point(double longitude, double latitude) {
    return formatCoordinate(longitude) + "," + formatCoordinate(latitude);
}

// Points along the parallel `latitude` from `from` to `to`, both included.
std::string parallel(double latitude, double from, double to) {
    const double piece = (to - from) / parallelPieces;
    std::string points = point(from, latitude);
    for (int i = 1; i < parallelPieces; ++i) points += " " + point(from + i * piece, latitude);
    return points + " " + point(to, latitude);
}

void appendPlacemark(std::string& out, const std::string& name, const std::string& description, const char* style,
                     const std::string& coordinates) {
    out += "<Placemark><name>" + escapeXml(name) + "</name>";
    if (!description.empty()) out += "<description>" + escapeXml(description) + "</description>";
    out += "<styleUrl>#";
    out += style;
    out += "</styleUrl><LineString><tessellate>1</tessellate><coordinates>" + coordinates +
           "</coordinates></LineString></Placemark>\n";
}

void appendCell(std::string& out, const CellPlan& c) {
    const GridPlan& p = c.plan;
    const std::string name = "cell " + std::to_string(c.cell.x) + ", " + std::to_string(c.cell.y);
    out += "<Folder id=\"cell_" + std::to_string(c.cell.x) + "_" + std::to_string(c.cell.y) + "\">\n";
    out += "<name>" + escapeXml(name) + "</name>\n";
    out += "<description>" + escapeXml(describeEdges(p.north, p.south, p.west, p.east)) + "</description>\n";
    // The outline, clockwise from the north-west corner and closed there.
    appendPlacemark(out, name, "", "outline",
                    parallel(p.north, p.west, p.east) + " " + parallel(p.south, p.east, p.west) + " " +
                        point(p.west, p.north));
    for (const GridLine& line : p.latitudes) {
        const std::string text = getDegreeString(line.value);
        appendPlacemark(out, text, labelGridLine(LineKind::latitude, line, text, LabelDetail::vtp), "latitude",
                        parallel(line.value, p.west, p.east));
    }
    for (const GridLine& line : p.longitudes) {
        const std::string text = getDegreeString(line.value);
        appendPlacemark(out, text, labelGridLine(LineKind::longitude, line, text, LabelDetail::vtp), "longitude",
                        point(line.value, p.south) + " " + point(line.value, p.north));
    }
    out += "</Folder>\n";
}

// KML colours are aabbggrr: sky blue, orange and yellow, which stand out on
// imagery and stay apart for colour-blind readers.
void appendStyle(std::string& out, const char* id, const char* colour, const char* width) {
    out += "<Style id=\"";
    out += id;
    out += "\"><LineStyle><color>";
    out += colour;
    out += "</color><width>";
    out += width;
    out += "</width></LineStyle></Style>\n";
}

}  // namespace

KmlMapWriter::KmlMapWriter(MapSink& sink, const CellRectangle& cells, int32_t step) : sink_(sink) {
    const Area area = areaOf(cells);
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n";
    out += "<Document>\n";
    out += "<name>" + escapeXml("latmesh grid lines: " + describeCellRange(cells)) + "</name>\n";
    out += "<description>" +
           escapeXml(describeStep(step) + "; " + describeEdges(area.north, area.south, area.west, area.east)) +
           "</description>\n";
    appendStyle(out, "latitude", "ffe9b456", "2");
    appendStyle(out, "longitude", "ff009fe6", "2");
    appendStyle(out, "outline", "ff42e4f0", "3");
    sink_.write(out);
}

void KmlMapWriter::addCell(const CellPlan& cell) {
    piece_.clear();
    appendCell(piece_, cell);
    sink_.write(piece_);
}

void KmlMapWriter::finish() { sink_.write("</Document>\n</kml>\n"); }
