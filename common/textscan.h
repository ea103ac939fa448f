// Small rules for reading typed text, shared by every module that reads it:
// which characters are blanks and digits, trimming, and splitting a pair at
// its comma.
#pragma once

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
