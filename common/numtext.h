// Number <-> text rules shared by every module, identical on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// `value` with exactly `decimals` digits after the point (any count from 0), rounded half away
/// from zero at the first dropped digit of its exact decimal expansion; left-padded
/// with blanks to `width`. A result that reads as zero never carries a minus sign.
/// This is "%<width>.<decimals>f" with one rounding rule for all C libraries.
std::string formatFixed(double value, int decimals, int width = 0);

/// Outcome of reading a number from the front of a text.
enum class NumberRead {
    ok,          ///< digits were read and the value fits
    noDigits,    ///< no digits: the value is 0
    outOfRange,  ///< digits were read but do not fit: the value is saturated
};

/// Reads a whole number as atoi does, without undefined behaviour: leading white
/// space, one optional sign, decimal digits up to the first other character.
/// `value` gets the number (0 without digits, INT32_MIN/INT32_MAX when out of range);
/// `consumed`, if given, the count of characters used (0 without digits).
NumberRead readWholeNumber(std::string_view text, int32_t& value, std::size_t* consumed = nullptr);

/// Reads a decimal fraction as atof does, locale-free: leading white space, one
/// optional sign, digits with one optional "." and an optional exponent. No "inf",
/// "nan" or hexadecimal forms. 0.0 without digits; out of range gives +-HUGE_VAL.
NumberRead readDecimalFraction(std::string_view text, double& value, std::size_t* consumed = nullptr);
