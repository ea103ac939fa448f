#include "gridsource.h"

#include <string>

#include "gridfile.h"
#include "gridlib.h"

namespace {

/// Reports a line in the traces and as a comment before its record;
/// `degreeText` is its degree text.
void describeLine(TextSink& sink, Trace trace, LineKind kind, const GridLine& line, const std::string& degreeText) {
    trace.put(labelGridLine(kind, line, degreeText, LabelDetail::decimalAndVtp) + "\n");
    writeComment(&sink, labelGridLine(kind, line, degreeText, LabelDetail::none).c_str());
}

}  // namespace

void writeGridSource(TextSink& sink, CellIndex cell, const GridPlan& plan, int32_t layerid, int32_t textureid,
                     Trace trace) {
    // The run information and the comments belong to a traced run.
    const bool described = trace.at(1);
    writeHeader(&sink, &cell);
    if (described) {
        sink.put("; Stepwidth " + plan.stepText + "\n");
        sink.put("; Number of Lines " + std::to_string(plan.numPolys()) + "\n\n");
    }
    writeVTPStart(&sink, layerid, textureid, plan.numPolys(), trace);
    for (const GridLine& line : plan.latitudes) {
        if (described) describeLine(sink, trace, LineKind::latitude, line, getLatString(line.value, trace));
        writeLatitudeLine(&sink, line.vtp);
    }
    for (const GridLine& line : plan.longitudes) {
        if (described) describeLine(sink, trace, LineKind::longitude, line, getLongString(line.value, trace));
        writeLongitudeLine(&sink, line.vtp);
    }
    writeFileEnd(&sink, &cell);
}
