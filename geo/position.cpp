#include "position.h"

#include <cstddef>

#include "assertion.h"
#include "gridlib.h"
#include "numtext.h"
#include "textscan.h"

#define POSITION_ASSERT(expr) LATMESH_ASSERT_TEXT(expr, #expr, "latmesh")

namespace {

/// A first guess of the index of `offset` degrees from the grid's origin on an
/// axis of cells `size` degrees long, within 0 to `last`. Every edge's offset
/// and its division by `size` are exact, and rounding never reverses an
/// order, so the guess is never below the index sought: the callers step it
/// down, comparing with the exact edges, until it is right.
int32_t guessIndex(double offset, double size, int32_t last) {
    const double guess = offset / size;
    if (!(guess > 0.0)) return 0;
    if (guess >= last) return last;
    return static_cast<int32_t>(guess);
}

/// Digits with at most one '.', and at least one digit.
bool isDecimalDigits(std::string_view text) {
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos) return isDigits(text);
    const std::string_view whole = text.substr(0, point), fraction = text.substr(point + 1);
    return (whole.empty() || isDigits(whole)) && (fraction.empty() || isDigits(fraction)) &&
           !(whole.empty() && fraction.empty());
}

const char* axisName(Axis axis) { return axis == Axis::latitude ? "Latitude" : "Longitude"; }

double axisLimit(Axis axis) { return axis == Axis::latitude ? 90.0 : 180.0; }

/// Reads [sign]D:M[:S]. The exact value is D + M/60 + S/3600; it is formed as
/// the decimal text of the total seconds, read correctly rounded, and then
/// divided by 3600 in one correctly rounded step. A text whose value is a
/// double, every cell edge among them, thus reads as exactly that double
/// (summing the parts as getDoubleFromString does misses some edges, such as
/// 5:37:30, by one unit in the last place).
bool readDegreeText(std::string_view text, Axis axis, double& value, std::string& reason) {
    const std::string shown(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::size_t first = text.find(':');
    const std::size_t second = text.find(':', first + 1);
    const std::string_view degreesText = text.substr(0, first);
    const std::string_view minutesText =
        text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    const std::string_view secondsText = second == std::string_view::npos ? "0" : text.substr(second + 1);
    if (!isDigits(degreesText) || !isDigits(minutesText) || !isDecimalDigits(secondsText)) {
        reason = std::string(axisName(axis)) + " " + shown + " is not degree text D:M:S";
        return false;
    }

    // The degrees are bounded before any arithmetic, so that nothing can overflow.
    int32_t degrees = 0, minutes = 0, wholeSeconds = 0;
    double seconds = 0.0;
    const bool degreesFit = readWholeNumber(degreesText, degrees) == NumberRead::ok && degrees <= axisLimit(axis);
    if (!degreesFit) {
        reason = std::string(axisName(axis)) + " " + shown + " is outside " + formatFixed(-axisLimit(axis), 0) +
                 " to " + formatFixed(axisLimit(axis), 0);
        return false;
    }
    readWholeNumber(minutesText, minutes);
    if (minutes > 59) {
        reason = std::string(axisName(axis)) + " " + shown + " has minutes above 59";
        return false;
    }
    readDecimalFraction(secondsText, seconds);
    if (seconds > 60.0) {
        reason = std::string(axisName(axis)) + " " + shown + " has seconds above 60";
        return false;
    }

    const std::size_t point = secondsText.find('.');
    const std::string_view wholeSecondsText = secondsText.substr(0, point);
    if (!wholeSecondsText.empty()) readWholeNumber(wholeSecondsText, wholeSeconds);
    std::string totalSeconds = std::to_string(degrees * 3600 + minutes * 60 + wholeSeconds);
    if (point != std::string_view::npos) {
        totalSeconds += '.';
        totalSeconds += secondsText.substr(point + 1);
    }
    double total = 0.0;
    readDecimalFraction(totalSeconds, total);
    value = total / 3600.0;
    if (negative) value = -value;
    return true;
}

}  // namespace

int32_t columnAt(double longitude) {
    POSITION_ASSERT(longitude >= -180.0 && longitude <= 180.0);
    int32_t x = guessIndex(longitude + 180.0, cellWidthDegrees, lastCellX);
    while (x > 0 && longitude < westEdgeOfColumn(x)) --x;
    return x;
}

int32_t rowAt(double latitude) {
    POSITION_ASSERT(latitude >= -90.0 && latitude <= 90.0);
    int32_t y = guessIndex(90.0 - latitude, cellHeightDegrees, lastCellY);
    while (y > 0 && latitude > northEdgeOfRow(y)) --y;
    return y;
}

CellIndex cellAt(double latitude, double longitude) { return {columnAt(longitude), rowAt(latitude)}; }

int32_t columnEndingAt(double longitude) {
    POSITION_ASSERT(longitude >= -180.0 && longitude <= 180.0);
    int32_t x = guessIndex(longitude + 180.0, cellWidthDegrees, lastCellX);
    while (x > 0 && longitude <= westEdgeOfColumn(x)) --x;
    return x;
}

int32_t rowEndingAt(double latitude) {
    POSITION_ASSERT(latitude >= -90.0 && latitude <= 90.0);
    int32_t y = guessIndex(90.0 - latitude, cellHeightDegrees, lastCellY);
    while (y > 0 && latitude >= northEdgeOfRow(y)) --y;
    return y;
}

bool readCoordinate(std::string_view text, Axis axis, double& value, std::string& reason) {
    text = trimBlanks(text);
    if (text.empty()) {
        reason = std::string(axisName(axis)) + " is missing";
        return false;
    }
    double angle = 0.0;
    if (text.find(':') != std::string_view::npos) {
        if (!readDegreeText(text, axis, angle, reason)) return false;
    } else {
        std::size_t consumed = 0;
        if (readDecimalFraction(text, angle, &consumed) == NumberRead::noDigits || consumed != text.size()) {
            reason = std::string(axisName(axis)) + " " + std::string(text) +
                     " is not an angle in decimal degrees or degree text D:M:S";
            return false;
        }
    }
    const double limit = axisLimit(axis);
    if (!(angle >= -limit && angle <= limit)) {
        reason = std::string(axisName(axis)) + " " + std::string(text) + " is outside " + formatFixed(-limit, 0) +
                 " to " + formatFixed(limit, 0);
        return false;
    }
    value = angle;
    return true;
}

bool readPosition(std::string_view text, Position& position, std::string& reason) {
    std::string_view latitude, longitude;
    if (!splitAtOneComma(text, latitude, longitude)) {
        reason = "Not a position LAT,LON";
        return false;
    }
    Position read{};
    if (!readCoordinate(latitude, Axis::latitude, read.latitude, reason) ||
        !readCoordinate(longitude, Axis::longitude, read.longitude, reason))
        return false;
    position = read;
    return true;
}
