// Counting in texts, for the tests of the map writers.
#pragma once

#include <cstddef>
#include <string>

/// How often `piece` stands in `text`, overlapping places counted.
inline std::size_t countOf(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}
