#include "runrequest.h"

#include <algorithm>

#include "numtext.h"
#include "settings.h"
#include "textscan.h"

std::optional<int32_t> readJobs(std::string_view text, std::string& message) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    if (!isDigits(digits)) {
        message = std::string(text) + " : Not a number of jobs\n";
        return std::nullopt;
    }
    // The number as it is written without leading zeros, so that one beyond
    // 32 bits is named as it was given.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    const std::string number = (negative && digits != "0" ? "-" : "") + std::string(digits);
    int32_t jobs = 0;
    if (readWholeNumber(number, jobs) == NumberRead::ok && jobs >= 1) return jobs;
    message = outOfRangeMessage("Jobs", number, 1, INT32_MAX);
    return std::nullopt;
}
