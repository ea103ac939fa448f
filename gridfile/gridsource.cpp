#include "gridsource.h"

#include <cstdio>
#include <string>

#include "debuglevel.h"
#include "gridfile.h"
#include "gridlib.h"

namespace {

/// Reports a line on the console and as a comment before its record;
/// `degreeText` is its degree text.
void describeLine(TextSink& sink, LineKind kind, const GridLine& line, const std::string& degreeText) {
    std::printf("%s\n", labelGridLine(kind, line, degreeText, LabelDetail::decimalAndVtp).c_str());
    writeComment(&sink, labelGridLine(kind, line, degreeText, LabelDetail::none).c_str());
}

}  // namespace

void writeGridSource(TextSink& sink, CellIndex cell, const GridPlan& plan, int32_t layerid, int32_t textureid) {
    writeHeader(&sink, &cell);
    if (DebugLevel > 0) {
        sink.put("; Stepwidth " + plan.stepText + "\n");
        sink.put("; Number of Lines " + std::to_string(plan.numPolys()) + "\n\n");
    }
    writeVTPStart(&sink, layerid, textureid, plan.numPolys());
    for (const GridLine& line : plan.latitudes) {
        if (DebugLevel > 0) describeLine(sink, LineKind::latitude, line, getLatString(line.value));
        writeLatitudeLine(&sink, line.vtp);
    }
    for (const GridLine& line : plan.longitudes) {
        if (DebugLevel > 0) describeLine(sink, LineKind::longitude, line, getLongString(line.value));
        writeLongitudeLine(&sink, line.vtp);
    }
    writeFileEnd(&sink, &cell);
}
