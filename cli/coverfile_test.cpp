/*
 * Checks how GeoJSON and KML texts are turned into polygons and which message a refused text
 * gives. The shape tests put tables of texts through expectShapes, which compares the polygons as
 * one string, the error and the count of geometries left out. Refused texts are compared with
 * their whole message, so a changed word or a shifted column fails a row. The last test reads from
 * a fake disk and checks the message with the file's path in front.
 */
#include "coverfile.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "fakefiles.h"

namespace {

/// The rings of every polygon read, as "lon lat;lon lat|..." per polygon, for exact comparisons.
std::string shapeOf(const CoverText& read) {
    // Separators go before an item, from the second one on, so none trails at the end.
    // std::to_string writes six decimals: 0.125 becomes 0.125000, and the expected strings must be
    // spelled that way.
    std::string shape;
    for (const GeoPolygon& polygon : read.polygons) {
        if (!shape.empty()) shape += " / ";
        for (std::size_t r = 0; r < polygon.rings.size(); ++r) {
            if (r > 0) shape += " | ";
            for (std::size_t i = 0; i < polygon.rings[r].size(); ++i) {
                if (i > 0) shape += ";";
                shape += std::to_string(polygon.rings[r][i].longitude) + " " +
                         std::to_string(polygon.rings[r][i].latitude);
            }
        }
    }
    return shape;
}

/// A text read without an error, the shapes it gives and the geometries it leaves out.
struct ShapeCase {
    const char* name;
    std::string text;
    std::string shape;
    std::size_t leftOut;
};

void expectShapes(std::span<const ShapeCase> cases) {
    for (const ShapeCase& c : cases) {
        const CoverText read = readCoverText(c.text);
        // The error is compared first: when a text is refused by mistake, its message explains the
        // empty shape that fails next.
        EXPECT_EQ(read.error, "") << c.name;
        EXPECT_EQ(shapeOf(read), c.shape) << c.name;
        EXPECT_EQ(read.leftOut, c.leftOut) << c.name;
    }
}

// A square of one degree whose ring repeats its first position, so four corners make five
// positions. The string after it is the same ring as shapeOf writes it, and the two must be
// changed together.
const char* const squareCoordinates = "[[[7,54],[8,54],[8,55],[7,55],[7,54]]]";
const std::string square =
    "7.000000 54.000000;8.000000 54.000000;8.000000 55.000000;7.000000 55.000000;7.000000 54.000000";

TEST(ReadCoverText, GeoJsonShapes) {
    const std::string polygon = std::string(R"({"type":"Polygon","coordinates":)") + squareCoordinates + "}";
    // The count of geometries left out covers the whole text: the collection holds a point, a null
    // geometry and a polygon, which makes 1, as the null one does not count. In the multipolygon
    // the third number of each position, 5, must not reach the shape; its hole follows " | " and
    // the square, a second polygon, follows " / ".
    const ShapeCase cases[] = {
        {"a bare polygon", polygon, square, 0},
        {"a feature", R"({"type":"Feature","properties":null,"geometry":)" + polygon + "}", square, 0},
        {"a collection with a point and a null geometry",
         R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"Point","coordinates":[1,2]}},)"
         R"({"type":"Feature","geometry":null},{"type":"Feature","geometry":)" +
             polygon + "}]}",
         square, 1},
        {"a multipolygon with a hole, altitudes ignored",
         R"({"type":"MultiPolygon","coordinates":[[[[0,0,5],[1,0,5],[1,1,5],[0,0,5]],[[0.25,0.125],[0.5,0.125],[0.5,0.25],[0.25,0.125]]],)" +
             std::string(squareCoordinates) + "]}",
         "0.000000 0.000000;1.000000 0.000000;1.000000 1.000000;0.000000 0.000000 | "
         "0.250000 0.125000;0.500000 0.125000;0.500000 0.250000;0.250000 0.125000 / " +
             square,
         0},
        {"a geometry collection inside a feature",
         R"({"type":"Feature","geometry":{"type":"GeometryCollection","geometries":[{"type":"LineString","coordinates":[[1,2],[3,4]]},)" +
             polygon + "]}}",
         square, 1},
    };
    expectShapes(cases);
}

TEST(ReadCoverText, KmlShapes) {
    // Blanks, a line feed, a tab and a CR LF part the positions, and some positions carry an
    // altitude while others do not. It must still give the same square as the GeoJSON text.
    const std::string polygon =
        "<Polygon><outerBoundaryIs><LinearRing><coordinates>\n  7,54,0 8,54,0\n\t8,55 7,55,0\r\n 7,54\n"
        "</coordinates></LinearRing></outerBoundaryIs></Polygon>";
    // The last row has its inner boundary before the outer one, yet the outer ring is expected
    // first: the order of the rings comes from the element around them, not from their place in
    // the text. The pin and the LineString are the 1 geometry left out of their rows.
    const ShapeCase cases[] = {
        {"KML 2.2 in a document and folder",
         R"(<?xml version="1.0" encoding="UTF-8"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document><Folder><Placemark><name>a</name>)" +
             polygon + "</Placemark></Folder></Document></kml>",
         square, 0},
        {"no namespace, a pin beside it",
         "<kml><Placemark><Point><coordinates>1,2</coordinates></Point></Placemark><Placemark>" + polygon +
             "</Placemark></kml>",
         square, 1},
        {"a prefixed namespace, a multigeometry with a hole first",
         R"(<k:kml xmlns:k="http://www.opengis.net/kml/2.2"><k:Placemark><k:MultiGeometry><k:Polygon>)"
         "<k:innerBoundaryIs><k:LinearRing><k:coordinates>0.25,0.125 0.5,0.125 0.5,0.25 "
         "0.25,0.125</k:coordinates></k:LinearRing></k:innerBoundaryIs>"
         "<k:outerBoundaryIs><k:LinearRing><k:coordinates>0,0 1,0 1,1 "
         "0,0</k:coordinates></k:LinearRing></k:outerBoundaryIs>"
         "</k:Polygon><k:LineString><k:coordinates>1,2 "
         "3,4</k:coordinates></k:LineString></k:MultiGeometry></k:Placemark></k:kml>",
         "0.000000 0.000000;1.000000 0.000000;1.000000 1.000000;0.000000 0.000000 | "
         "0.250000 0.125000;0.500000 0.125000;0.500000 0.250000;0.250000 0.125000",
         1},
    };
    expectShapes(cases);
}

TEST(ReadCoverText, RefusedTexts) {
    // Puts the rings into the second feature, behind a valid point, so the messages must count
    // features from 1 and say feature 2. Several rings may be given, parted by commas.
    const auto ring = [](const char* coordinates) {
        return std::string(R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":)") +
               R"({"type":"Point","coordinates":[0,0]}},{"type":"Feature","geometry":{"type":"Polygon","coordinates":[)" +
               coordinates + "]}}]}";
    };
    const auto kml = [](const char* coordinates) {
        return std::string("<kml>\n<Placemark/>\n<Placemark><Polygon><outerBoundaryIs><LinearRing>\n<coordinates>") +
               coordinates + "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark></kml>";
    };
    // The two texts with a zero byte pass their lengths, 8 and 6, because a std::string built from
    // a bare literal would end before that byte.
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "neither GeoJSON nor KML"},
        {"Gridcell 400, 100\n", "neither GeoJSON nor KML"},
        {std::string("{\"type\"\0", 8), "neither GeoJSON nor KML: it holds binary data"},
        {std::string("PK\x03\x04\x14\0", 6),
         "a KMZ file (zipped KML) cannot be read: save the area as KML (in Google Earth: Save Place As, type Kml)"},
        {"{\n  \"type\": \"Polygon\",\n  \"coordinates\": [[[0,0],[1,0]] x\n}",
         "line 3, column 33: not valid JSON (syntax error while parsing array - invalid literal; last read: '0]] x'; "
         "expected ']')"},
        {R"({"type":"Polygon","coordinates":[[[1e400,0]]]})", "not valid JSON (number overflow parsing '1e400')"},
        {R"({"type":"Point","coordinates":[1,2]})", "no polygon: only polygons cover cells"},
        {R"({"type":"FeatureCollection","features":[]})", "no polygon: only polygons cover cells"},
        {R"({"type":"Circle"})", "the type Circle is not a GeoJSON geometry"},
        {R"({"coordinates":[]})", "\"type\" is missing"},
        {R"([1,2])", "a GeoJSON text must be an object"},
        {ring("[[0,0],[1,0],[0,0]]"),
         "feature 2, ring 1: a ring needs at least 4 positions, the last the same as the first; it has 3"},
        {ring("[[0,0],[1,0],[1,1],[0,1]]"),
         "feature 2, ring 1: the ring is not closed: its last position is not its first"},
        {ring("[[0,0],[1,0],[1,1],[0,0]],[[0,0],[181.5,0],[1,1],[0,0]]"),
         "feature 2, ring 2, position 2: longitude 181.5 is out of range -180 to 180"},
        {ring("[[0,0],[1,-90.5],[1,1],[0,0]]"),
         "feature 2, ring 1, position 2: latitude -90.5 is out of range -90 to 90"},
        {ring("[[0,0],[1,\"0\"],[1,1],[0,0]]"), "feature 2, ring 1, position 2: the latitude is not a number"},
        {ring("[[0,0],[1],[1,1],[0,0]]"),
         "feature 2, ring 1, position 2: a position must be an array of a longitude and a latitude"},
        {"<kml><Placemark>", "line 1, column 17: not well-formed XML (unexpected end of data)"},
        {"<svg></svg>", "an XML file must be KML, with <kml> around it"},
        {"<kml><Placemark><Point><coordinates>1,2</coordinates></Point></Placemark></kml>",
         "no polygon: only polygons cover cells"},
        {kml("0,0 1,0\n  1,x 0,0"), "Placemark 2, line 5, column 3: the latitude \"x\" is not a number"},
        {kml("0,0 1,0 1,95 0,0"), "Placemark 2, line 4, column 22: latitude 95 is out of range -90 to 90"},
        {kml("0,0 1,0 1 0,0"), "Placemark 2, line 4, column 22: \"1\" is not a position lon,lat or lon,lat,alt"},
        {kml("0,0 1,0 1,1"),
         "Placemark 2, line 4, column 2: a ring needs at least 4 positions, the last the same as the first; it has 3"},
        {"<kml><Polygon><innerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0</coordinates></LinearRing>"
         "</innerBoundaryIs></Polygon></kml>",
         "line 1, column 7: the Polygon has no outerBoundaryIs"},
    };
    for (const auto& c : cases) {
        const CoverText read = readCoverText(c.text);
        EXPECT_EQ(read.error, c.error) << c.text;
        // An error leaves no polygon behind, even when a good ring comes before the bad one, as in
        // the row with longitude 181.5.
        EXPECT_TRUE(read.polygons.empty()) << c.text;
    }
}

// A message does not mean failure: a.geojson is read and its message tells of the point left out.
// An error of the text reader comes out with a capital first letter, its path in front and a line
// end.
TEST(ReadCoverFile, MessagesNameTheFile) {
    platform::FakeFileSystem disk;
    disk.addFile("a.geojson",
                 std::string(R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]},)"
                             R"({"type":"Polygon","coordinates":)") +
                     squareCoordinates + "}]}");
    // The size limit is inclusive. One byte more is refused for its size, while a file of exactly
    // the limit is read and then refused because blanks are neither format.
    disk.addFile("big.kml", std::string(maxCoverFileBytes + 1, ' '));
    disk.addFile("limit.kml", std::string(maxCoverFileBytes, ' '));
    const struct {
        const char* path;
        bool read;
        const char* printed;
    } cases[] = {
        {"a.geojson", true, "--cover a.geojson : 1 point or line left out: only polygons cover cells\n"},
        {"missing.kml", false, "--cover missing.kml : The file cannot be read\n"},
        {"big.kml", false, "--cover big.kml : The file is larger than 64 MiB, the most an area file may hold\n"},
        {"limit.kml", false, "--cover limit.kml : Neither GeoJSON nor KML\n"},
    };
    for (const auto& c : cases) {
        std::vector<GeoPolygon> polygons;
        std::string message;
        const bool read = readCoverFile(disk, c.path, polygons, message);
        EXPECT_EQ(message, c.printed) << c.path;
        EXPECT_EQ(read, c.read) << c.path;
        EXPECT_EQ(polygons.size(), c.read ? 1u : 0u) << c.path;
    }
}

}  // namespace
