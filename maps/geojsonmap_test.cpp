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
    const std::string cell = "\"properties\":{\"x\":1,\"y\":2";
    auto latitude = [&](int number, const char* value, int vtp, const char* label, const char* text) {
        return ",\n{\"type\":\"Feature\",\"id\":\"1-2-latitude-" + std::to_string(number) +
               "\",\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[-179.53125," + value + "],[-179.0625," +
               value + "]]}," + cell + ",\"kind\":\"latitude\",\"degrees\":" + value +
               ",\"vtp\":" + std::to_string(vtp) + ",\"label\":\"" + label + "\",\"dms\":\"" + text + "\"}}";
    };
    auto longitude = [&](int number, const char* value, int vtp, const char* label, const char* text) {
        return ",\n{\"type\":\"Feature\",\"id\":\"1-2-longitude-" + std::to_string(number) +
               "\",\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[" + value + ",88.9453125],[" + value +
               ",89.296875]]}," + cell + ",\"kind\":\"longitude\",\"degrees\":" + value +
               ",\"vtp\":" + std::to_string(vtp) + ",\"label\":\"" + label + "\",\"dms\":\"" + text + "\"}}";
    };
    const std::string expected =
        "{\"type\":\"FeatureCollection\",\"features\":[\n"
        "{\"type\":\"Feature\",\"id\":\"1-2-outline\",\"geometry\":{\"type\":\"Polygon\",\"coordinates\":"
        "[[[-179.53125,89.296875],[-179.53125,88.9453125],[-179.0625,88.9453125],[-179.0625,89.296875],"
        "[-179.53125,89.296875]]]}," +
        cell + ",\"kind\":\"outline\"}}" + latitude(1, "89", 10970, "89°00′N", "89:0:0.0000") +
        latitude(2, "89.0833333", 9036, "89°05′N", "89:5:0.0000") +
        latitude(3, "89.1666667", 7102, "89°10′N", "89:10:0.0000") +
        latitude(4, "89.25", 5168, "89°15′N", "89:15:0.0000") +
        longitude(1, "-179.5", 4624, "179°30′W", "-179:30:0.0000") +
        longitude(2, "-179.4166667", 6074, "179°25′W", "-179:25:0.0000") +
        longitude(3, "-179.3333333", 7525, "179°20′W", "-179:20:0.0000") +
        longitude(4, "-179.25", 8976, "179°15′W", "-179:15:0.0000") +
        longitude(5, "-179.1666667", 10426, "179°10′W", "-179:10:0.0000") +
        longitude(6, "-179.0833333", 11877, "179°05′W", "-179:5:0.0000") + "\n]}\n";
    EXPECT_EQ(renderGeoJson(planCells({{1, 2}}, 5), 5), expected);
}

TEST(GeoJsonMapWriter, PutsOneFeatureOnEachLineWithCommasBetweenThem) {
    const std::string json = renderGeoJson(planCells({{401, 100}, {400, 100}}, 5), 5);
    EXPECT_EQ(json.find('\r'), std::string::npos);
    // Two outlines and eleven lines a cell; a comma closes every feature line but the last.
    EXPECT_EQ(countOf(json, "\n{\"type\":\"Feature\""), 2u * (1 + 11));
    EXPECT_EQ(countOf(json, "}},\n"), 2u * (1 + 11) - 1);
    EXPECT_EQ(json.substr(json.size() - 6), "}}\n]}\n");
    // Cells in the order given.
    EXPECT_LT(json.find("\"x\":401,\"y\":100"), json.find("\"x\":400,\"y\":100"));
    EXPECT_EQ(countOf(json, "{\"type\":\"Polygon\""), 2u);
    // Each cell's ids begin with its column and row, so no two features share one.
    EXPECT_EQ(countOf(json, "\"id\":\"401-100-longitude-1\""), 1u);
    EXPECT_EQ(countOf(json, "\"id\":\"400-100-longitude-1\""), 1u);
}

}  // namespace
