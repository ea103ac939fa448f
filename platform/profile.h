// Profile (INI) files read and written the way the Windows profile functions
// treat them, as pure functions over the file's text.
//
// - Lines end with LF or CR LF; the last line may have no line end.
// - Blanks (space, TAB, CR, VT, FF) at either end of a line are ignored.
// - A line whose first character is ";" is a comment; a ";" anywhere else is text.
// - "[name]" starts a section; the name runs to the last "]" of the line.
// - "name=value" is a key; a line without "=" is no key, and lines before
//   the first section belong to none.
// - Section and key names match without regard to case, surrounding blanks ignored.
// - Blanks around "=" are dropped; a value in matching double or single
//   quotes is read without them, an unmatched quote is kept.
// - Only the first section of a name is looked at, and in it the first key of a name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "numtext.h"

namespace profile {

/// The value of `key` in `section` of the profile text `text`; nothing when
/// the section or the key is missing.
std::optional<std::string> findValue(std::string_view text, std::string_view section, std::string_view key);

/// `text` with `key` in `section` set to `value`: the value replaced where it
/// stands (the key's spelling kept), else the key added after the section's
/// last line, else the section added at the end. Every other byte stays; a new
/// line ends the way the text's first line does (CR LF when it has none).
std::string withValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value);

/// Reads a profile integer as GetPrivateProfileInt does: blanks, one optional
/// sign, then decimal digits or "0x" and hexadecimal digits; 0 without digits.
/// A number beyond the signed 32-bit range gives outOfRange, never a wrapped value.
NumberRead readInteger(std::string_view text, int32_t& value);

/// What keeps a value from being read back byte for byte once it is written.
enum class ValueProblem {
    none,
    lineBreak,       ///< a CR, LF or NUL, which would end its line
    blankAtAnEnd,    ///< a blank (space, TAB, VT, FF, or Ctrl-Z, which Windows drops too) at its start or end
    inDoubleQuotes,  ///< two or more characters enclosed in double quotes, which a read takes away
    inSingleQuotes,  ///< the same with single quotes
};

/// Why `value`, written under a key by withValue or WritePrivateProfileStringA,
/// would not be read back as it is by findValue or GetPrivateProfileStringA;
/// none when it would be.
ValueProblem storedValueProblem(std::string_view value);

}  // namespace profile
