#include "gridfile.h"

#include <cstdio>
#include <string>

#include "assertion.h"
#include "debuglevel.h"
#include "templates.h"

#define GRIDFILE_ASSERT(expr, text) LATMESH_ASSERT_TEXT(expr, text, "gridfile")

namespace {

std::string num(int32_t value) { return std::to_string(value); }

/// Writes template `number` followed by `rest` (which holds the line ends).
void putTemplate(TextSink* sink, int number, const std::string& rest) {
    sink->put(templateLine(number) + rest);
}

/// The ten lines of one wide-line record. `point(along, flag)` gives the text
/// of a VTPWidePoint line for a point at `along` on the axis the line runs.
template <typename Point>
void writeLineRecord(TextSink* sink, Point point) {
    putTemplate(sink, 120, "\n");
    putTemplate(sink, 121, point("4080", "1"));
    putTemplate(sink, 122, " 1\n");
    putTemplate(sink, 121, point("4080", "1"));
    putTemplate(sink, 122, " 30\n");
    putTemplate(sink, 121, point("4090", "0"));
    putTemplate(sink, 121, point("12230", "0"));
    putTemplate(sink, 121, point("12240", "0"));
    putTemplate(sink, 121, point("12240", "1"));
    putTemplate(sink, 122, " 0\n\n");
}

}  // namespace

void writeHeader(TextSink* filepointer, const CellIndex* cellpointer) {
    GRIDFILE_ASSERT(nullptr != filepointer, "NULL != filepointer");
    GRIDFILE_ASSERT(nullptr != cellpointer, "NULL != cellpointer");
    putTemplate(filepointer, 101, "\n");
    putTemplate(filepointer, 102, "\n\n");
    putTemplate(filepointer, 103, "\n");
    putTemplate(filepointer, 104, "\n");
    putTemplate(filepointer, 105, "\n\n");
    putTemplate(filepointer, 106, "\n");
    putTemplate(filepointer, 107, "\n\n");
    putTemplate(filepointer, 108, "\n");
    putTemplate(filepointer, 109, "\t" + num(cellpointer->x) + ", " + num(cellpointer->y) + "\n\n");
    putTemplate(filepointer, 110, "\n\n");
}

void writeVTPStart(TextSink* filepointer, int32_t LayerID, int32_t TextureID, int32_t NumPolys) {
    GRIDFILE_ASSERT(nullptr != filepointer, "NULL != filepointer");
    GRIDFILE_ASSERT(0 <= LayerID, "0 <= LayerID");
    GRIDFILE_ASSERT(0 <= TextureID, "0 <= TextureID");
    GRIDFILE_ASSERT(0 < NumPolys, "0 < NumPolys");
    if (DebugLevel > 1) std::printf("[writeVTPStart] Layerid: %d ; TextureID: %d\n", LayerID, TextureID);
    putTemplate(filepointer, 111, "\n");
    putTemplate(filepointer, 112, " " + num(LayerID) + ", 1\n");
    putTemplate(filepointer, 113, "\n\n");
    putTemplate(filepointer, 114, " " + num(TextureID) + ", 0\n");
    putTemplate(filepointer, 115, " " + num(NumPolys) + ", 0\n\n");
}

void writeLatitudeLine(TextSink* filepointer, int32_t VTPCoordinate) {
    GRIDFILE_ASSERT(nullptr != filepointer, "NULL != filepointer");
    const std::string across = num(VTPCoordinate);
    writeLineRecord(filepointer, [&](const char* along, const char* flag) {
        return std::string(" ") + along + ", " + flag + ", " + across + ", 0\n";
    });
}

void writeLongitudeLine(TextSink* filepointer, int32_t VTPCoordinate) {
    GRIDFILE_ASSERT(nullptr != filepointer, "NULL != filepointer");
    const std::string across = num(VTPCoordinate);
    writeLineRecord(filepointer, [&](const char* along, const char* flag) {
        return " " + across + ", " + flag + ", " + along + ", 0\n";
    });
}

void writeComment(TextSink* filepointer, const char* comment) {
    GRIDFILE_ASSERT(nullptr != filepointer, "NULL != filepointer");
    GRIDFILE_ASSERT(nullptr != comment, "NULL != comment");
    filepointer->put(std::string("; ") + comment + "\n");
}

void writeFileEnd(TextSink* filepointer, const CellIndex* cellpointer) {
    GRIDFILE_ASSERT(nullptr != filepointer, "NULL != filepointer");
    GRIDFILE_ASSERT(nullptr != cellpointer, "NULL != cellpointer");
    putTemplate(filepointer, 123, "\n");
    putTemplate(filepointer, 124, "\t" + num(cellpointer->x) + ", " + num(cellpointer->y) + "\n\n");
}
