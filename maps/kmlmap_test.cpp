// The KML overlay: one folder per kind of line, each line a LineString from
// edge to edge of its cell with its fields as ExtendedData, coordinates
// rounded to seven decimals.
#include "kmlmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maptest.h"

namespace {

// The tests render whole KML documents in memory and compare them with literal XML, so one changed
// byte in a tag, field or coordinate fails them. Each test plans its cells at 5 minutes and passes
// the same step to the writer, which takes it separately for the document's head. renderMap()
// spans the cells, runs the writer's rounds and returns what the string sink collected. The
// expected numbers follow from a cell of 0.46875 degree of longitude by 0.3515625 of latitude.
constexpr auto renderKmlMap = &renderMap<KmlMapWriter>;

/// The ExtendedData of a line of cell 1, 2.
std::string lineFields(const char* kind, const char* degrees, int vtp, const char* label, const char* text) {
    // The x and y are fixed in the text, so this serves no other cell. The numbers in degrees come
    // in as finished text, which keeps the expectation free of the formatting under test.
    return std::string("<ExtendedData><SchemaData schemaUrl=\"#line\"><SimpleData name=\"x\">1</SimpleData>"
                       "<SimpleData name=\"y\">2</SimpleData><SimpleData name=\"kind\">") +
           kind + "</SimpleData><SimpleData name=\"degrees\">" + degrees + "</SimpleData><SimpleData name=\"vtp\">" +
           std::to_string(vtp) + "</SimpleData><SimpleData name=\"label\">" + label +
           "</SimpleData><SimpleData name=\"dms\">" + text + "</SimpleData></SchemaData></ExtendedData>";
}

// Cell 1, 2: west -179.53125, east -179.0625, north 89.296875, south 88.9453125.
TEST(RenderKmlMap, LongitudeLinesRunFromTheSouthEdgeToTheNorthEdge) {
    const std::string kml = renderKmlMap(planCells({{1, 2}}, 5), 5);
    const struct {
        // Counted from 1 at the west edge: the six lines run from -179:30 to -179:5 in steps of 5
        // minutes.
        int number;
        const char* degrees;
        // The 8160 units between the edges 4080 and 12240, cut to a whole number: -179.4166667
        // lies 0.1145833 degree east of the west edge, which is 1994.67 units, and 4080 + 1994.67
        // gives 6074, not 6075.
        int vtp;
        // The label pads minutes to two digits where the degree text does not: "05′" against
        // ":5:".
        const char* label;
        const char* text;
    } expected[] = {
        {1, "-179.5", 4624, "179°30′W", "-179:30:0.0000"},
        {2, "-179.4166667", 6074, "179°25′W", "-179:25:0.0000"},
        {6, "-179.0833333", 11877, "179°05′W", "-179:5:0.0000"},
    };
    // The value's text stands both in the "degrees" field and in the two coordinates, so the field
    // and the drawn line cannot drift apart unnoticed.
    for (const auto& e : expected) {
        const std::string placemark =
            std::string("<Placemark><name>") + e.label + "</name><description>" + std::to_string(e.number) +
            ") Longitude : " + e.text + " - VTP : " + std::to_string(e.vtp) +
            "</description><styleUrl>#longitude</styleUrl>" +
            lineFields("longitude", e.degrees, e.vtp, e.label, e.text) +
            "<LineString><tessellate>1</tessellate><coordinates>" + e.degrees + ",88.9453125 " + e.degrees +
            ",89.296875</coordinates></LineString></Placemark>\n";
        // Counting instead of finding also catches a line written twice, for instance once in each
        // round.
        EXPECT_EQ(countOf(kml, placemark), 1u) << placemark;
    }
    // The totals cover the lines not listed above: longitudes -179:30 to -179:5 make six,
    // latitudes 89:0 to 89:15 make four.
    EXPECT_EQ(countOf(kml, "<styleUrl>#longitude</styleUrl>"), 6u);
    EXPECT_EQ(countOf(kml, "<styleUrl>#latitude</styleUrl>"), 4u);
    EXPECT_EQ(countOf(kml, "<styleUrl>#outline</styleUrl>"), 1u);
}

TEST(RenderKmlMap, LatitudeLinesFollowTheirParallelFromTheWestEdgeToTheEastEdge) {
    const std::string kml = renderKmlMap(planCells({{1, 2}}, 5), 5);
    std::string coordinates;
    // Sixteen pieces need seventeen points, both edges included. The third, -179.47265625, is an
    // exact half at the eighth decimal and becomes -179.4726563.
    for (int i = 0; i <= 16; ++i) {
        // Sixteen pieces of 0.029296875 degree, exact in binary, rounded
        // half away from zero to seven decimals.
        const char* longitudes[] = {"-179.53125",   "-179.5019531", "-179.4726563", "-179.4433594", "-179.4140625",
                                    "-179.3847656", "-179.3554688", "-179.3261719", "-179.296875",  "-179.2675781",
                                    "-179.2382813", "-179.2089844", "-179.1796875", "-179.1503906", "-179.1210938",
                                    "-179.0917969", "-179.0625"};
        coordinates += std::string(i == 0 ? "" : " ") + longitudes[i] + ",89.0833333";
    }
    // 89°05′ is number 2 because latitudes count from the south, after 89°00′, while the VTP
    // coordinate grows from the north edge: 0.2135417 of 0.3515625 degree is 4956.44 units, and
    // 4080 + 4956.44 gives 9036.
    EXPECT_NE(kml.find("<Placemark><name>89°05′N</name><description>2) Latitude : 89:5:0.0000 - VTP : 9036"
                       "</description><styleUrl>#latitude</styleUrl>" +
                       lineFields("latitude", "89.0833333", 9036, "89°05′N", "89:5:0.0000") +
                       "<LineString><tessellate>1</tessellate><coordinates>" + coordinates +
                       "</coordinates></LineString></Placemark>\n"),
              std::string::npos);
}

TEST(RenderKmlMap, IsOneKml22DocumentWithAFolderPerKind) {
    // The eastern cell comes first on purpose: the head must still name 400-401, while the folders
    // must keep 401 before 400.
    const std::string kml = renderKmlMap(planCells({{401, 100}, {400, 100}}, 5), 5);
    // rfind() from position 0 can match only at the very start, so nothing may precede the XML
    // declaration.
    EXPECT_EQ(kml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
                        "<Document>\n<name>latmesh grid lines: cells 400-401, 100 (2 cells)</name>\n"
                        "<description>step 0:5 (every 5 minutes); north 54:50:37.5000, south 54:29:31.8750, "
                        "west 7:30:0.0000, east 8:26:15.0000</description>\n",
                        0),
              0u);
    // The types of the fields, for GIS programs that read them as columns.
    EXPECT_NE(kml.find("</Style>\n<Schema name=\"line\" id=\"line\"><SimpleField name=\"x\" type=\"int\"/>"
                       "<SimpleField name=\"y\" type=\"int\"/><SimpleField name=\"kind\" type=\"string\"/>"
                       "<SimpleField name=\"degrees\" type=\"double\"/><SimpleField name=\"vtp\" type=\"int\"/>"
                       "<SimpleField name=\"label\" type=\"string\"/><SimpleField name=\"dms\" type=\"string\"/>"
                       "</Schema>\n<Schema name=\"outline\" id=\"outline\"><SimpleField name=\"x\" type=\"int\"/>"
                       "<SimpleField name=\"y\" type=\"int\"/><SimpleField name=\"kind\" type=\"string\"/>"
                       "</Schema>\n<Folder><name>latitude lines</name>\n<Placemark>"),
              std::string::npos);
    // The three closing lines are 10, 12 and 7 bytes with their line ends, 29 together; a change
    // of this text needs a new count.
    EXPECT_EQ(kml.substr(kml.size() - 29), "</Folder>\n</Document>\n</kml>\n");
    EXPECT_EQ(kml.find('\r'), std::string::npos);
    // Three folders, whatever the number of cells, in this order; in each
    // the cells in the order of the run.
    const std::size_t latitudes = kml.find("<Folder><name>latitude lines</name>\n");
    // The searched text begins with the closing tag of the folder before, which proves that
    // folders follow each other without nesting. The position found is therefore that of the
    // closing tag, where the previous folder's slice ends.
    const std::size_t longitudes = kml.find("</Folder>\n<Folder><name>longitude lines</name>\n");
    const std::size_t outlines = kml.find("</Folder>\n<Folder><name>cell outlines</name>\n");
    // These stop the test on a missing folder, because substr() below would throw for a start of
    // npos.
    ASSERT_NE(latitudes, std::string::npos);
    ASSERT_NE(longitudes, std::string::npos);
    ASSERT_NE(outlines, std::string::npos);
    EXPECT_EQ(countOf(kml, "<Folder>"), 3u);
    EXPECT_EQ(countOf(kml, "</Folder>"), 3u);
    const struct {
        std::size_t from, to;
        const char* kind;
        // Cell 400 runs from 7.5 to 7.96875 degrees, and its line at 7°30′ on the west edge itself
        // counts, which makes six longitudes.
        std::size_t perCell;
    } folders[] = {{latitudes, longitudes, "latitude", 5},
                   {longitudes, outlines, "longitude", 6},
                   {outlines, kml.size(), "outline", 1}};
    for (const auto& f : folders) {
        const std::string folder = kml.substr(f.from, f.to - f.from);
        const std::string kind = std::string("<SimpleData name=\"kind\">") + f.kind + "</SimpleData>";
        EXPECT_EQ(countOf(folder, "<Placemark>"), 2 * f.perCell) << f.kind;
        EXPECT_EQ(countOf(folder, kind), 2 * f.perCell) << f.kind;
        const std::size_t last401 = folder.rfind("<SimpleData name=\"x\">401</SimpleData>");
        const std::size_t first400 = folder.find("<SimpleData name=\"x\">400</SimpleData>");
        EXPECT_EQ(countOf(folder, "<SimpleData name=\"x\">401</SimpleData>"), f.perCell) << f.kind;
        // The last 401 before the first 400 means that no placemark of the two cells is
        // interleaved. The count above makes sure that 401 was found at all.
        EXPECT_LT(last401, first400) << f.kind;
    }
    // Three line styles of different colours.
    EXPECT_NE(kml.find("<Style id=\"latitude\"><LineStyle><color>ffe9b456</color>"), std::string::npos);
    EXPECT_NE(kml.find("<Style id=\"longitude\"><LineStyle><color>ff009fe6</color>"), std::string::npos);
    EXPECT_NE(kml.find("<Style id=\"outline\"><LineStyle><color>ff42e4f0</color>"), std::string::npos);
}

TEST(RenderKmlMap, OutlineIsAClosedRingAroundTheCell) {
    const std::string kml = renderKmlMap(planCells({{0, 0}}, 5), 5);
    const std::string start =
        "<Placemark><name>cell 0, 0</name><description>north 90:0:0.0000, south 89:38:54.3750, "
        "west -180:0:0.0000, east -179:31:52.5000</description><styleUrl>#outline</styleUrl><ExtendedData>"
        "<SchemaData schemaUrl=\"#outline\"><SimpleData name=\"x\">0</SimpleData><SimpleData name=\"y\">0"
        "</SimpleData><SimpleData name=\"kind\">outline</SimpleData></SchemaData></ExtendedData><LineString>"
        "<tessellate>1</tessellate><coordinates>-180,90 ";
    // The searched start includes the first point and the space after it, so the ring below begins
    // at the second point.
    const std::size_t at = kml.find(start);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = kml.find("</coordinates>", at);
    const std::string ring = kml.substr(at + start.size(), end - at - start.size());
    // Points are separated by single spaces, so their number is the spaces plus one: 16 more on
    // the north parallel, 17 on the south one and the repeated start make 34.
    EXPECT_EQ(countOf(ring, " ") + 1, 2u * 17u);  // after the first point: both parallels, back to the start
    // At the north-east corner the ring goes straight down to the south parallel, which it then
    // follows westwards.
    EXPECT_NE(ring.find("-179.53125,90 -179.53125,89.6484375 "), std::string::npos);
    const std::string closing = "-179.9707031,89.6484375 -180,89.6484375 -180,90";
    // Without this check a shorter ring would make the unsigned subtraction below wrap around.
    ASSERT_GE(ring.size(), closing.size());
    EXPECT_EQ(ring.substr(ring.size() - closing.size()), closing);
}

}  // namespace
