// The GeoJSON features: an outline polygon and one line string per planned
// line of each cell, with the properties a GIS user filters on.
#include "geojsonmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maptest.h"

namespace {

// The test builds its writer through this pointer, so each check sees the head, the cells and the
// closing text joined in one string.
constexpr auto renderGeoJson = &renderMap<GeoJsonMapWriter>;

// Cell 1, 2: west -179.53125, east -179.0625, north 89.296875, south 88.9453125.
TEST(GeoJsonMapWriter, WritesTheWholeCollectionOfOneCell) {
    // Left without closing braces: the outline adds "}}" at once, while a line first appends its
    // kind, degrees, label and vtp to the same object.
    const std::string cell = "\"properties\":{\"x\":1,\"y\":2";
    auto latitude = [&](const char* value, const char* label, int vtp) {
        // The leading comma and line break are right for every line, since the outline is always
        // the cell's first feature. West comes before east at one shared latitude.
        return std::string(",\n{\"type\":\"Feature\",\"geometry\":{\"type\":\"LineString\",\"coordinates\":"
                           "[[-179.5312500000,") + value + "],[-179.0625000000," + value + "]]}," + cell +
               ",\"kind\":\"latitude\",\"degrees\":" + value + ",\"label\":\"" + label +
               "\",\"vtp\":" + std::to_string(vtp) + "}}";
    };
    auto longitude = [&](const char* value, const char* label, int vtp) {
        // Here the longitude is shared and the points run from the south edge to the north edge.
        return std::string(",\n{\"type\":\"Feature\",\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[") +
               value + ",88.9453125000],[" + value + ",89.2968750000]]}," + cell +
               ",\"kind\":\"longitude\",\"degrees\":" + value + ",\"label\":\"" + label +
               "\",\"vtp\":" + std::to_string(vtp) + "}}";
    };
    // At 5 minutes the cell holds four latitudes, 89 to 89.25, and six longitudes, -179.5 to
    // -179.0833; multiples beyond its edges, such as 89.3333, are absent.
    const std::string expected =
        "{\"type\":\"FeatureCollection\",\"features\":[\n"
        "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[-179.5312500000,89.2968750000],"
        "[-179.5312500000,88.9453125000],[-179.0625000000,88.9453125000],[-179.0625000000,89.2968750000],"
        "[-179.5312500000,89.2968750000]]]}," + cell + "}}" +
        latitude("89.0000000000", "89:0:0.0000", 10970) + latitude("89.0833333333", "89:5:0.0000", 9036) +
        latitude("89.1666666667", "89:10:0.0000", 7102) + latitude("89.2500000000", "89:15:0.0000", 5168) +
        longitude("-179.5000000000", "-179:30:0.0000", 4624) + longitude("-179.4166666667", "-179:25:0.0000", 6074) +
        longitude("-179.3333333333", "-179:20:0.0000", 7525) + longitude("-179.2500000000", "-179:15:0.0000", 8976) +
        longitude("-179.1666666667", "-179:10:0.0000", 10426) + longitude("-179.0833333333", "-179:5:0.0000", 11877) +
        "\n]}\n";
    EXPECT_EQ(renderGeoJson(planCells({{1, 2}}, 5), 5), expected);
}

TEST(GeoJsonMapWriter, PutsOneFeatureOnEachLineWithCommasBetweenThem) {
    // Column 401 comes first so that sorted output would fail. Each cell has five latitudes and
    // six longitudes; 7.5 lies exactly on the west edge of cell 400 and counts.
    const std::string json = renderGeoJson(planCells({{401, 100}, {400, 100}}, 5), 5);
    EXPECT_EQ(json.find('\r'), std::string::npos);
    // Two outlines and eleven lines a cell; a comma closes every feature line but the last.
    EXPECT_EQ(countOf(json, "\n{\"type\":\"Feature\""), 2u * (1 + 11));
    // 24 features need 23 separators.
    EXPECT_EQ(countOf(json, "}},\n"), 2u * (1 + 11) - 1);
    EXPECT_EQ(json.substr(json.size() - 6), "}}\n]}\n");
    // Cells in the order given.
    EXPECT_LT(json.find("\"x\":401,\"y\":100"), json.find("\"x\":400,\"y\":100"));
    // A piece not cleared between cells would write the first outline again and give three.
    EXPECT_EQ(countOf(json, "{\"type\":\"Polygon\""), 2u);
}

}  // namespace
