/*
 * Prints a planned cell to standard output from the outside in: index and file, edges, step and
 * line count, then the latitudes and after them the longitudes. The numbers come straight from the
 * plan, which is only read; just their texts are made here.
 */
#include "celldescription.h"

#include <cstdio>

#include "gridlib.h"
#include "numtext.h"

namespace {

/// An edge in degree text and in decimal degrees; eight decimals show every
/// cell edge exactly.
void printEdge(const char* name, const std::string& degreeText, double value) {
    std::printf("%s : %s, %s\n", name, degreeText.c_str(), formatFixed(value, 8).c_str());
}

void printLine(LineKind kind, const GridLine& line, const std::string& degreeText) {
    std::printf("%s\n", labelGridLine(kind, line, degreeText, LabelDetail::decimalAndVtp).c_str());
}

}  // namespace

void describeCell(const CellPlan& cell, const std::string& outputfile, Trace trace) {
    const GridPlan& plan = cell.plan;
    std::printf("Cell %d, %d\n", cell.cell.x, cell.cell.y);
    std::printf("File %s\n", outputfile.c_str());
    // The degree text is made as an argument, before printEdge prints, so its trace lines come
    // ahead of the edge they belong to.
    printEdge("North", getLatString(plan.north, trace), plan.north);
    printEdge("South", getLatString(plan.south, trace), plan.south);
    printEdge("West", getLongString(plan.west, trace), plan.west);
    printEdge("East", getLongString(plan.east, trace), plan.east);
    std::printf("Stepwidth %s\n", plan.stepText.c_str());
    std::printf("Number of Lines %d\n", plan.numPolys());
    for (const GridLine& line : plan.latitudes) printLine(LineKind::latitude, line, getLatString(line.value, trace));
    for (const GridLine& line : plan.longitudes)
        printLine(LineKind::longitude, line, getLongString(line.value, trace));
}
