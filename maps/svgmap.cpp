#include "svgmap.h"

#include <algorithm>
#include <cstdint>

#include "gridlib.h"
#include "maptext.h"

namespace {

// The picture is laid out in whole pixels. Each cell group is scaled so that
// its contents are given in VTP units: 10 units to the pixel, 816 pixels to
// the cell. Labels, fonts and strokes inside a cell are in VTP units too.
constexpr int cellPixels = (vtpFarEdge - vtpNearEdge) / 10;

constexpr int margin = 24;
constexpr int headerHeight = 132;
// Room around each cell: rotated longitude labels above, latitude labels on
// the left, the cell's index and edges below.
constexpr int gutterLeft = 104;
constexpr int gutterTop = 96;
constexpr int gutterRight = 24;
constexpr int gutterBottom = 84;
constexpr int panelWidth = gutterLeft + cellPixels + gutterRight;
constexpr int panelHeight = gutterTop + cellPixels + gutterBottom;

// The largest width or height a picture gets, in pixels: well within what
// renderers draw without being told to allow more (librsvg stops at 32,767).
constexpr int64_t largestSide = 16384;

/// `value` * `numerator` / `denominator`, rounded to the nearest whole
/// number and at least 1 (all of them positive).
int64_t scaled(int64_t value, int64_t numerator, int64_t denominator) {
    return std::max<int64_t>(1, (value * numerator + denominator / 2) / denominator);
}

/// `value` * `numerator` / `denominator`, rounded up.
int64_t scaledUp(int64_t value, int64_t numerator, int64_t denominator) {
    return (value * numerator + denominator - 1) / denominator;
}

// Colours that stay apart for colour-blind readers too.
constexpr const char* latitudeColour = "#0072b2";
constexpr const char* longitudeColour = "#d55e00";

std::string num(int64_t value) { return std::to_string(value); }

void appendLine(std::string& out, LineKind kind, const GridLine& line) {
    const bool latitude = kind == LineKind::latitude;
    const std::string vtp = num(line.vtp);
    const std::string label = getDegreeString(line.value);
    out += latitude ? "<g class=\"lat\"><title>" : "<g class=\"lon\"><title>";
    out += escapeXml(labelGridLine(kind, line, label, LabelDetail::vtp));
    out += "</title>";
    if (latitude) {
        out += "<line x1=\"4080\" y1=\"" + vtp + "\" x2=\"12240\" y2=\"" + vtp + "\"/>";
        // Left of the west edge, right-aligned, centred on the line.
        out += "<text x=\"4020\" y=\"" + vtp + "\" dy=\"0.35em\" text-anchor=\"end\">";
    } else {
        // Above the north edge, reading upwards, centred on the line.
        out += "<line x1=\"" + vtp + "\" y1=\"4080\" x2=\"" + vtp + "\" y2=\"12240\"/>";
        out += "<text x=\"" + vtp + "\" y=\"4020\" dy=\"0.35em\" transform=\"rotate(-90 " + vtp + " 4020)\">";
    }
    out += escapeXml(label);
    out += "</text></g>\n";
}

void appendCell(std::string& out, const CellPlan& c, const CellRectangle& range) {
    const int left = margin + (c.cell.x - range.minX) * panelWidth + gutterLeft;
    const int top = headerHeight + (c.cell.y - range.minY) * panelHeight + gutterTop;
    const std::string index = num(c.cell.x) + ", " + num(c.cell.y);
    out += "<g class=\"cell\" id=\"cell_" + num(c.cell.x) + "_" + num(c.cell.y) + "\" transform=\"translate(" +
           num(left) + " " + num(top) + ") scale(0.1) translate(-4080 -4080)\">\n";
    out += "<rect class=\"frame\" x=\"4080\" y=\"4080\" width=\"8160\" height=\"8160\"/>\n";
    out += "<text class=\"index\" x=\"8160\" y=\"8160\" dy=\"0.35em\" text-anchor=\"middle\">" + index + "</text>\n";
    for (const GridLine& line : c.plan.latitudes) appendLine(out, LineKind::latitude, line);
    for (const GridLine& line : c.plan.longitudes) appendLine(out, LineKind::longitude, line);
    out += "<text class=\"caption\" x=\"4080\" y=\"12500\">cell " + index + "</text>\n";
    out += "<text class=\"edges\" x=\"4080\" y=\"12720\">" +
           escapeXml(describeEdges(c.plan.north, c.plan.south, c.plan.west, c.plan.east)) + "</text>\n";
    out += "<text class=\"edges\" x=\"4080\" y=\"12900\">" + num(static_cast<int>(c.plan.latitudes.size())) +
           " latitude lines, " + num(static_cast<int>(c.plan.longitudes.size())) + " longitude lines</text>\n";
    out += "</g>\n";
}

/// The size of a picture of `range`: its frame in the coordinates of its
/// viewBox, the width and height renderers show, and the stroke widths.
struct PictureSize {
    int64_t frameWidth = 0;
    int64_t frameHeight = 0;
    int64_t width = 0;
    int64_t height = 0;
    int64_t lineStroke = 16;
    int64_t frameStroke = 24;
};

PictureSize pictureSizeOf(const CellRectangle& range) {
    PictureSize size;
    const int64_t columns = range.maxX - range.minX + 1;
    const int64_t rows = range.maxY - range.minY + 1;
    size.frameWidth = 2 * margin + columns * panelWidth;
    size.frameHeight = headerHeight + rows * panelHeight + margin;
    // A picture wider or higher than renderers draw is shown smaller, the
    // same in both directions: its width and height shrink, its viewBox and
    // so every coordinate inside stay. Its lines and frames are made thicker
    // by as much, so that they keep their width in pixels and still show.
    const int64_t longerSide = std::max(size.frameWidth, size.frameHeight);
    size.width = size.frameWidth;
    size.height = size.frameHeight;
    if (longerSide > largestSide) {
        size.width = scaled(size.frameWidth, largestSide, longerSide);
        size.height = scaled(size.frameHeight, largestSide, longerSide);
        size.lineStroke = scaledUp(size.lineStroke, longerSide, largestSide);
        size.frameStroke = scaledUp(size.frameStroke, longerSide, largestSide);
    }
    return size;
}

/// Appends the picture's header: its title, the step and edges, and the key of the two line colours.
void appendHeader(std::string& out, const std::string& title, const std::string& stepAndEdges) {
    out += "<g class=\"header\">\n";
    out += "<text class=\"title\" x=\"24\" y=\"40\" font-size=\"22\" font-weight=\"bold\" fill=\"#222222\">" +
           escapeXml(title) + "</text>\n";
    out += "<text class=\"subtitle\" x=\"24\" y=\"66\" font-size=\"14\" fill=\"#222222\">" + escapeXml(stepAndEdges) +
           "</text>\n";
    out += "<line x1=\"24\" y1=\"92\" x2=\"56\" y2=\"92\" stroke=\"" + std::string(latitudeColour) +
           "\" stroke-width=\"3\"/><text x=\"62\" y=\"97\" font-size=\"14\" fill=\"" + latitudeColour +
           "\">latitude line</text>\n";
    out += "<line x1=\"170\" y1=\"92\" x2=\"202\" y2=\"92\" stroke=\"" + std::string(longitudeColour) +
           "\" stroke-width=\"3\"/><text x=\"208\" y=\"97\" font-size=\"14\" fill=\"" + longitudeColour +
           "\">longitude line</text>\n";
    out += "<text x=\"24\" y=\"120\" font-size=\"12\" fill=\"#555555\">Each cell in its VTP frame: 4080 at the north "
           "and west edges, 12240 at the south and east edges; north up, west left.</text>\n";
    out += "</g>\n";
}

}  // namespace

SvgMapWriter::SvgMapWriter(MapSink& sink, const CellRectangle& cells, int64_t cellCount, int32_t step)
    : sink_(sink), cells_(cells) {
    const CellRectangle& range = cells;
    const Area area = areaOf(cells);
    const PictureSize size = pictureSizeOf(range);
    const std::string title = "latmesh grid lines: " + describeCellRange(range, cellCount);
    const std::string stepAndEdges =
        describeStep(step) + "; " + describeEdges(area.north, area.south, area.west, area.east);

    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + num(size.width) + "\" height=\"" +
           num(size.height) + "\" viewBox=\"0 0 " + num(size.frameWidth) + " " + num(size.frameHeight) +
           "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n";
    out += "<title>" + escapeXml(title) + "</title>\n";
    out +=
        "<style>\n"
        ".frame{fill:#ffffff;stroke:#222222;stroke-width:" +
        num(size.frameStroke) +
        "}\n"
        ".index{font-size:560px;font-weight:bold;fill:#ececec}\n"
        ".lat line,.lon line{stroke-width:" +
        num(size.lineStroke) +
        "}\n"
        ".lat text,.lon text{font-size:110px}\n"
        ".lat line{stroke:" +
        std::string(latitudeColour) +
        "}\n"
        ".lat text{fill:" +
        std::string(latitudeColour) +
        "}\n"
        ".lon line{stroke:" +
        std::string(longitudeColour) +
        "}\n"
        ".lon text{fill:" +
        std::string(longitudeColour) +
        "}\n"
        ".caption{font-size:150px;font-weight:bold;fill:#222222}\n"
        ".edges{font-size:115px;fill:#444444}\n"
        "</style>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#f6f6f6\"/>\n";
    appendHeader(out, title, stepAndEdges);
    sink_.write(out);
}

void SvgMapWriter::addCell(const CellPlan& cell) {
    piece_.clear();
    appendCell(piece_, cell, cells_);
    sink_.write(piece_);
}

void SvgMapWriter::finish() { sink_.write("</svg>\n"); }
