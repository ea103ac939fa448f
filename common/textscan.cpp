/*
 * Character tests and comma splitting on string views. Nothing is copied: the parts point into the
 * caller's text and must not outlive it.
 */
#include "textscan.h"

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isWhiteSpace(char c) { return isBlank(c) || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isDigits(std::string_view text) {
    // Without this, the loop would accept an empty text, having found no wrong character.
    if (text.empty()) return false;
    for (const char c : text)
        if (!isDigit(c)) return false;
    return true;
}

namespace {

std::string_view trimWith(std::string_view text, bool (*drop)(char)) {
    while (!text.empty() && drop(text.front())) text.remove_prefix(1);
    while (!text.empty() && drop(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string_view trimBlanks(std::string_view text) { return trimWith(text, isBlank); }

bool splitAtOneComma(std::string_view text, std::string_view& before, std::string_view& after) {
    const std::size_t comma = text.find(',');
    // Both searches come before any assignment, so a refusal leaves the outputs untouched.
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) return false;
    before = text.substr(0, comma);
    after = text.substr(comma + 1);
    return true;
}

std::size_t splitAtCommas(std::string_view text, std::span<std::string_view> parts) {
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        // Parts beyond the room are counted but not stored.
        if (count < parts.size())
            parts[count] = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        ++count;
        if (comma == std::string_view::npos) return count;
        // After a trailing comma this equals the text's length, which substr allows: "a," has a
        // second, empty part.
        start = comma + 1;
    }
}
