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

std::string formatCoordinate(double degrees) {
    // formatFixed writes a point and seven digits after it, and no minus
    // sign for a value that reads as zero.
    std::string text = formatFixed(degrees, 7);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

std::string labelDegrees(LineKind kind, double degrees) {
    // Taken apart from the degree text, so that the label always shows the
    // numbers of the scenery comment and the other fields: "-7:5:0.0000".
    const std::string text = getDegreeString(degrees);
    const bool negative = text.front() == '-';
    const std::size_t firstColon = text.find(':');
    const std::size_t secondColon = text.find(':', firstColon + 1);
    const std::string whole = text.substr(negative ? 1 : 0, firstColon - (negative ? 1 : 0));
    const std::string minutes = text.substr(firstColon + 1, secondColon - firstColon - 1);
    std::string seconds = text.substr(secondColon + 1);
    seconds.erase(seconds.find_last_not_of('0') + 1);
    if (seconds.back() == '.') seconds.pop_back();

    std::string label = whole + "\xC2\xB0" + (minutes.size() < 2 ? "0" : "") + minutes + "\xE2\x80\xB2";
    if (seconds != "0") {
        const bool oneDigit = seconds.find('.') == 1 || seconds.size() < 2;
        label += (oneDigit ? "0" : "") + seconds + "\xE2\x80\xB3";
    }
    // The equator and the prime meridian lie in no hemisphere, nor does the
    // antimeridian, which is as much east as west.
    const bool zero = whole == "0" && minutes == "0" && seconds == "0";
    const bool antimeridian = kind == LineKind::longitude && whole == "180" && minutes == "0" && seconds == "0";
    if (zero || antimeridian) return label;
    if (kind == LineKind::latitude) return label + (negative ? "S" : "N");
    return label + (negative ? "W" : "E");
}

std::string describeCellRange(const CellRectangle& cells, int64_t count) {
    if (cells.count() == 1) return "cell " + std::to_string(cells.minX) + ", " + std::to_string(cells.minY);
    return "cells " + span(cells.minX, cells.maxX) + ", " + span(cells.minY, cells.maxY) + " (" +
           std::to_string(count) + " cells)";
}

std::string describeStep(int32_t step) {
    return "step 0:" + std::to_string(step) + " (every " + std::to_string(step) +
           (step == 1 ? " minute)" : " minutes)");
}

std::string describeEdges(double north, double south, double west, double east) {
    // getDegreeString gives the same text as getLatString and getLongString
    // without their traces, so the console shows the same with or without a map.
    return "north " + getDegreeString(north) + ", south " + getDegreeString(south) + ", west " + getDegreeString(west) +
           ", east " + getDegreeString(east);
}
