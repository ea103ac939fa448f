/*
 * Turns a planned cell into console text without changing the plan. describeCell takes each degree
 * text itself and passes it to a helper that only formats and prints one line, so trace output and
 * console lines interleave in a fixed order. It reads edges, step and grid lines straight from the
 * plan.
 */
#include "celldescription.h"

#include "gridlib.h"
#include "numtext.h"

namespace {

/// An edge in degree text and in decimal degrees; eight decimals show every
/// cell edge exactly.
void printEdge(platform::Console& console, const char* name, const std::string& degreeText, double value) {
    console.print(std::string(name) + " : " + degreeText + ", " + formatFixed(value, 8) + "\n");
}

void printLine(platform::Console& console, LineKind kind, const GridLine& line, const std::string& degreeText) {
    console.print(labelGridLine(kind, line, degreeText, LabelDetail::decimalAndVtp) + "\n");
}

}  // namespace

// North, south and the latitude lines take their text from getLatString, west, east and the
// longitude lines from getLongString; the LineKind given to printLine must match that choice.
void describeCell(const CellPlan& cell, const std::string& outputfile, platform::Console& console, Trace trace) {
    const GridPlan& plan = cell.plan;
    console.print(
        "Cell " + std::to_string(cell.cell.x) + ", " + std::to_string(cell.cell.y) + "\nFile " + outputfile + "\n");
    // Each degree text is taken, and traced, just before its line.
    printEdge(console, "North", getLatString(plan.north, trace), plan.north);
    printEdge(console, "South", getLatString(plan.south, trace), plan.south);
    printEdge(console, "West", getLongString(plan.west, trace), plan.west);
    printEdge(console, "East", getLongString(plan.east, trace), plan.east);
    console.print("Stepwidth " + plan.stepText + "\nNumber of Lines " + std::to_string(plan.numPolys()) + "\n");
    for (const GridLine& line : plan.latitudes)
        printLine(console, LineKind::latitude, line, getLatString(line.value, trace));
    for (const GridLine& line : plan.longitudes)
        printLine(console, LineKind::longitude, line, getLongString(line.value, trace));
}
