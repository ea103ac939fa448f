/*
 * Pins the scenery source writer byte by byte, from the template texts and the sink's line ends up
 * to whole blocks and records. A writer call goes through `written`, which hands it a new
 * StringSink and returns what was stored. The longer expected texts are spelled with "\n" and
 * passed through `crlf`, so they do not lean on the sink's own conversion. The last test makes
 * each precondition of the writer fail and matches the assertion text.
 */
#include "gridfile.h"

#include <gtest/gtest.h>

#include <string>

#include "templates.h"
#include "tracesink.h"
#include "version.h"

namespace {

/// The bytes a writer call leaves in a fresh sink.
template <typename Write>
std::string written(Write write) {
    StringSink sink;
    write(&sink);
    // `bytes()` gives a reference into the local sink; returning by value copies the text before
    // the sink is gone.
    return sink.bytes();
}

// Expects bare "\n" in `text`: a CR LF already there would get a second CR. For example "a\n\n"
// becomes "a\r\n\r\n".
std::string crlf(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Counts CR LF pairs, so a blank line counts and text after the last pair does not: "a\r\n\r\nb"
// gives 2. The search resumes two bytes on, past the pair just found.
int lineCount(const std::string& bytes) {
    int lines = 0;
    for (std::size_t i = bytes.find("\r\n"); i != std::string::npos; i = bytes.find("\r\n", i + 2)) ++lines;
    return lines;
}

TEST(TextSink, StoresEveryLineEndAsCrLf) {
    StringSink sink;
    sink.put("a\n\nb");
    // This call starts with a line end, so the conversion must also hold where a line is split
    // between two calls.
    sink.put("\nc\n");
    EXPECT_EQ(sink.bytes(), "a\r\n\r\nb\r\nc\r\n");
    // Text whose line ends are CR LF already is taken as it is.
    sink.putAsIs("d\r\n\n");
    // The bare "\n" at the end survives, which shows that putAsIs converts nothing.
    EXPECT_EQ(sink.bytes(), "a\r\n\r\nb\r\nc\r\nd\r\n\n");
}

TEST(Templates, NumbersAndTextsAreExact) {
    // Templates 101 and 102 are checked by their shape in the next test. The blank at the end of
    // 121 belongs to the text: recordPieces adds another, hence the two blanks before the first
    // number of a point.
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {103,
         "; The following two files (by Quillmot) must be in the same folder as BGLC.EXE for successful compilation"},
        {104, "include TDFMacros.inc"},
        {105, "include TDFHeaders.inc"},
        {106, "; The following file must be in the same folder as BGLC.EXE for successful compilation"},
        {107, "include LatMesh.inc"},
        {108, "; BGL-Fileheader"},
        {109, "GridCellDefine"},
        {110, "; pure VTP data"},
        {111, "  VTPDataArea 1, 1, 0, 0"},
        {112, "    VTPLayer"},
        {113, "    VTPNumTexturesInLayer 1, 0"},
        {114, "    VTPTextureId"},
        {115, "    VTPPolyCount"},
        {116, ""},
        {119, ""},
        {120, "      VTPPolyMethod2 6, 1, 0"},
        {121, "        VTPWidePoint "},
        {122, "        VTPWidePointWidth"},
        {123, "; BGL File end, default Texture data definitions etc."},
        {124, "LatmeshEnd"},
    };
    for (const auto& c : cases) EXPECT_EQ(templateLine(c.number), c.text) << c.number;
}

TEST(Templates, BannerClosingMarksStandOneAboveTheOther) {
    const std::string banner1 = templateLine(101);
    const std::string banner2 = templateLine(102);
    for (const std::string& banner : {banner1, banner2}) {
        EXPECT_EQ(banner.rfind("; ###", 0), 0u) << banner;
        // Five opening and three closing characters make 8, so the two marks cannot overlap.
        // ASSERT ends the test here, since `size() - 3` would wrap around for a text under three
        // characters and substr would throw.
        ASSERT_GE(banner.size(), 8u);
        EXPECT_EQ(banner.substr(banner.size() - 3), "###") << banner;
        EXPECT_LT(banner.size(), 256u);
    }
    // Equal lengths together with the same ending put the closing marks in the same columns.
    EXPECT_EQ(banner1.size(), banner2.size());
    EXPECT_NE(banner2.find(latmeshMaintainerMail), std::string::npos) << banner2;
}

// Fifteen is ten template texts plus the blank lines after 102, 105, 107, 109 and 110. The banners
// are taken from templateLine, so their place is checked here and their wording is not.
TEST(WriteHeader, FifteenLinesWithTheCellAfterATab) {
    const CellIndex cell{0, 0};
    const std::string bytes = written([&](TextSink* s) { writeHeader(s, &cell); });
    EXPECT_EQ(lineCount(bytes), 15);
    const std::string expected = crlf(
        templateLine(101) + "\n" + templateLine(102) + "\n\n" +
        "; The following two files (by Quillmot) must be in the same folder as BGLC.EXE "
        "for successful compilation\n"
        "include TDFMacros.inc\n"
        "include TDFHeaders.inc\n\n"
        "; The following file must be in the same folder as BGLC.EXE for successful "
        "compilation\n"
        "include LatMesh.inc\n\n"
        "; BGL-Fileheader\n"
        "GridCellDefine\t0, 0\n\n"
        "; pure VTP data\n\n");
    EXPECT_EQ(bytes, expected);
}

TEST(WriteVTPStart, SevenLinesAndATraceOnlyAtLevelTwo) {
    const std::string expected = crlf(
        "  VTPDataArea 1, 1, 0, 0\n"
        "    VTPLayer 0, 1\n"
        "    VTPNumTexturesInLayer 1, 0\n\n"
        "    VTPTextureId 0, 0\n"
        "    VTPPolyCount 1, 0\n\n");
    // The source must be the same at each level while the trace appears from 2 up. Standard output
    // is captured because the trace belongs in the sink passed in.
    for (int level : {0, 1, 2, 3}) {
        StringTraceSink traces;
        testing::internal::CaptureStdout();
        const std::string bytes = written([&](TextSink* s) { writeVTPStart(s, 0, 0, 1, Trace(level, traces)); });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(bytes, expected);
        EXPECT_EQ(lineCount(bytes), 7);
        EXPECT_EQ(traces.text(), level > 1 ? "[writeVTPStart] Layerid: 0 ; TextureID: 0\n" : "") << level;
    }
}

TEST(WriteLineRecords, ElevenLinesWithTheCoordinateInItsField) {
    // A latitude line runs from 4080 to 12240, the west and east edge of a cell in VTP units, so
    // the coordinate is the third number of each point.
    EXPECT_EQ(written([](TextSink* s) { writeLatitudeLine(s, 10970); }),
              crlf("      VTPPolyMethod2 6, 1, 0\n"
                   "        VTPWidePoint  4080, 1, 10970, 0\n"
                   "        VTPWidePointWidth 1\n"
                   "        VTPWidePoint  4080, 1, 10970, 0\n"
                   "        VTPWidePointWidth 30\n"
                   "        VTPWidePoint  4090, 0, 10970, 0\n"
                   "        VTPWidePoint  12230, 0, 10970, 0\n"
                   "        VTPWidePoint  12240, 0, 10970, 0\n"
                   "        VTPWidePoint  12240, 1, 10970, 0\n"
                   "        VTPWidePointWidth 0\n\n"));
    // Here the coordinate comes first and the position along the line third. A negative coordinate
    // keeps its sign: the writer checks the sink pointer, not the range.
    EXPECT_EQ(written([](TextSink* s) { writeLongitudeLine(s, -5); }),
              crlf("      VTPPolyMethod2 6, 1, 0\n"
                   "        VTPWidePoint  -5, 1, 4080, 0\n"
                   "        VTPWidePointWidth 1\n"
                   "        VTPWidePoint  -5, 1, 4080, 0\n"
                   "        VTPWidePointWidth 30\n"
                   "        VTPWidePoint  -5, 0, 4090, 0\n"
                   "        VTPWidePoint  -5, 0, 12230, 0\n"
                   "        VTPWidePoint  -5, 0, 12240, 0\n"
                   "        VTPWidePoint  -5, 1, 12240, 0\n"
                   "        VTPWidePointWidth 0\n\n"));
    EXPECT_EQ(lineCount(written([](TextSink* s) { writeLongitudeLine(s, 99999); })), 11);
}

TEST(WriteComment, CopiesTheTextUnchanged) {
    // The percent signs show that the text is not used as a format string. An empty comment still
    // leaves the semicolon and its blank.
    const struct {
        const char* comment;
        const char* bytes;
    } cases[] = {
        {"", "; \r\n"},
        {"1) Latitude : 89:0:0.0000", "; 1) Latitude : 89:0:0.0000\r\n"},
        {"100%d %s %%", "; 100%d %s %%\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(written([&](TextSink* s) { writeComment(s, c.comment); }), c.bytes);
}

TEST(WriteFileEnd, ThreeLinesWithTheCellAfterATab) {
    // Row -1 lies outside the grid, yet is written as it stands: the trailer checks its pointers
    // and leaves the range to the caller.
    const CellIndex cell{767, -1};
    EXPECT_EQ(written([&](TextSink* s) { writeFileEnd(s, &cell); }),
              crlf("; BGL File end, default Texture data definitions etc.\n"
                   "LatmeshEnd\t767, -1\n\n"));
}

TEST(WriterPreconditions, FailBeforeAnythingIsWritten) {
    StringSink sink;
    const CellIndex cell{1, 2};
    // The patterns hold no characters special to a regular expression, so they need no escaping.
    // They end before the line number, so moving an assertion within its source does not break
    // them.
    const std::string prefix = "Assertion failed: ";
    const std::string suffix = ", module gridfile, line";
    EXPECT_DEATH(writeHeader(nullptr, &cell), prefix + "NULL != filepointer" + suffix);
    EXPECT_DEATH(writeHeader(&sink, nullptr), prefix + "NULL != cellpointer" + suffix);
    EXPECT_DEATH(writeVTPStart(nullptr, 32, 0, 1, noTrace), prefix + "NULL != filepointer" + suffix);
    // The other arguments stay valid, so the message must name the one condition broken; -1 and 0
    // are the nearest values refused.
    EXPECT_DEATH(writeVTPStart(&sink, -1, 0, 1, noTrace), prefix + "0 <= LayerID" + suffix);
    EXPECT_DEATH(writeVTPStart(&sink, 32, -1, 1, noTrace), prefix + "0 <= TextureID" + suffix);
    EXPECT_DEATH(writeVTPStart(&sink, 32, 0, 0, noTrace), prefix + "0 < NumPolys" + suffix);
    EXPECT_DEATH(writeLatitudeLine(nullptr, 4080), prefix + "NULL != filepointer" + suffix);
    EXPECT_DEATH(writeLongitudeLine(nullptr, 4080), prefix + "NULL != filepointer" + suffix);
    EXPECT_DEATH(writeComment(nullptr, ""), prefix + "NULL != filepointer" + suffix);
    EXPECT_DEATH(writeComment(&sink, nullptr), prefix + "NULL != comment" + suffix);
    EXPECT_DEATH(writeFileEnd(nullptr, &cell), prefix + "NULL != filepointer" + suffix);
    EXPECT_DEATH(writeFileEnd(&sink, nullptr), prefix + "NULL != cellpointer" + suffix);
    EXPECT_EQ(sink.bytes(), "");
}

}  // namespace
