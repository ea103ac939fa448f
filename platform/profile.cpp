#include "profile.h"

#include <algorithm>
#include <map>
#include <set>

#include "textscan.h"

namespace profile {
namespace {

// ---- The file's bytes and its text ---------------------------------------------------

/// How the bytes of a file hold its text.
enum class Encoding { bytes, utf8, utf16le, utf16be };

/// A file's text, and what it takes to make the same bytes of it again.
struct Decoded {
    Encoding encoding = Encoding::bytes;
    std::string text;      ///< the bytes after the mark; UTF-16 as UTF-8
    std::string trailing;  ///< the odd last byte of a UTF-16 file, kept as it is
};

constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16leMark = "\xFF\xFE";
constexpr std::string_view utf16beMark = "\xFE\xFF";

std::string_view markOf(Encoding encoding) {
    switch (encoding) {
        case Encoding::bytes: return "";
        case Encoding::utf8: return utf8Mark;
        case Encoding::utf16le: return utf16leMark;
        case Encoding::utf16be: return utf16beMark;
    }
    return "";
}

/// Appends `code` (any value below 0x110000, a lone surrogate too) to `text` as
/// UTF-8 does; a lone surrogate takes the three bytes it would take as any
/// other code, so that the text can be turned back into the same units.
void appendUtf8(std::string& text, uint32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

/// The next code of the UTF-8 `text` at `at`, which it moves past; nothing
/// (and `at` unchanged) for a byte that starts no code. With
/// `surrogates`, the three-byte form of a lone surrogate counts as a code.
std::optional<uint32_t> nextUtf8(std::string_view text, std::size_t& at, bool surrogates) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    uint32_t code = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) length = 2, code = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, code = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, code = lead & 0x07, least = 0x10000;
    else return std::nullopt;
    if (at + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < least || code >= 0x110000) return std::nullopt;
    if (code >= 0xD800 && code < 0xE000 && !surrogates) return std::nullopt;
    at += length;
    return code;
}

/// True when `text` is UTF-8 (no lone surrogates).
bool isUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();)
        if (!nextUtf8(text, at, false)) return false;
    return true;
}

Decoded decode(std::string_view file) {
    Decoded decoded;
    if (file.substr(0, utf8Mark.size()) == utf8Mark) {
        decoded.encoding = Encoding::utf8;
        decoded.text = file.substr(utf8Mark.size());
        return decoded;
    }
    const bool little = file.substr(0, 2) == utf16leMark;
    if (!little && file.substr(0, 2) != utf16beMark) {
        decoded.text = file;
        return decoded;
    }
    decoded.encoding = little ? Encoding::utf16le : Encoding::utf16be;
    std::string_view units = file.substr(2);
    if (units.size() % 2 != 0) {
        decoded.trailing = units.substr(units.size() - 1);
        units.remove_suffix(1);
    }
    const auto unit = [&](std::size_t i) {
        const unsigned first = static_cast<unsigned char>(units[2 * i]);
        const unsigned second = static_cast<unsigned char>(units[2 * i + 1]);
        return little ? first | second << 8 : first << 8 | second;
    };
    const std::size_t count = units.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
            appendUtf8(decoded.text, 0x10000 + ((code - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else {
            appendUtf8(decoded.text, code);
        }
    }
    return decoded;
}

/// The bytes of `decoded`; its text is UTF-8, lone surrogates allowed.
std::string encode(const Decoded& decoded) {
    std::string file(markOf(decoded.encoding));
    if (decoded.encoding == Encoding::bytes || decoded.encoding == Encoding::utf8) return file + decoded.text;
    const bool little = decoded.encoding == Encoding::utf16le;
    const auto put = [&](uint32_t unit) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        file += little ? low : high;
        file += little ? high : low;
    };
    for (std::size_t at = 0; at < decoded.text.size();) {
        // The text is the file's own, and withValue lets only UTF-8 join it;
        // a byte that starts no code could not come from either.
        std::optional<uint32_t> next = nextUtf8(decoded.text, at, true);
        if (!next) ++at;
        const uint32_t code = next.value_or(0xFFFD);
        if (code >= 0x10000) {
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            put(code);
        }
    }
    return file + decoded.trailing;
}

// ---- The lines of the text -----------------------------------------------------------

/// The blanks the profile functions take off a line's ends: white space
/// within a line, and Ctrl-Z, the end mark of old DOS files.
bool isProfileBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isProfileBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isProfileBlank(text.back())) text.remove_suffix(1);
    return text;
}

/// `text` up to its first NUL: the Windows profile functions compare and
/// copy names and values as C strings, which end there.
std::string_view toNul(std::string_view text) { return text.substr(0, text.find('\0')); }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

constexpr std::size_t none = std::string_view::npos;

/// One line of the text, with offsets into it.
struct Line {
    std::size_t start = 0;  ///< first byte of the line
    std::size_t end = 0;    ///< one past its last byte before the line end (CR LF, LF or CR)
    std::size_t next = 0;   ///< first byte of the following line
    enum Kind { other, blank, section, key } kind = other;
    std::string_view name;          ///< section or key name, trimmed
    std::size_t nameEnd = 0;        ///< of a key: one past the last byte of its name
    std::size_t valueStart = none;  ///< of a key: the byte after its "=", none without one
};

Line scanLine(std::string_view text, std::size_t start) {
    Line line;
    line.start = start;
    line.end = std::min(text.find_first_of("\r\n", start), text.size());
    line.next = line.end;
    if (line.next < text.size()) line.next += text.substr(line.next, 2) == "\r\n" ? 2 : 1;

    const std::string_view content = trim(text.substr(start, line.end - start));
    const auto offset = [&](std::string_view part) { return static_cast<std::size_t>(part.data() - text.data()); };
    if (content.empty()) {
        line.kind = Line::blank;
    } else if (content.front() == ';') {
        line.kind = Line::other;
    } else if (const std::size_t close = content.rfind(']'); content.front() == '[' && close != none) {
        line.kind = Line::section;
        line.name = toNul(trim(content.substr(1, close - 1)));
    } else {
        line.kind = Line::key;
        const std::size_t equals = content.find('=');
        line.name = toNul(trim(content.substr(0, equals)));
        line.nameEnd = offset(line.name) + line.name.size();
        if (equals != none) line.valueStart = offset(content) + equals + 1;
    }
    return line;
}

/// Where a key stands: the first section of the name, its first key of the
/// name, and the section's last line that is not blank.
struct Location {
    std::optional<Line> section, key, last;
};

Location locate(std::string_view text, std::string_view section, std::string_view key) {
    section = trim(section);
    key = trim(key);
    Location where;
    for (std::size_t start = 0; start < text.size();) {
        const Line line = scanLine(text, start);
        start = line.next;
        if (line.kind == Line::section) {
            if (where.section) break;  // only the first section of the name counts
            if (sameName(line.name, section)) where.section = where.last = line;
        } else if (where.section) {
            if (line.kind != Line::blank) where.last = line;
            if (line.kind == Line::key && !where.key && sameName(line.name, key)) where.key = line;
        }
    }
    return where;
}

/// The line end of the text's first line: CR LF, LF or CR; CR LF when it has none.
std::string_view lineEndOf(std::string_view text) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == none) return "\r\n";
    if (text[end] == '\n') return "\n";
    return text.substr(end, 2) == "\r\n" ? "\r\n" : "\r";
}

int hexDigit(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string withValueInText(std::string_view text, std::string_view section, std::string_view key,
                            std::string_view value) {
    const Location where = locate(text, section, key);
    const std::string_view lineEnd = lineEndOf(text);
    std::string result;
    if (where.key) {
        // A key without "=" gets one after its name.
        const std::size_t at = where.key->valueStart != none ? where.key->valueStart : where.key->nameEnd;
        result.append(text.substr(0, at));
        if (where.key->valueStart == none) result.append("=");
        result.append(value).append(text.substr(where.key->end));
        return result;
    }
    // The new lines go after the section's last line, or after the whole text.
    const std::size_t at = where.last ? where.last->next : text.size();
    result.append(text.substr(0, at));
    if (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') result.append(lineEnd);
    if (!where.section) result.append("[").append(section).append("]").append(lineEnd);
    result.append(key).append("=").append(value).append(lineEnd);
    result.append(text.substr(at));
    return result;
}

/// The value of the key `line` of `text` as the profile functions give it:
/// blanks at its ends dropped, cut at a NUL, one pair of matching quotes
/// taken off; nothing for a key without "=".
std::optional<std::string> valueOf(std::string_view text, const Line& line) {
    if (line.valueStart == none) return std::nullopt;
    std::string_view value = toNul(trim(text.substr(line.valueStart, line.end - line.valueStart)));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

std::string lowered(std::string_view name) {
    std::string result(name);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

/// What a reader can find in a profile text: the sections that are read
/// (the first of each name), their keys that are read (the first of each
/// name) with what they read as, and the comment lines, each trimmed, with
/// how often it stands. Names are lowered, a key's as "<section>\n<key>".
/// A line that holds a NUL is left out: rewriting the file, the Windows
/// functions end it at the NUL, which may change how it reads.
struct Readings {
    std::set<std::string> sections;
    std::map<std::string, std::optional<std::string>> keys;
    std::map<std::string, std::size_t> comments;
};

Readings readingsOf(std::string_view text) {
    Readings readings;
    std::optional<std::string> section;  ///< the section being read, unless it is a later one of its name
    for (std::size_t start = 0; start < text.size();) {
        const Line line = scanLine(text, start);
        start = line.next;
        const std::string_view content = trim(text.substr(line.start, line.end - line.start));
        if (content.find('\0') != none) {
            if (line.kind == Line::section) section.reset();
            continue;
        }
        if (line.kind == Line::section) {
            section = lowered(line.name);
            if (!readings.sections.insert(*section).second) section.reset();
        } else if (line.kind == Line::key && section) {
            readings.keys.emplace(*section + '\n' + lowered(line.name), valueOf(text, line));
        } else if (line.kind == Line::other) {
            ++readings.comments[std::string(content)];
        }
    }
    return readings;
}

}  // namespace

std::optional<std::string> findValue(std::string_view file, std::string_view section, std::string_view key) {
    const std::string text = decode(file).text;
    const Location where = locate(text, section, key);
    if (!where.key) return std::nullopt;
    return valueOf(text, *where.key);
}

bool rewrittenWhole(std::string_view before, std::string_view after, std::string_view section, std::string_view key,
                    std::string_view value) {
    if (findValue(after, section, key) != std::optional<std::string>(value)) return false;
    const Readings was = readingsOf(decode(before).text);
    const Readings now = readingsOf(decode(after).text);
    const std::string written = lowered(trim(section)) + '\n' + lowered(trim(key));
    for (const std::string& name : was.sections)
        if (now.sections.count(name) == 0) return false;
    for (const auto& [name, read] : was.keys) {
        if (name == written) continue;
        const auto found = now.keys.find(name);
        if (found == now.keys.end() || found->second != read) return false;
    }
    for (const auto& [comment, count] : was.comments) {
        const auto found = now.comments.find(comment);
        if (found == now.comments.end() || found->second < count) return false;
    }
    return true;
}

std::optional<std::string> withValue(std::string_view file, std::string_view section, std::string_view key,
                                     std::string_view value) {
    Decoded decoded = decode(file);
    const bool unicode = decoded.encoding == Encoding::utf16le || decoded.encoding == Encoding::utf16be;
    if (unicode && !(isUtf8(section) && isUtf8(key) && isUtf8(value))) return std::nullopt;
    decoded.text = withValueInText(decoded.text, section, key, value);
    return encode(decoded);
}

NumberRead readInteger(std::string_view text, int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && isWhiteSpace(text[i])) ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (text.substr(i, 2) != "0x") return readWholeNumber(text, value);
    // Hexadecimal: accumulate the magnitude, stopping as soon as it leaves the range.
    const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
    int64_t magnitude = 0;
    for (i += 2; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
        magnitude = magnitude * 16 + hexDigit(text[i]);
        if (magnitude > limit) {
            value = negative ? INT32_MIN : INT32_MAX;
            return NumberRead::outOfRange;
        }
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return NumberRead::ok;
}

ValueProblem storedValueProblem(std::string_view value) {
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return ValueProblem::lineBreak;
    if (value.empty()) return ValueProblem::none;
    const auto blank = [](char c) { return isWhiteSpace(c) || c == '\x1a'; };
    if (blank(value.front()) || blank(value.back())) return ValueProblem::blankAtAnEnd;
    if (value.size() >= 2 && value.front() == value.back()) {
        if (value.front() == '"') return ValueProblem::inDoubleQuotes;
        if (value.front() == '\'') return ValueProblem::inSingleQuotes;
    }
    return ValueProblem::none;
}

}  // namespace profile
