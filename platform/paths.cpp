/*
 * Takes paths apart, judges them and rebuilds them as text; checkFile alone turns to the file
 * system, through the Files it is given. checkFile and getOutputFilename both rest on splitPath,
 * while windowsNameProblem makes its own pass under the same rule for double-byte characters.
 * normalisedAbsolute and folderOf know '/' alone and take no syntax. Nothing is kept between
 * calls.
 */
#include "paths.h"

#include <string>
#include <string_view>
#include <vector>

#include "assertion.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

PathParts splitPath(const std::string& path, const platform::PathSyntax& syntax) {
    PathParts parts;
    std::size_t start = 0;
    // No letter is asked for, so "1:x" has the drive "1:". A ':' behind a lead byte belongs to
    // that character and makes no drive.
    if (path.size() >= 2 && path[1] == ':' && !syntax.isLeadByte(path[0])) {
        parts.drive = path.substr(0, 2);
        start = 2;
    }
    // Find the last separator and the last '.' after it, stepping over
    // double-byte characters whole so that a trail byte never counts.
    std::size_t afterSeparator = start;
    std::size_t lastDot = std::string::npos;
    for (std::size_t i = start; i < path.size(); ++i) {
        const char c = path[i];
        // A lead byte that ends the path has no trail byte to step over, so it is tested like a
        // plain byte.
        if (syntax.isLeadByte(c) && i + 1 < path.size()) {
            ++i;
        } else if (isSeparator(c)) {
            afterSeparator = i + 1;
            // Dots of folder names must not count: without this reset "\my.dir\cell" would get the
            // extension ".dir\cell".
            lastDot = std::string::npos;
        } else if (c == '.') {
            lastDot = i;
        }
    }
    parts.directory = path.substr(start, afterSeparator - start);
    if (lastDot == std::string::npos) {
        parts.name = path.substr(afterSeparator);
    } else {
        // For "..\data\cell.old.txt" afterSeparator is 8 and lastDot is 16: the name is the eight
        // characters "cell.old", the extension ".txt".
        parts.name = path.substr(afterSeparator, lastDot - afterSeparator);
        parts.extension = path.substr(lastDot);
    }
    return parts;
}

int checkFile(platform::Files& files, const platform::PathSyntax& syntax, const char* filename) {
    LATMESH_ASSERT_TEXT(nullptr != filename, "NULL!=filename", "latmesh");
    // A path such as "x/.ini" gives -1 even if the file exists, as its name part is empty; `files`
    // is not asked then.
    if (splitPath(filename, syntax).name.empty()) return -1;
    return files.fileCanBeOpened(filename) ? 1 : 0;
}

std::string getOutputFilename(const platform::PathSyntax& syntax, const char* filename) {
    LATMESH_ASSERT_TEXT(nullptr != filename, "NULL!=filename", "latmesh");
    const PathParts parts = splitPath(filename, syntax);
    return parts.drive + parts.directory + parts.name + ".asm";
}

WindowsNameProblem windowsNameProblem(const std::string& path, const platform::PathSyntax& syntax) {
    std::string_view rest = path;
    const auto prefixed = [&](std::string_view prefix) {
        if (rest.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (!(rest[i] == prefix[i] || (isSeparator(rest[i]) && isSeparator(prefix[i])))) return false;
        return true;
    };
    if (prefixed("\\\\.\\")) return WindowsNameProblem::none;
    const bool verbatim = prefixed("\\\\?\\");
    // Left in place, the '?' of the prefix would be reported as a refused character, and the
    // drive's colon would not stand second.
    if (verbatim) rest.remove_prefix(4);
    if (rest.size() >= 2 && rest[1] == ':' && !syntax.isLeadByte(rest[0])) rest.remove_prefix(2);
    std::size_t partStart = 0;
    // Runs one past the end, so that the last part is closed by the same branch as a folder's.
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || isSeparator(rest[i])) {
            const std::string_view part = rest.substr(partStart, i - partStart);
            const bool last = i == rest.size();
            const bool step = part == "." || part == "..";
            if (!verbatim && !part.empty() && !step) {
                const char end = part.back();
                // The last name loses every dot and blank at its end, a folder's a single dot.
                if (last && (end == '.' || end == ' ')) return WindowsNameProblem::nameEnd;
                // The index holds: a part that ends with '.' and is not "." itself has at least
                // two characters.
                if (!last && end == '.' && part[part.size() - 2] != '.') return WindowsNameProblem::nameEnd;
            }
            partStart = i + 1;
            continue;
        }
        const char c = rest[i];
        if (syntax.isLeadByte(c) && i + 1 < rest.size()) {
            ++i;
            continue;
        }
        // Without the cast, bytes from 0x80 on would be negative where char is signed, and pass
        // for control characters.
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
            return WindowsNameProblem::character;
    }
    return WindowsNameProblem::none;
}

std::string normalisedAbsolute(const std::string& path, const std::string& currentDirectory) {
    const std::string absolute = !path.empty() && path[0] == '/' ? path : currentDirectory + "/" + path;
    std::vector<std::string> steps;
    std::size_t start = 0;
    // After a trailing '/' start equals the size; substr then gives an empty step, which is
    // skipped.
    while (start <= absolute.size()) {
        std::size_t end = absolute.find('/', start);
        if (end == std::string::npos) end = absolute.size();
        const std::string step = absolute.substr(start, end - start);
        if (step == "..") {
            // A ".." at the root stays at the root.
            if (!steps.empty()) steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& step : steps) result += "/" + step;
    return result.empty() ? "/" : result;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For a slash at 0, substr(0, 0) would be empty and lose the root.
    return slash == 0 ? "/" : path.substr(0, slash);
}
