// The name of a case of a parameterised test, made from the words that
// describe it, so that test listings and ctest show what a case is about
// ("blanks around the key" becomes BlanksAroundTheKey) instead of its bytes.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

/// Every run of letters and digits of `about`, each starting with a capital;
/// apostrophes are dropped ("the key's" gives TheKeys), every other character
/// separates words.
inline std::string testCaseName(std::string_view about) {
    std::string name;
    bool wordStart = true;
    for (const char c : about) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\'') continue;
        if (std::isalnum(u) == 0) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(u)) : c;
        wordStart = false;
    }
    return name;
}
