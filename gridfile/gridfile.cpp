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

/// The ten lines of one wide-line record. `across` is the line's VTP
/// coordinate, the last number of each point of a latitude line and the first
/// of a longitude line. The record is assembled whole and put into the sink at
/// once: a region run writes hundreds of thousands of these lines, and one
/// text per record instead of two per line keeps that cheap.
void writeLineRecord(TextSink* sink, const std::string& across, bool latitude) {
    const std::string wideLine = templateLine(120), widePoint = templateLine(121), width = templateLine(122);
    std::string record;
    record.reserve(512);
    auto point = [&](const char* along, const char* flag) {
        record += widePoint;
        record += ' ';
        record += latitude ? along : across.c_str();
        record += ", ";
        record += flag;
        record += ", ";
        record += latitude ? across.c_str() : along;
        record += ", 0\n";
    };
    record += wideLine;
    record += '\n';
    point("4080", "1");
    record += width;
    record += " 1\n";
    point("4080", "1");
    record += width;
    record += " 30\n";
    point("4090", "0");
    point("12230", "0");
    point("12240", "0");
    point("12240", "1");
    record += width;
    record += " 0\n\n";
    sink->put(record);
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
    writeLineRecord(filepointer, across, true);
}

void writeLongitudeLine(TextSink* filepointer, int32_t VTPCoordinate) {
    GRIDFILE_ASSERT(nullptr != filepointer, "NULL != filepointer");
    const std::string across = num(VTPCoordinate);
    writeLineRecord(filepointer, across, false);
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
