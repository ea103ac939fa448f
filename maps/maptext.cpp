/*
 * Turns raw text, angles, steps and cell rectangles into the strings that map documents are built
 * from. The functions keep no state and can be called in any order. The describing ones return
 * plain text, so a writer passes their result through escapeXml once, as it goes into markup.
 */
#include "maptext.h"

#include "gridlib.h"
#include "numtext.h"

std::string escapeXml(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Reads the source once and never its own output, so an inserted & is not escaped again;
    // calling it twice would turn &amp; into &amp;amp;.
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

namespace {

// Equal ends collapse to one number: column 7 with rows 0 to 1 reads "7, 0-1".
std::string span(int32_t low, int32_t high) {
    return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

}  // namespace

std::string formatCoordinate(double degrees) { return formatFixed(degrees, 10); }

std::string describeCellRange(const CellRectangle& cells) {
    if (cells.count() == 1) return "cell " + std::to_string(cells.minX) + ", " + std::to_string(cells.minY);
    return "cells " + span(cells.minX, cells.maxX) + ", " + span(cells.minY, cells.maxY) + " (" +
           std::to_string(cells.count()) + " cells)";
}

std::string describeStep(int32_t step) {
    return "step 0:" + std::to_string(step) + " (every " + std::to_string(step) +
           (step == 1 ? " minute)" : " minutes)");
}

std::string describeEdges(double north, double south, double west, double east) {
    // getDegreeString gives the same text as getLatString and getLongString
    // without their traces, so the console shows the same with or without a map.
    return "north " + getDegreeString(north) + ", south " + getDegreeString(south) + ", west " +
           getDegreeString(west) + ", east " + getDegreeString(east);
}
