// The maps of a run, written piece by piece into their temporary files over
// the fake platform: the known bytes of the whole document, and a failure at
// any step, also in the middle of a map, leaves every file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fakeplatform.h"
#include "run.h"
#include "runtest.h"

namespace {

using platform::FakeFileSystem;
using platform::FakePlatform;
using Call = FakeFileSystem::Call;

/// Runs latmesh over `system` with `arguments`; its status, with what it printed in `printed`.
int run(FakePlatform& system, const std::vector<std::string>& arguments, std::string& printed) {
    const RunOutcome outcome = runOver(system, arguments);
    printed = outcome.output;
    return outcome.status;
}

// Three rows of twelve cells at step 1 make maps of several hundred kilobytes,
// handed to the file in many writes.
const std::vector<std::string> mapRun = {"--cells", "400-411,100-102", "-s",    "1",    "--where",
                                         "--svg",   "m.svg",           "--kml", "m.kml"};

/// FNV-1a of `bytes`: a fixed value stands for a whole document.
uint64_t fingerprint(const std::string& bytes) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    return hash;
}

/// The ids of the cells of a document, "cell_X_Y", in the order they stand in it.
std::string cellIds(const std::string& document) {
    std::string ids;
    const std::string mark = "id=\"cell_";
    for (std::size_t at = document.find(mark); at != std::string::npos; at = document.find(mark, at + 1)) {
        const std::size_t begin = at + 4;
        if (!ids.empty()) ids += ' ';
        ids += document.substr(begin, document.find('"', begin) - begin);
    }
    return ids;
}

/// The cells of the KML folder named `folder`, "cell_X_Y", in the order their
/// placemarks stand in it, each cell named once for its run of placemarks.
std::string kmlFolderCells(const std::string& document, const std::string& folder) {
    std::string ids;
    std::string last;
    const std::size_t begin = document.find("<Folder><name>" + folder + "</name>");
    const std::size_t end = document.find("</Folder>", begin);
    const std::string x = "<SimpleData name=\"x\">";
    const std::string y = "<SimpleData name=\"y\">";
    for (std::size_t at = document.find(x, begin); at < end; at = document.find(x, at + 1)) {
        const std::size_t xAt = at + x.size();
        const std::size_t yAt = document.find(y, at) + y.size();
        const std::string id = "cell_" + document.substr(xAt, document.find('<', xAt) - xAt) + "_" +
                               document.substr(yAt, document.find('<', yAt) - yAt);
        if (id == last) continue;
        if (!ids.empty()) ids += ' ';
        ids += id;
        last = id;
    }
    return ids;
}

// The bytes of both maps are known: handed to their files in many writes of
// a block each, none is lost, doubled or moved, and the cells stand in the
// run's order, row by row from north to south, each row from west to east:
// in the picture once, in each of the overlay's three folders once more.
TEST(MapFiles, HoldTheWholeDocumentOfTheirWriter) {
    FakePlatform system;
    std::string printed;
    ASSERT_EQ(run(system, mapRun, printed), 0);
    const std::string svg = system.disk.file("m.svg").value_or("");
    const std::string kml = system.disk.file("m.kml").value_or("");
    EXPECT_EQ(system.disk.files().size(), 2u);  // no temporary file left
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    EXPECT_EQ(kml.substr(kml.size() - 29), "</Folder>\n</Document>\n</kml>\n");
    const std::string ids =
        "cell_400_100 cell_401_100 cell_402_100 cell_403_100 cell_404_100 cell_405_100 "
        "cell_406_100 cell_407_100 cell_408_100 cell_409_100 cell_410_100 cell_411_100 "
        "cell_400_101 cell_401_101 cell_402_101 cell_403_101 cell_404_101 cell_405_101 "
        "cell_406_101 cell_407_101 cell_408_101 cell_409_101 cell_410_101 cell_411_101 "
        "cell_400_102 cell_401_102 cell_402_102 cell_403_102 cell_404_102 cell_405_102 "
        "cell_406_102 cell_407_102 cell_408_102 cell_409_102 cell_410_102 cell_411_102";
    EXPECT_EQ(cellIds(svg), ids);
    for (const char* folder : {"latitude lines", "longitude lines", "cell outlines"})
        EXPECT_EQ(kmlFolderCells(kml, folder), ids) << folder;
    EXPECT_EQ(svg.size(), 384946u);
    EXPECT_EQ(kml.size(), 1385248u);
    EXPECT_EQ(fingerprint(svg), 0x7a54449d10835e13u);
    EXPECT_EQ(fingerprint(kml), 0x3f8f3acb428a4755u);
}

// Each failing step of either map, one run per call: a message naming the
// map, -1, and the old bytes kept (or no file, where there was none). The SVG
// is stored before the KML opens, so a failure of the KML keeps the new SVG.
// Maps that replace old files, and maps made new from unnamed or named files.
TEST(MapFiles, AFailureAtAnyStepIsReportedAndKeepsTheOldBytes) {
    const struct {
        const char* name;
        bool old;                  ///< the maps are there before the run
        std::size_t unnamedFiles;  ///< as FakeFileSystem::unnamedFiles
        std::vector<Call> calls;   ///< the calls that store a map
    } settings[] = {
        {"old maps", true, 1000, {Call::createTemporary, Call::write, Call::close, Call::rename}},
        {"new maps", false, 1000, {Call::createTemporary, Call::write, Call::nameFile}},
        {"new maps, named", false, 0, {Call::createTemporary, Call::write, Call::close, Call::nameFile}},
    };
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.name);
        const auto prepare = [&setting](FakePlatform& system) {
            system.disk.unnamedFiles = setting.unnamedFiles;
            if (!setting.old) return;
            system.disk.addFile("m.svg", "old svg");
            system.disk.addFile("m.kml", "old kml");
        };
        const std::optional<std::string> oldSvg = setting.old ? std::optional<std::string>("old svg") : std::nullopt;
        const std::optional<std::string> oldKml = setting.old ? std::optional<std::string>("old kml") : std::nullopt;
        std::string printed;
        FakePlatform both, svgOnly;
        prepare(both);
        prepare(svgOnly);
        ASSERT_EQ(run(both, mapRun, printed), 0);
        const std::string description = printed;
        const std::string newSvg = both.disk.file("m.svg").value_or("");
        const std::vector<std::string> svgRun(mapRun.begin(), mapRun.end() - 2);
        ASSERT_EQ(run(svgOnly, svgRun, printed), 0);

        for (const WritingCall& step : writingCalls) {
            const bool used = std::count(setting.calls.begin(), setting.calls.end(), step.call) > 0;
            if (!used) {
                EXPECT_EQ(both.disk.count(step.call), 0) << FakeFileSystem::callName(step.call);
                continue;
            }
            ASSERT_GT(svgOnly.disk.count(step.call), 0) << FakeFileSystem::callName(step.call);
            ASSERT_GT(both.disk.count(step.call), svgOnly.disk.count(step.call)) << FakeFileSystem::callName(step.call);
            for (int nth = 1; nth <= both.disk.count(step.call); ++nth) {
                const std::string name = std::string(FakeFileSystem::callName(step.call)) + " " + std::to_string(nth);
                const bool inSvg = nth <= svgOnly.disk.count(step.call);
                FakePlatform system;
                prepare(system);
                system.disk.failAt(step.call, nth);
                EXPECT_EQ(run(system, mapRun, printed), -1) << name;
                EXPECT_EQ(printed, description + "Can't " + step.verb +
                                       (inSvg ? " SVG file m.svg" : " KML file m.kml") + ": Input/output error\nStop\n")
                    << name;
                EXPECT_EQ(system.disk.file("m.svg"), inSvg ? oldSvg : newSvg) << name;
                EXPECT_EQ(system.disk.file("m.kml"), oldKml) << name;
                EXPECT_EQ(system.disk.files().size(), (setting.old ? 2u : 0u) + (!setting.old && !inSvg ? 1u : 0u))
                    << name;
                EXPECT_EQ(system.disk.unnamedOpen(), 0u) << name;
            }
        }
    }
}

}  // namespace
