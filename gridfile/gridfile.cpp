#include "gridfile.h"

#include <array>
#include <string>
#include <string_view>

#include "assertion.h"
#include "templates.h"

// The text is given apart from the expression so that messages say NULL while the code tests
// nullptr.
#define GRIDFILE_ASSERT(expr, text) LATMESH_ASSERT_TEXT(expr, text, "gridfile")

namespace {

std::string num(int32_t value) { return std::to_string(value); }

/// Writes template `number` followed by `rest` (which holds the line ends).
void putTemplate(TextSink* sink, int number, const std::string& rest) { sink->put(templateLine(number) + rest); }

/// The ten lines of a wide-line record, cut where the line's VTP coordinate
/// goes: the last number of each point of a latitude line, the first of a
/// longitude line, with their line ends CR LF already. Made once per process
/// from the templates, so that a record is its seven pieces joined by the
/// coordinate, put as they are: a region run writes hundreds of thousands of
/// records, and a single run's text is mostly records.
const std::array<std::string, 7>& recordPieces(bool latitude) {
    static const auto make = [](bool forLatitude) {
        const std::string wideLine = templateLine(120), widePoint = templateLine(121), width = templateLine(122);
        std::array<std::string, 7> pieces;
        std::size_t piece = 0;
        auto point = [&](const char* along, const char* flag) {
            pieces[piece] += widePoint + " ";
            if (forLatitude) pieces[piece] += std::string(along) + ", " + flag + ", ";
            pieces[++piece] = forLatitude ? ", 0\n" : std::string(", ") + flag + ", " + along + ", 0\n";
        };
        pieces[0] = wideLine + "\n";
        point("4080", "1");
        pieces[piece] += width + " 1\n";
        point("4080", "1");
        pieces[piece] += width + " 30\n";
        point("4090", "0");
        point("12230", "0");
        point("12240", "0");
        point("12240", "1");
        pieces[piece] += width + " 0\n\n";
        for (std::string& text : pieces) {
            StringSink converted;
            converted.put(text);
            text = converted.bytes();
        }
        return pieces;
    };
    static const std::array<std::string, 7> latitudePieces = make(true), longitudePieces = make(false);
    return latitude ? latitudePieces : longitudePieces;
}

void writeLineRecord(TextSink* sink, int32_t coordinate, bool latitude) {
    const std::string across = std::to_string(coordinate);
    const std::array<std::string, 7>& pieces = recordPieces(latitude);
    sink->putAsIs(pieces[0]);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        sink->putAsIs(across);
        sink->putAsIs(pieces[i]);
    }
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

// Layer and texture may be 0, but at least one record must be announced. The records that follow
// are not counted here, so the caller has to keep `NumPolys` equal to what it writes.
void writeVTPStart(TextSink* filepointer, int32_t LayerID, int32_t TextureID, int32_t NumPolys, Trace trace) {
    GRIDFILE_ASSERT(nullptr != filepointer, "NULL != filepointer");
    GRIDFILE_ASSERT(0 <= LayerID, "0 <= LayerID");
    GRIDFILE_ASSERT(0 <= TextureID, "0 <= TextureID");
    GRIDFILE_ASSERT(0 < NumPolys, "0 < NumPolys");
    // The level is tested first so that the message is not built when it is not wanted.
    if (trace.at(2)) trace.put("[writeVTPStart] Layerid: " + num(LayerID) + " ; TextureID: " + num(TextureID) + "\n");
    putTemplate(filepointer, 111, "\n");
    putTemplate(filepointer, 112, " " + num(LayerID) + ", 1\n");
    putTemplate(filepointer, 113, "\n\n");
    putTemplate(filepointer, 114, " " + num(TextureID) + ", 0\n");
    putTemplate(filepointer, 115, " " + num(NumPolys) + ", 0\n\n");
}

void writeLatitudeLine(TextSink* filepointer, int32_t VTPCoordinate) {
    GRIDFILE_ASSERT(nullptr != filepointer, "NULL != filepointer");
    writeLineRecord(filepointer, VTPCoordinate, true);
}

void writeLongitudeLine(TextSink* filepointer, int32_t VTPCoordinate) {
    GRIDFILE_ASSERT(nullptr != filepointer, "NULL != filepointer");
    writeLineRecord(filepointer, VTPCoordinate, false);
}

// The text is not scanned: a line end inside it would start a line without the leading semicolon.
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
