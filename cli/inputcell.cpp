#include "inputcell.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "assertion.h"
#include "numtext.h"
#include "paths.h"

namespace {

constexpr const char* keyword = "Gridcell";
constexpr const char* valueSet = " 1234567890";
constexpr std::size_t maxValueText = 255;

enum class Axis { x, y };

/// True for the characters of a value text.
bool isValueCharacter(char c) { return std::strchr(valueSet, c) != nullptr && c != '\0'; }

/// Finds the value texts of an input file in its bytes as they come, piece by
/// piece, keeping no more of them than the value texts.
class ValueScanner {
public:
    explicit ValueScanner(InputText& input) : input_(input) {}

    /// Takes the next bytes of the file; false once no later byte can change what was found.
    bool take(std::string_view bytes) {
        for (const char c : bytes) {
            if (c == '\r') continue;                     // a text-mode read drops every CR
            if (c == '\x1a' || c == '\0') return false;  // and ends at a Ctrl-Z or a zero byte
            if (!next(c)) return false;
        }
        return true;
    }

private:
    enum class Stage { keyword, column, comma, row };

    bool next(char c) {
        switch (stage_) {
            case Stage::keyword:
                // No start of the keyword is also its end, so a byte that does
                // not go on with the match can only start a new one.
                matched_ = c == keyword[matched_] ? matched_ + 1 : (c == keyword[0] ? 1 : 0);
                if (keyword[matched_] == '\0') {
                    input_.x.found = true;
                    stage_ = Stage::column;
                }
                return true;
            case Stage::column:
                if (isValueCharacter(c)) {
                    add(input_.x, c);
                    return true;
                }
                stage_ = Stage::comma;
                [[fallthrough]];  // the comma may be the byte that ends the column
            case Stage::comma:
                if (c == ',') {
                    input_.y.found = true;
                    stage_ = Stage::row;
                }
                return true;
            case Stage::row:
                if (!isValueCharacter(c)) return false;
                add(input_.y, c);
                return !input_.y.tooLong;
        }
        return false;
    }

    static void add(InputValue& value, char c) {
        if (value.text.size() == maxValueText) {
            value.tooLong = true;
            value.text.clear();
        }
        if (!value.tooLong) value.text += c;
    }

    InputText& input_;
    Stage stage_ = Stage::keyword;
    std::size_t matched_ = 0;  ///< the bytes of the keyword matched so far
};

/// Both lookups: the value text after the keyword (for y, after the first
/// comma that follows it), converted as a whole number.
int32_t lookUp(const InputText& input, const char* filename, Axis axis, Trace trace, std::string& message) {
    LATMESH_ASSERT_TEXT(nullptr != filename, "NULL!=filename", "latmesh");
    const char* tag = axis == Axis::x ? "[getXfromFile] " : "[getYfromFile] ";
    const char letter = axis == Axis::x ? 'X' : 'Y';
    // A failure message stands on the line of its tag.
    auto tagFailure = [tag, trace] {
        if (trace.at(2)) trace.put(tag);
    };

    switch (input.status) {
        case InputText::Status::ok: break;
        case InputText::Status::unreadable:
            tagFailure();
            message = std::string("Can't read file ") + filename + "\nStop\n";
            return -1;
        case InputText::Status::noMemory:
            tagFailure();
            message = axis == Axis::x ? "Can't allocate memory\n" : " Can't allocate memory\n";
            return -1;
    }
    if (!input.x.found) {
        tagFailure();
        message = std::string("Can't find keyword ") + keyword + " in input file " + filename + "\n";
        return -1;
    }
    if (axis == Axis::y && !input.y.found) {
        tagFailure();
        message = std::string("Can't find comma after keyword ") + keyword + " in input file " + filename + "\n";
        return -1;
    }
    const InputValue& found = axis == Axis::x ? input.x : input.y;
    if (found.tooLong) {
        tagFailure();
        message = std::string("Can't use ") + letter + " value longer than " + std::to_string(maxValueText) +
                  " characters from input file " + filename + "\n";
        return -1;
    }
    const std::string& valueText = found.text;
    if (trace.at(2))
        trace.put(std::string(tag) + "Use " + letter + " value " + valueText + " from input file " + filename + "\n");
    int32_t value = 0;
    if (readWholeNumber(valueText, value) == NumberRead::outOfRange) {
        tagFailure();
        message = std::string("Can't use ") + letter + " value " + valueText + " from input file " + filename +
                  ": out of range 0 to " + std::to_string(INT32_MAX) + "\n";
        return -1;
    }
    return value;
}

}  // namespace

InputText readInputText(platform::Files& files, const char* filename) {
    LATMESH_ASSERT_TEXT(nullptr != filename, "NULL!=filename", "latmesh");
    InputText input;
    try {
        ValueScanner scanner(input);
        if (!files.readFileChunks(filename, [&scanner](std::string_view bytes) { return scanner.take(bytes); })) {
            input = InputText();
            input.status = InputText::Status::unreadable;
        }
    } catch (const std::bad_alloc&) {
        input = InputText();
        input.status = InputText::Status::noMemory;
    }
    return input;
}

bool readInputCell(platform::Files& files, const platform::PathSyntax& syntax, const std::string& inputfile,
                   CellIndex& cell, platform::Console& console, Trace trace) {
    if (inputfile.empty()) return true;
    if (checkFile(files, syntax, inputfile.c_str()) < 1) {
        console.print("Can't open inputfile " + inputfile + "\n");
        return false;
    }
    // Both lookups run on the one reading, whatever the first one gave; each
    // message comes after the traces of its lookup.
    const InputText input = readInputText(files, inputfile.c_str());
    std::string message;
    cell.x = getXfromFile(input, inputfile.c_str(), trace, message);
    console.print(message);
    message.clear();
    cell.y = getYfromFile(input, inputfile.c_str(), trace, message);
    console.print(message);
    return true;
}

int32_t getXfromFile(const InputText& input, const char* filename, Trace trace, std::string& message) {
    return lookUp(input, filename, Axis::x, trace, message);
}

int32_t getYfromFile(const InputText& input, const char* filename, Trace trace, std::string& message) {
    return lookUp(input, filename, Axis::y, trace, message);
}
