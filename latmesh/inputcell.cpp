/*
 * Reads the two indices of a cell out of a text file. Each lookup loads the file afresh, finds the
 * keyword and cuts out the run of digits and spaces after it, or, for the row, after the next
 * comma. The lookups hand nothing to each other, so one can fail while the other succeeds; a
 * failed one prints its reason and yields -1.
 */
#include "inputcell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "assertion.h"
#include "debuglevel.h"
#include "numtext.h"
#include "paths.h"

namespace {

constexpr const char* keyword = "Gridcell";
// A comma, a line break or a minus sign is outside this set and so ends a value.
constexpr const char* valueSet = " 1234567890";
constexpr std::size_t maxValueText = 255;

enum class Axis { x, y };

enum class ReadResult { ok, unreadable, noMemory };

/// The text of the file as a text-mode read gives it: every CR dropped, and
/// the text ending at a Ctrl-Z or at a zero byte.
ReadResult readText(const char* filename, std::string& text) {
    // Binary mode leaves the bytes as they are, so the loop below treats CR and Ctrl-Z alike on
    // every platform.
    std::FILE* stream = std::fopen(filename, "rb");
    if (stream == nullptr) return ReadResult::unreadable;
    ReadResult result = ReadResult::ok;
    try {
        char chunk[4096];
        bool ended = false;
        for (std::size_t n = 0; !ended && (n = std::fread(chunk, 1, sizeof chunk, stream)) > 0;) {
            for (std::size_t i = 0; i < n && !ended; ++i) {
                ended = chunk[i] == '\x1a' || chunk[i] == '\0';
                if (!ended && chunk[i] != '\r') text.push_back(chunk[i]);
            }
        }
        // fread gives 0 on an error as well as at the end of the file; ferror tells them apart and
        // needs the stream still open.
        if (std::ferror(stream)) result = ReadResult::unreadable;
    } catch (const std::bad_alloc&) {
        // Caught here rather than passed on, so that the fclose below still runs.
        result = ReadResult::noMemory;
    }
    std::fclose(stream);
    return result;
}

/// Both lookups: the value text after the keyword (for y, after the first
/// comma that follows it), converted as a whole number.
int32_t lookUp(const char* filename, Axis axis) {
    LATMESH_ASSERT_TEXT(nullptr != filename, "NULL!=filename", "latmesh");
    const char* tag = axis == Axis::x ? "[getXfromFile] " : "[getYfromFile] ";
    const char letter = axis == Axis::x ? 'X' : 'Y';
    // A failure message stands on the line of its tag.
    auto tagFailure = [tag] {
        if (DebugLevel > 1) std::printf("%s", tag);
    };

    std::string text;
    switch (readText(filename, text)) {
        case ReadResult::ok: break;
        case ReadResult::unreadable:
            tagFailure();
            std::printf("Can't read file %s\nStop\n", filename);
            return -1;
        case ReadResult::noMemory:
            tagFailure();
            std::printf(axis == Axis::x ? "Can't allocate memory\n" : " Can't allocate memory\n");
            return -1;
    }
    std::size_t start = text.find(keyword);
    if (start == std::string::npos) {
        tagFailure();
        std::printf("Can't find keyword %s in input file %s\n", keyword, filename);
        return -1;
    }
    // In "Gridcell 400,100" the x value starts at 8 and ends before the comma at 12, giving "
    // 400"; y starts at 13 and gives "100".
    start += std::strlen(keyword);
    if (axis == Axis::y) {
        start = text.find(',', start);
        if (start == std::string::npos) {
            tagFailure();
            std::printf("Can't find comma after keyword %s in input file %s\n", keyword, filename);
            return -1;
        }
        ++start;
    }
    // A value that runs to the end of the text gives npos, which min turns into the text's size.
    const std::size_t end = std::min(text.find_first_not_of(valueSet, start), text.size());
    // Spaces count too: 255 characters pass, 256 are refused.
    if (end - start > maxValueText) {
        tagFailure();
        std::printf("Can't use %c value longer than %d characters from input file %s\n", letter, static_cast<int>(maxValueText),
                    filename);
        return -1;
    }
    const std::string valueText = text.substr(start, end - start);
    if (DebugLevel > 1) std::printf("%sUse %c value %s from input file %s\n", tag, letter, valueText.c_str(), filename);
    int32_t value = 0;
    if (readWholeNumber(valueText, value) == NumberRead::outOfRange) {
        tagFailure();
        std::printf("Can't use %c value %s from input file %s: out of range 0 to %d\n", letter, valueText.c_str(),
                    filename, INT32_MAX);
        return -1;
    }
    return value;
}

}  // namespace

// True does not mean that a cell was found: after a failed lookup the caller still gets true, with
// -1 in that index.
bool readInputCell(Settings& settings) {
    if (settings.inputfile.empty()) return true;
    if (checkFile(settings.inputfile.c_str()) < 1) {
        std::printf("Can't open inputfile %s\n", settings.inputfile.c_str());
        return false;
    }
    // Both lookups run, whatever the first one gave.
    settings.cell.x = getXfromFile(settings.inputfile.c_str());
    settings.cell.y = getYfromFile(settings.inputfile.c_str());
    return true;
}

int32_t getXfromFile(const char* filename) { return lookUp(filename, Axis::x); }

int32_t getYfromFile(const char* filename) { return lookUp(filename, Axis::y); }
