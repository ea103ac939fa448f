#include "kmlmap.h"

#include <initializer_list>
#include <iterator>
#include <utility>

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

// A placemark with a LineString through `coordinates` and its `fields`
// (each a name and its text) as ExtendedData of the schema `schema`.
void appendPlacemark(std::string& out, const std::string& name, const std::string& description, const char* style,
                     const char* schema, std::initializer_list<std::pair<const char*, std::string>> fields,
                     const std::string& coordinates) {
    out += "<Placemark><name>" + escapeXml(name) + "</name>";
    out += "<description>" + escapeXml(description) + "</description>";
    out += "<styleUrl>#";
    out += style;
    out += "</styleUrl><ExtendedData><SchemaData schemaUrl=\"#";
    out += schema;
    out += "\">";
    for (const auto& [field, text] : fields) {
        out += "<SimpleData name=\"";
        out += field;
        out += "\">" + escapeXml(text) + "</SimpleData>";
    }
    out += "</SchemaData></ExtendedData><LineString><tessellate>1</tessellate><coordinates>" + coordinates +
           "</coordinates></LineString></Placemark>\n";
}

void appendOutline(std::string& out, const CellPlan& c) {
    const GridPlan& p = c.plan;
    // The outline, clockwise from the north-west corner and closed there.
    appendPlacemark(
        out, "cell " + std::to_string(c.cell.x) + ", " + std::to_string(c.cell.y),
        describeEdges(p.north, p.south, p.west, p.east), "outline", "outline",
        {{"x", std::to_string(c.cell.x)}, {"y", std::to_string(c.cell.y)}, {"kind", "outline"}},
        parallel(p.north, p.west, p.east) + " " + parallel(p.south, p.east, p.west) + " " + point(p.west, p.north));
}

void appendLine(std::string& out, const CellPlan& c, LineKind kind, const GridLine& line) {
    const GridPlan& p = c.plan;
    const std::string text = getDegreeString(line.value);
    const std::string label = labelDegrees(kind, line.value);
    const char* kindName = kind == LineKind::latitude ? "latitude" : "longitude";
    appendPlacemark(out, label, labelGridLine(kind, line, text, LabelDetail::vtp), kindName, "line",
                    {{"x", std::to_string(c.cell.x)},
                     {"y", std::to_string(c.cell.y)},
                     {"kind", kindName},
                     {"degrees", formatCoordinate(line.value)},
                     {"vtp", std::to_string(line.vtp)},
                     {"label", label},
                     {"dms", text}},
                    kind == LineKind::latitude ? parallel(line.value, p.west, p.east)
                                               : point(line.value, p.south) + " " + point(line.value, p.north));
}

// The folders in the order of the rounds over the cells: each a layer of
// its own in a GIS, whatever the number of cells.
constexpr const char* folderNames[] = {"latitude lines", "longitude lines", "cell outlines"};
constexpr int folderCount = static_cast<int>(std::size(folderNames));

void appendFolderStart(std::string& out, int folder) {
    out += "<Folder><name>";
    out += folderNames[folder];
    out += "</name>\n";
}

// A schema's fields with their KML types.
void appendSchema(std::string& out, const char* id, std::initializer_list<std::pair<const char*, const char*>> fields) {
    out += "<Schema name=\"";
    out += id;
    out += "\" id=\"";
    out += id;
    out += "\">";
    for (const auto& [field, type] : fields) {
        out += "<SimpleField name=\"";
        out += field;
        out += "\" type=\"";
        out += type;
        out += "\"/>";
    }
    out += "</Schema>\n";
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

KmlMapWriter::KmlMapWriter(MapSink& sink, const CellRectangle& cells, int64_t cellCount, int32_t step) : sink_(sink) {
    const Area area = areaOf(cells);
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n";
    out += "<Document>\n";
    out += "<name>" + escapeXml("latmesh grid lines: " + describeCellRange(cells, cellCount)) + "</name>\n";
    out += "<description>" +
           escapeXml(describeStep(step) + "; " + describeEdges(area.north, area.south, area.west, area.east)) +
           "</description>\n";
    appendStyle(out, "latitude", "ffe9b456", "2");
    appendStyle(out, "longitude", "ff009fe6", "2");
    appendStyle(out, "outline", "ff42e4f0", "3");
    appendSchema(out, "line",
                 {{"x", "int"},
                  {"y", "int"},
                  {"kind", "string"},
                  {"degrees", "double"},
                  {"vtp", "int"},
                  {"label", "string"},
                  {"dms", "string"}});
    appendSchema(out, "outline", {{"x", "int"}, {"y", "int"}, {"kind", "string"}});
    appendFolderStart(out, 0);
    sink_.write(out);
}

int KmlMapWriter::passes() const { return folderCount; }

void KmlMapWriter::nextPass() {
    ++folder_;
    std::string out = "</Folder>\n";
    appendFolderStart(out, folder_);
    sink_.write(out);
}

void KmlMapWriter::addCell(const CellPlan& cell) {
    piece_.clear();
    if (folder_ == 0) {
        for (const GridLine& line : cell.plan.latitudes) appendLine(piece_, cell, LineKind::latitude, line);
    } else if (folder_ == 1) {
        for (const GridLine& line : cell.plan.longitudes) appendLine(piece_, cell, LineKind::longitude, line);
    } else {
        appendOutline(piece_, cell);
    }
    sink_.write(piece_);
}

void KmlMapWriter::finish() { sink_.write("</Folder>\n</Document>\n</kml>\n"); }
