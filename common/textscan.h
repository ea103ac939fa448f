// Small rules for reading typed text, shared by every module that reads it:
// which characters are blanks and digits, trimming, and splitting a pair or a
// list at its commas.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

/// A blank between the parts of a typed value or a command line: space or TAB.
bool isBlank(char c);
/// White space as the C library's isspace sees it in the "C" locale: space,
/// TAB, LF, VT, FF and CR.
bool isWhiteSpace(char c);
/// A decimal digit, 0 to 9.
bool isDigit(char c);
/// True when `text` is at least one character long and holds digits only.
bool isDigits(std::string_view text);

/// `text` without the blanks at its start and end.
std::string_view trimBlanks(std::string_view text);

/// Splits `text` at its one comma into the parts before and after it. False,
/// with both parts left as they were, when the text holds no comma or more than one.
bool splitAtOneComma(std::string_view text, std::string_view& before, std::string_view& after);

/// Splits `text` at every comma and puts the first parts into `parts`, as
/// many as it holds. Returns the number of parts the text has, one more than
/// its commas, so that a caller tells a text of too many parts from one that fits.
std::size_t splitAtCommas(std::string_view text, std::span<std::string_view> parts);
