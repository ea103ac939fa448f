// What every map writer shares: it takes no traces and prints nothing, and
// writes the line a hair west of longitude 0 with its sign in its text
// and its numbers as zero.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "geojsonmap.h"
#include "kmlmap.h"
#include "maptest.h"
#include "svgmap.h"

namespace {

struct WriterCase {
    const char* name;
    /// The document of the cells at the step, with what was printed meanwhile.
    std::string (*render)(const std::vector<CellPlan>& cells, int32_t step, std::string& printed);
    /// A piece of the document of cell 383, 255: its last longitude line, at -8.3e-17 degrees.
    std::string lastLongitude;
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class MapWriters : public testing::TestWithParam<WriterCase> {};

TEST_P(MapWriters, PrintNothing) {
    const WriterCase& c = GetParam();
    std::string printed;
    const std::string document = c.render(planCells({{383, 255}}, 5), 5, printed);
    EXPECT_EQ(printed, "");
    EXPECT_NE(document.find(c.lastLongitude), std::string::npos) << document;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapWriters,
    testing::Values(
        // Its text keeps the sign, as the scenery comments do.
        WriterCase{"Svg", &renderMapPrinting<SvgMapWriter>,
                   "<line x1=\"12239\" y1=\"4080\" x2=\"12239\" y2=\"12240\"/><text x=\"12239\" y=\"4020\" "
                   "dy=\"0.35em\" transform=\"rotate(-90 12239 4020)\">-0:0:0.0000</text>"},
        // Its degree text keeps the sign, its label and numbers print as zero.
        WriterCase{"Kml", &renderMapPrinting<KmlMapWriter>,
                   "<name>0°00′</name><description>6) Longitude : -0:0:0.0000 - VTP : 12239</description>"
                   "<styleUrl>#longitude</styleUrl><ExtendedData><SchemaData schemaUrl=\"#line\">"
                   "<SimpleData name=\"x\">383</SimpleData><SimpleData name=\"y\">255</SimpleData>"
                   "<SimpleData name=\"kind\">longitude</SimpleData><SimpleData name=\"degrees\">0</SimpleData>"
                   "<SimpleData name=\"vtp\">12239</SimpleData><SimpleData name=\"label\">0°00′</SimpleData>"
                   "<SimpleData name=\"dms\">-0:0:0.0000</SimpleData></SchemaData></ExtendedData><LineString>"
                   "<tessellate>1</tessellate><coordinates>0,0 0,0.3515625</coordinates>"},
        // Its degree text keeps the sign, its label and numbers print as zero.
        WriterCase{"GeoJson", &renderMapPrinting<GeoJsonMapWriter>,
                   "{\"type\":\"Feature\",\"id\":\"383-255-longitude-6\",\"geometry\":{\"type\":\"LineString\","
                   "\"coordinates\":[[0,0],[0,0.3515625]]},\"properties\":{\"x\":383,\"y\":255,"
                   "\"kind\":\"longitude\",\"degrees\":0,\"vtp\":12239,\"label\":\"0°00′\","
                   "\"dms\":\"-0:0:0.0000\"}}\n]}\n"}),
    [](const testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

}  // namespace
