#include "gridplan.h"

#include "gridlib.h"
#include "numtext.h"

namespace {

// VTP units across a cell, and where its north or west edge lies.
constexpr double vtpSpan = vtpFarEdge - vtpNearEdge;
constexpr double vtpOrigin = vtpNearEdge;
// Cell heights per degree of latitude (128/45) and cell widths per degree of longitude (32/15).
constexpr double perDegreeLatitude = 2.8444444444444446;
constexpr double perDegreeLongitude = 2.1333333333333333;

}  // namespace

GridPlan planGrid(CellIndex cell, int32_t step, Trace trace) {
    GridPlan plan;
    // The order of these calls fixes the order of their traces.
    plan.west = getLongitudeOfCellX(cell.x, trace);
    plan.east = getLongitudeOfCellX(cell.x + 1, trace);
    plan.north = getLatitudeOfCellY(cell.y, trace);
    plan.south = getLatitudeOfCellY(cell.y + 1, trace);
    plan.stepText = "0:" + std::to_string(step);
    plan.stepDegrees = getDoubleFromString(plan.stepText.c_str(), trace);
    plan.firstLatitude = getNextGridValue(plan.south, step, trace);
    plan.firstLongitude = getNextGridValue(plan.west, step, trace);

    // Each value is the previous one plus the step: the drift of these sums
    // decides whether a line that falls on the north or east edge is drawn.
    int32_t number = 1;
    for (double v = plan.firstLatitude; v <= plan.north; v = v + plan.stepDegrees, ++number) {
        const double across = ((plan.north - v) * vtpSpan) * perDegreeLatitude + vtpOrigin;
        plan.latitudes.push_back({number, v, static_cast<int32_t>(across)});
    }
    number = 1;
    for (double v = plan.firstLongitude; v <= plan.east; v = v + plan.stepDegrees, ++number) {
        const double across = ((v - plan.west) * vtpSpan) * perDegreeLongitude + vtpOrigin;
        plan.longitudes.push_back({number, v, static_cast<int32_t>(across)});
    }
    return plan;
}

std::string labelGridLine(LineKind kind, const GridLine& line, std::string_view degreeText, LabelDetail detail) {
    std::string label = std::to_string(line.number);
    label += kind == LineKind::latitude ? ") Latitude : " : ") Longitude : ";
    label += degreeText;
    if (detail == LabelDetail::decimalAndVtp) label += ", " + formatFixed(line.value, 3, 3);
    if (detail != LabelDetail::none) label += " - VTP : " + std::to_string(line.vtp);
    return label;
}
