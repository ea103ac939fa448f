#include "inputcell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "assertion.h"
#include "numtext.h"
#include "paths.h"

namespace {

constexpr const char* keyword = "Gridcell";
constexpr const char* valueSet = " 1234567890";
constexpr std::size_t maxValueText = 255;

enum class Axis { x, y };

/// Both lookups: the value text after the keyword (for y, after the first
/// comma that follows it), converted as a whole number.
int32_t lookUp(const InputText& input, const char* filename, Axis axis, Trace trace) {
    LATMESH_ASSERT_TEXT(nullptr != filename, "NULL!=filename", "latmesh");
    const char* tag = axis == Axis::x ? "[getXfromFile] " : "[getYfromFile] ";
    const char letter = axis == Axis::x ? 'X' : 'Y';
    // A failure message stands on the line of its tag.
    auto tagFailure = [tag, trace] {
        if (trace.at(2)) trace.put(tag);
    };

    const std::string& text = input.text;
    switch (input.status) {
        case InputText::Status::ok: break;
        case InputText::Status::unreadable:
            tagFailure();
            std::printf("Can't read file %s\nStop\n", filename);
            return -1;
        case InputText::Status::noMemory:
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
    const std::size_t end = std::min(text.find_first_not_of(valueSet, start), text.size());
    if (end - start > maxValueText) {
        tagFailure();
        std::printf("Can't use %c value longer than %d characters from input file %s\n", letter, static_cast<int>(maxValueText),
                    filename);
        return -1;
    }
    const std::string valueText = text.substr(start, end - start);
    if (trace.at(2))
        trace.put(std::string(tag) + "Use " + letter + " value " + valueText + " from input file " + filename + "\n");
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

InputText readInputText(platform::Files& files, const char* filename) {
    LATMESH_ASSERT_TEXT(nullptr != filename, "NULL!=filename", "latmesh");
    InputText input;
    try {
        std::string bytes;
        if (!files.readFile(filename, bytes)) {
            input.status = InputText::Status::unreadable;
            return input;
        }
        const std::size_t end = std::min(bytes.find('\x1a'), bytes.find('\0'));
        if (end != std::string::npos) bytes.resize(end);
        std::erase(bytes, '\r');
        input.text = std::move(bytes);
    } catch (const std::bad_alloc&) {
        input.status = InputText::Status::noMemory;
        input.text.clear();
    }
    return input;
}

bool readInputCell(platform::Files& files, const platform::PathSyntax& syntax, const std::string& inputfile,
                   CellIndex& cell, Trace trace) {
    if (inputfile.empty()) return true;
    if (checkFile(files, syntax, inputfile.c_str()) < 1) {
        std::printf("Can't open inputfile %s\n", inputfile.c_str());
        return false;
    }
    // Both lookups run on the one reading, whatever the first one gave.
    const InputText input = readInputText(files, inputfile.c_str());
    cell.x = getXfromFile(input, inputfile.c_str(), trace);
    cell.y = getYfromFile(input, inputfile.c_str(), trace);
    return true;
}

int32_t getXfromFile(const InputText& input, const char* filename, Trace trace) {
    return lookUp(input, filename, Axis::x, trace);
}

int32_t getYfromFile(const InputText& input, const char* filename, Trace trace) {
    return lookUp(input, filename, Axis::y, trace);
}
