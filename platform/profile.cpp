#include "profile.h"

#include <vector>

#include "textscan.h"

namespace profile {
namespace {

// Lines are split at LF before anything is trimmed, so white space within
// one is blanks, CR, VT and FF.
std::string_view trim(std::string_view text) { return trimWhiteSpace(text); }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

/// One line of the text, with offsets into it.
struct Line {
    std::size_t start = 0;       ///< first byte of the line
    std::size_t end = 0;         ///< one past its last byte before the line end (CR LF or LF)
    std::size_t next = 0;        ///< first byte of the following line
    enum Kind { other, blank, section, key } kind = other;
    std::string_view name;       ///< section or key name, trimmed
    std::size_t valueStart = 0;  ///< of a key: the byte after its "="
};

Line scanLine(std::string_view text, std::size_t start) {
    Line line;
    line.start = start;
    const std::size_t lf = text.find('\n', start);
    line.next = lf == std::string_view::npos ? text.size() : lf + 1;
    line.end = lf == std::string_view::npos ? text.size() : lf;
    if (line.end > start && text[line.end - 1] == '\r') --line.end;

    const std::string_view content = trim(text.substr(start, line.end - start));
    if (content.empty()) {
        line.kind = Line::blank;
    } else if (content.front() == ';') {
        line.kind = Line::other;
    } else if (const std::size_t close = content.rfind(']'); content.front() == '[' && close != std::string_view::npos) {
        line.kind = Line::section;
        line.name = trim(content.substr(1, close - 1));
    } else if (const std::size_t equals = content.find('='); equals != std::string_view::npos) {
        line.kind = Line::key;
        line.name = trim(content.substr(0, equals));
        line.valueStart = static_cast<std::size_t>(content.data() - text.data()) + equals + 1;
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

std::string_view lineEndOf(std::string_view text) {
    const std::size_t lf = text.find('\n');
    return lf != std::string_view::npos && (lf == 0 || text[lf - 1] != '\r') ? "\n" : "\r\n";
}

int hexDigit(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> findValue(std::string_view text, std::string_view section, std::string_view key) {
    const Location where = locate(text, section, key);
    if (!where.key) return std::nullopt;
    std::string_view value = trim(text.substr(where.key->valueStart, where.key->end - where.key->valueStart));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

std::string withValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
    const Location where = locate(text, section, key);
    const std::string_view lineEnd = lineEndOf(text);
    std::string result;
    if (where.key) {
        result.append(text.substr(0, where.key->valueStart)).append(value);
        result.append(text.substr(where.key->end));
        return result;
    }
    // The new lines go after the section's last line, or after the whole text.
    const std::size_t at = where.last ? where.last->next : text.size();
    result.append(text.substr(0, at));
    if (at > 0 && text[at - 1] != '\n') result.append(lineEnd);
    if (!where.section) result.append("[").append(section).append("]").append(lineEnd);
    result.append(key).append("=").append(value).append(lineEnd);
    result.append(text.substr(at));
    return result;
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
