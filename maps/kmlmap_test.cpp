// The KML overlay: one LineString per planned line from edge to edge of its
// cell, named with its degree text, coordinates exact to ten decimals.
#include "kmlmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maptest.h"

namespace {

// A pointer to one instance of the template, called like a function. The writer and planCells each
// get the step on their own, so a test must pass the same number twice for the head to agree with
// the lines.
constexpr auto renderKmlMap = &renderMap<KmlMapWriter>;

// Cell 1, 2: west -179.53125, east -179.0625, north 89.296875, south 88.9453125.
TEST(RenderKmlMap, LongitudeLinesRunFromTheSouthEdgeToTheNorthEdge) {
    const std::string kml = renderKmlMap(planCells({{1, 2}}, 5), 5);
    // Three of the six lines. Minutes become decimals rounded to ten places: 25 / 60 = 0.41666...,
    // so -179:25 is written -179.4166666667.
    const struct {
        const char* name;
        const char* coordinates;
    } expected[] = {
        {"-179:30:0.0000", "-179.5000000000,88.9453125000 -179.5000000000,89.2968750000"},
        {"-179:25:0.0000", "-179.4166666667,88.9453125000 -179.4166666667,89.2968750000"},
        {"-179:5:0.0000", "-179.0833333333,88.9453125000 -179.0833333333,89.2968750000"},
    };
    for (const auto& e : expected) {
        const std::string placemark = std::string("<Placemark><name>") + e.name + "</name><description>";
        const std::size_t at = kml.find(placemark);
        // Has to stop the test: with npos as their start, both searches below would return npos,
        // compare equal and pass.
        ASSERT_NE(at, std::string::npos) << e.name;
        // The full text must begin at the first styleUrl after this name. Comparing the two
        // positions ties the coordinates to this placemark, since a match in a later one would lie
        // further on and fail.
        EXPECT_EQ(kml.find("<styleUrl>#longitude</styleUrl><LineString><tessellate>1</tessellate><coordinates>" +
                               std::string(e.coordinates) + "</coordinates></LineString></Placemark>\n",
                           at),
                  kml.find("<styleUrl>", at))
            << e.name;
    }
    // Multiples of 5 minutes inside the cell: six longitudes, -179:30 to -179:5, and four
    // latitudes, 89:0 to 89:15. The style definitions carry an id instead of a styleUrl, so they
    // do not count.
    EXPECT_EQ(countOf(kml, "<styleUrl>#longitude</styleUrl>"), 6u);
    EXPECT_EQ(countOf(kml, "<styleUrl>#latitude</styleUrl>"), 4u);
    EXPECT_EQ(countOf(kml, "<styleUrl>#outline</styleUrl>"), 1u);
}

TEST(RenderKmlMap, LatitudeLinesFollowTheirParallelFromTheWestEdgeToTheEastEdge) {
    const std::string kml = renderKmlMap(planCells({{1, 2}}, 5), 5);
    std::string coordinates;
    // Sixteen pieces have seventeen end points, and a blank stands before each point but the
    // first.
    for (int i = 0; i <= 16; ++i) {
        // Sixteen pieces of 0.029296875 degree, exact in binary.
        const char* longitudes[] = {"-179.5312500000", "-179.5019531250", "-179.4726562500", "-179.4433593750",
                                    "-179.4140625000", "-179.3847656250", "-179.3554687500", "-179.3261718750",
                                    "-179.2968750000", "-179.2675781250", "-179.2382812500", "-179.2089843750",
                                    "-179.1796875000", "-179.1503906250", "-179.1210937500", "-179.0917968750",
                                    "-179.0625000000"};
        coordinates += std::string(i == 0 ? "" : " ") + longitudes[i] + ",89.0000000000";
    }
    EXPECT_NE(kml.find("<Placemark><name>89:0:0.0000</name><description>1) Latitude : 89:0:0.0000 - VTP : 10970"
                       "</description><styleUrl>#latitude</styleUrl><LineString><tessellate>1</tessellate>"
                       "<coordinates>" + coordinates + "</coordinates>"),
              std::string::npos);
}

TEST(RenderKmlMap, IsOneKml22DocumentWithAFolderPerCell) {
    const std::string kml = renderKmlMap(planCells({{401, 100}, {400, 100}}, 5), 5);
    EXPECT_EQ(kml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
                        "<Document>\n<name>latmesh grid lines: cells 400-401, 100 (2 cells)</name>\n"
                        "<description>step 0:5 (every 5 minutes); north 54:50:37.5000, south 54:29:31.8750, "
                        "west 7:30:0.0000, east 8:26:15.0000</description>\n",
                        0),
              0u);
    // 19 characters are the two closing tags with their line ends, 12 + 7.
    EXPECT_EQ(kml.substr(kml.size() - 19), "</Document>\n</kml>\n");
    EXPECT_EQ(kml.find('\r'), std::string::npos);
    // Folders in the order of the run.
    const std::size_t first = kml.find("<Folder id=\"cell_401_100\">\n<name>cell 401, 100</name>\n");
    const std::size_t second = kml.find("<Folder id=\"cell_400_100\">\n<name>cell 400, 100</name>\n");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // The run gives column 401 before 400, so a writer that sorted its cells would fail here.
    EXPECT_LT(first, second);
    EXPECT_EQ(countOf(kml, "<Folder "), 2u);
    // Each cell has one outline and eleven lines: five latitudes, 54:30 to 54:50, and six
    // longitudes, 7:30 to 7:55 in column 400 and 8:0 to 8:25 in column 401.
    EXPECT_EQ(countOf(kml, "<Placemark>"), 2u * (1 + 11));
    // Three line styles of different colours.
    EXPECT_NE(kml.find("<Style id=\"latitude\"><LineStyle><color>ffe9b456</color>"), std::string::npos);
    // KML orders a colour as alpha, blue, green, red, so ff009fe6 is opaque with red e6, green 9f
    // and blue 00.
    EXPECT_NE(kml.find("<Style id=\"longitude\"><LineStyle><color>ff009fe6</color>"), std::string::npos);
    EXPECT_NE(kml.find("<Style id=\"outline\"><LineStyle><color>ff42e4f0</color>"), std::string::npos);
}

TEST(RenderKmlMap, OutlineIsAClosedRingAroundTheCell) {
    const std::string kml = renderKmlMap(planCells({{0, 0}}, 5), 5);
    const std::string start = "<Placemark><name>cell 0, 0</name><styleUrl>#outline</styleUrl><LineString>"
                              "<tessellate>1</tessellate><coordinates>-180.0000000000,90.0000000000 ";
    const std::size_t at = kml.find(start);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = kml.find("</coordinates>", at);
    // Cuts off the first point and the blank after it, which belong to the searched start. Of the
    // 35 points 34 remain: the other 16 of the north edge, 17 back along the south edge, and the
    // start again.
    const std::string ring = kml.substr(at + start.size(), end - at - start.size());
    EXPECT_EQ(countOf(ring, " ") + 1, 2u * 17u);  // after the first point: both parallels, back to the start
    EXPECT_NE(ring.find("-179.5312500000,90.0000000000 -179.5312500000,89.6484375000 "), std::string::npos);
    const std::string closing =
        "-179.9707031250,89.6484375000 -180.0000000000,89.6484375000 -180.0000000000,90.0000000000";
    // Keeps the unsigned subtraction below from wrapping when the ring is too short.
    ASSERT_GE(ring.size(), closing.size());
    EXPECT_EQ(ring.substr(ring.size() - closing.size()), closing);
}

}  // namespace
