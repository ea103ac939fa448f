#include "gridlib.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "assertion.h"
#include "numtext.h"

#define GRIDLIB_ASSERT(expr, text) LATMESH_ASSERT_TEXT(expr, text, "gridlib")

namespace {

// Minutes and seconds become degrees by multiplication with these constants,
// never by division: the two differ in the last bit for some minute counts.
constexpr double kDegreesPerMinute = 1.0 / 60.0;
constexpr double kDegreesPerSecond = 1.0 / 3600.0;

// Added to the minutes before they are split, so that a value a hair below a
// whole minute counts as that minute.
constexpr double kMinuteNudge = 1e-08;

// The field after the first ':' of a degree text, or nothing when the text has
// no separator. A ':' in first place does not separate: the text is then read
// from its start as a whole.
bool afterSeparator(std::string_view text, std::string_view& rest) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    rest = text.substr(colon + 1);
    return true;
}

int readInteger(std::string_view text) {
    int32_t value = 0;
    readWholeNumber(text, value);
    return value;
}

double readNumber(std::string_view text) {
    double value = 0.0;
    readDecimalFraction(text, value);
    return value;
}

// The minutes of a degree text: the integer after the first separator, or
// at the start of a text without one.
int minutesOf(std::string_view text) {
    std::string_view rest;
    return readInteger(afterSeparator(text, rest) ? rest : text);
}

// The seconds of a degree text: the number after the second separator, 0.0
// with only one, or the number at the start of a text without one.
double secondsOf(std::string_view text) {
    std::string_view afterDegrees, afterMinutes;
    if (!afterSeparator(text, afterDegrees)) return readNumber(text);
    if (afterSeparator(afterDegrees, afterMinutes)) return readNumber(afterMinutes);
    return 0.0;
}

}  // namespace

bool isDegreeTextInRange(const char* Degree) {
    if (Degree == nullptr) return false;
    const int minutes = minutesOf(Degree);
    const double seconds = secondsOf(Degree);
    return minutes >= 0 && minutes <= 60 && seconds >= 0.0 && seconds <= 60.0;
}

double westEdgeOfColumn(int32_t x) { return static_cast<double>(x) * 15.0 * 0.03125 + -180.0; }

double northEdgeOfRow(int32_t y) { return 90.0 - static_cast<double>(y) * 45.0 * 0.0078125; }

double getLongitudeOfCellX(int32_t CellX, Trace trace) {
    GRIDLIB_ASSERT(static_cast<double>(CellX) < 769.0, "CellX < 769.0");
    const double longitude = westEdgeOfColumn(CellX);
    if (trace.at(2)) trace.put("Coord: " + formatFixed(longitude, 8, 8) + " - CellX: " + std::to_string(CellX) + "\n");
    return longitude;
}

double getLatitudeOfCellY(int32_t CellY, Trace trace) {
    GRIDLIB_ASSERT(CellY <= 512, "CellY <= 512");
    const double latitude = northEdgeOfRow(CellY);
    if (trace.at(2)) trace.put("Coord: " + formatFixed(latitude, 8, 8) + " - CellY: " + std::to_string(CellY) + "\n");
    return latitude;
}

std::string getDegreeString(double angle) {
    const double magnitude = std::fabs(angle);
    double degrees = std::trunc(magnitude);
    const double fraction = magnitude - degrees;  // exact

    double minutesWithNudge = fraction * 60.0;
    minutesWithNudge = minutesWithNudge + kMinuteNudge;
    // Only a non-finite angle gives minutes outside 0..61; they count as 0
    // instead of being converted with undefined behaviour.
    int minutes = minutesWithNudge >= 0.0 && minutesWithNudge < 61.0 ? static_cast<int>(minutesWithNudge) : 0;
    const double seconds = (minutesWithNudge - minutes) * 60.0;
    if (minutes == 60) {
        minutes = 0;
        degrees = degrees + 1.0;
    }

    // The whole degrees are written from the double, exact for any magnitude.
    std::string text = angle < 0.0 ? "-" : "";
    text += formatFixed(degrees, 0);
    text += ':';
    text += std::to_string(minutes);
    text += ':';
    text += formatFixed(seconds, 4, 2);
    return text;
}

std::string getLatString(double X, Trace trace) {
    GRIDLIB_ASSERT(X <= 90.0, "X <= 90");
    GRIDLIB_ASSERT(X >= -90.0, "X >= -90");
    std::string text = getDegreeString(X);
    if (trace.at(3)) trace.put("Lat-String: " + text + "\n");
    return text;
}

std::string getLongString(double Y, Trace trace) {
    GRIDLIB_ASSERT(Y <= 180.0, "Y <= 180");
    GRIDLIB_ASSERT(Y >= -180.0, "Y >= -180");
    std::string text = getDegreeString(Y);
    if (trace.at(3)) trace.put("Long-String: " + text + "\n");
    return text;
}

int getDegrees(const char* Degree) {
    GRIDLIB_ASSERT(Degree != nullptr, "Degree != NULL");
    // The integer stops at the first ':' by itself.
    return readInteger(Degree);
}

int getMinutes(const char* Degree) {
    GRIDLIB_ASSERT(Degree != nullptr, "Degree != NULL");
    const int result = minutesOf(Degree);
    GRIDLIB_ASSERT(result >= 0, "result >= 0");
    GRIDLIB_ASSERT(result <= 60, "result <= 60");
    return result;
}

double getSeconds(const char* Degree) {
    GRIDLIB_ASSERT(Degree != nullptr, "Degree != NULL");
    const double result = secondsOf(Degree);
    GRIDLIB_ASSERT(result >= 0.0, "result >= 0.0");
    GRIDLIB_ASSERT(result <= 60.0, "result <= 60.0");
    return result;
}

double getDoubleFromString(const char* Degree, Trace trace) {
    GRIDLIB_ASSERT(Degree != nullptr, "Degree != NULL");
    if (trace.at(2)) trace.put(std::string("[getDoubleFromString] ") + Degree);
    double angle = static_cast<double>(getDegrees(Degree));
    const int minutes = getMinutes(Degree);
    const double seconds = getSeconds(Degree);
    // The degrees of a text such as -0:25:0.0000 read as 0; the leading '-'
    // gives the angle its sign.
    if (Degree[0] == '-') {
        angle = angle - minutes * kDegreesPerMinute;
        angle = angle - seconds * kDegreesPerSecond;
    } else {
        angle = minutes * kDegreesPerMinute + angle;
        angle = seconds * kDegreesPerSecond + angle;
    }
    if (trace.at(2)) trace.put(" -> " + formatFixed(angle, 8, 8) + "\n");
    return angle;
}

double getNextGridValue(double value, int32_t MinuteDist, Trace trace) {
    GRIDLIB_ASSERT(0 < MinuteDist, "0 < MinuteDist");
    const std::string text = getDegreeString(value);
    // Degrees and minutes are kept in 64 bits so that no step can overflow,
    // whatever the degrees read or the step; in range they are the same as
    // 32-bit arithmetic.
    int64_t degrees = getDegrees(text.c_str());
    int64_t minutes = getMinutes(text.c_str());
    const double seconds = getSeconds(text.c_str());
    const bool negative = text[0] == '-';

    if (seconds > 0.0) minutes = minutes + 1;
    if (MinuteDist >= 2) minutes = ((minutes + MinuteDist - 1) / MinuteDist) * MinuteDist;
    if (negative) {
        minutes = minutes - MinuteDist;
        if (minutes < 0) {
            minutes = minutes + 60;
            degrees = degrees + 1;
        }
    }
    if (minutes == 60) {
        minutes = 0;
        degrees = degrees < 0 ? degrees - 1 : degrees + 1;
    }

    const double gridMinutes = static_cast<double>(minutes) * kDegreesPerMinute;
    const double grid =
        negative ? static_cast<double>(degrees) - gridMinutes : gridMinutes + static_cast<double>(degrees);
    return getDoubleFromString(getDegreeString(grid).c_str(), trace);
}
