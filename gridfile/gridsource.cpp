#include "gridsource.h"

#include <cstdio>
#include <string>

#include "debuglevel.h"
#include "gridfile.h"
#include "gridlib.h"
#include "numtext.h"

namespace {

/// Reports a line on the console and as a comment before its record.
/// `kind` is "Latitude" or "Longitude"; `degreeText` its degree text.
void describeLine(TextSink& sink, const char* kind, const GridLine& line, const std::string& degreeText) {
    std::printf("%d) %s : %s, %s - VTP : %d\n", line.number, kind, degreeText.c_str(),
                formatFixed(line.value, 3, 3).c_str(), line.vtp);
    const std::string comment = std::to_string(line.number) + ") " + kind + " : " + degreeText;
    writeComment(&sink, comment.c_str());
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
        if (DebugLevel > 0) describeLine(sink, "Latitude", line, getLatString(line.value));
        writeLatitudeLine(&sink, line.vtp);
    }
    for (const GridLine& line : plan.longitudes) {
        if (DebugLevel > 0) describeLine(sink, "Longitude", line, getLongString(line.value));
        writeLongitudeLine(&sink, line.vtp);
    }
    writeFileEnd(&sink, &cell);
}
