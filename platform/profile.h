// Profile (INI) files read and written the way the Windows profile functions
// (GetPrivateProfileStringA, WritePrivateProfileStringA) treat them, as pure
// functions over the file's bytes.
//
// - A file that starts with a byte-order mark holds its text in UTF-8 (EF BB
//   BF), UTF-16 LE (FF FE) or UTF-16 BE (FE FF); without one, its bytes are
//   the text. Values of a UTF-16 file are given in UTF-8.
// - Lines end with CR LF, LF or CR alone; the last line may have no line end.
// - Blanks (space, TAB, VT, FF, Ctrl-Z) at either end of a line are ignored.
// - A line whose first character is ";" is a comment; a ";" anywhere else is text.
// - "[name]" starts a section; the name runs to the last "]" of the line.
// - Any other line is a key: "name=value", or a name alone, which is a key
//   without a value (read as missing, and hiding a later key of its name).
//   Lines before the first section belong to none.
// - Section and key names match without regard to case, surrounding blanks ignored.
// - Blanks around "=" are dropped; a value in matching double or single
//   quotes is read without them, an unmatched quote is kept.
// - Only the first section of a name is looked at, and in it the first key of a name.
// - A NUL ends a section name, a key name or a value (the rest of its line is
//   passed over), as it ends the texts that the Windows functions compare and copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "numtext.h"

namespace profile {

/// The value of `key` in `section` of the profile file whose bytes are
/// `file`; nothing when the section, the key or its value is missing.
std::optional<std::string> findValue(std::string_view file, std::string_view section, std::string_view key);

/// The bytes of the profile file `file` with `key` in `section` set to
/// `value`: the value replaced where it stands (the key's spelling kept),
/// else the key added after the section's last line, else the section added
/// at the end. Every other byte stays, the byte-order mark and the encoding
/// too; a new line ends the way the text's first line does (CR LF when it
/// has none). Nothing when the file is UTF-16 and the texts given are not
/// UTF-8, which it could not hold.
std::optional<std::string> withValue(std::string_view file, std::string_view section, std::string_view key,
                                     std::string_view value);

/// True when `after`, the bytes of the profile file `before` once `key` in
/// `section` was set to `value` (by withValue or WritePrivateProfileStringA),
/// holds all that `before` did: `key` reads as `value`, and every other
/// section, key (with what it reads as) and comment line that a reader finds
/// in `before` is in `after` too; false for a file cut short. Lines that
/// hold a NUL are not compared: a rewrite by the Windows functions ends
/// them at the NUL.
bool rewrittenWhole(std::string_view before, std::string_view after, std::string_view section, std::string_view key,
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
