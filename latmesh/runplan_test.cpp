/*
 * Pins down how a run's output names are derived, which names a compiling run refuses, and in what
 * order its maps are listed. The refusal test builds a plan from settings and a request, then
 * checks that plan against a fake disk and fake programs, so no real compiler or Wine is needed.
 * Each refusal case gets fresh fakes, so nothing carries over from one to the next.
 */
#include "runplan.h"

#include <gtest/gtest.h>

#include <string>

#include "fakefiles.h"
#include "fakeprograms.h"

namespace {

// The extension starts at the last dot of the final path component: grid.old.asm splits before
// .asm, while the dot in my.dir/grid splits nothing. An empty stem becomes cell, and .asm is added
// only when stem and extension are both missing, so out/ gains it but grid does not.
TEST(GetCellFilename, XAndYBeforeTheExtension) {
    const struct {
        const char* outputfile;
        const char* expected;
    } cases[] = {
        {"grid.asm", "grid_400_100.asm"},
        {"grid", "grid_400_100"},
        {".asm", "cell_400_100.asm"},
        {".txt", "cell_400_100.txt"},
        {"grid.old.asm", "grid.old_400_100.asm"},
        {"my.dir/grid", "my.dir/grid_400_100"},
        {"C:\\my.dir\\grid.asm", "C:\\my.dir\\grid_400_100.asm"},
        {"C:\\my.dir\\.asm", "C:\\my.dir\\cell_400_100.asm"},
        {"C:grid.asm", "C:grid_400_100.asm"},
        {"out/", "out/cell_400_100.asm"},
        {"", "cell_400_100.asm"},
        {"grid.", "grid_400_100."},
    };
    const platform::PathSyntax syntax = platform::systemPathSyntax();
    for (const auto& c : cases)
        EXPECT_EQ(getCellFilename(c.outputfile, {400, 100}, syntax), c.expected) << c.outputfile;
    // A zero coordinate is still written, and numbers are not padded.
    EXPECT_EQ(getCellFilename("grid.asm", {0, 7}, syntax), "grid_0_7.asm");
}
// The compiler's command line cannot carry a double quote in the file name,
// and a compiler under Wine reads a backslash as a separator: a run that
// compiles such a file is refused before anything is written.
TEST(CheckRunPlan, CompilingAFileNamedWithAQuoteIsRefused) {
    // These strings must outlive the table, which keeps only their c_str() pointers.
    const std::string quote = " : A file name with a double quote cannot be handed to bglc.exe\n";
    const std::string backslash = " : A file name with a backslash cannot be handed to bglc.exe under Wine\n";
    const struct {
        const char* outputfile;
        bool compile;
        bool region;
        bool underWine;       ///< the compiler is a Windows program on a system that needs Wine for it
        const char* refusal;  ///< what follows the name in the message; nothing when accepted
    } cases[] = {
        {"my\"file.asm", true, false, false, quote.c_str()},
        {"my\"dir/grid.asm", true, true, false, quote.c_str()},
        {"\"", true, false, false, quote.c_str()},
        {"my\"file.asm", false, false, false, nullptr},
        {"my file.asm", true, false, false, nullptr},
        {"it's.asm", true, true, false, nullptr},
        {"my\\file.asm", true, false, true, backslash.c_str()},
        {"my\\dir/grid.asm", true, true, true, backslash.c_str()},
        {"my\"file.asm", true, false, true, quote.c_str()},
        {"my\\file.asm", true, false, false, nullptr},
        {"my\\file.asm", false, false, true, nullptr},
        {"/work/grid.asm", true, true, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.outputfile) + (c.underWine ? " under Wine" : ""));
        platform::FakeFileSystem disk;
        platform::FakePrograms programs;
        // Both folders exist, so a missing folder cannot be the reason a case is refused.
        disk.addFolder("/work/my\"dir");
        disk.addFolder("/work/my\\dir");
        // The leading bytes decide the case: MZ marks a Windows executable, #! a script that runs
        // without Wine.
        disk.addFile("/work/bglc.exe", c.underWine ? "MZ" : "#!/bin/sh\n");
        programs.onPath["wine"] = "/usr/bin/wine";
        Settings settings;
        settings.cell = {400, 100};
        settings.outputfile = c.outputfile;
        settings.bglcpath = "bglc.exe";
        settings.compile_bgl = c.compile ? 1 : 0;
        RunRequest request;
        if (c.region) request.region = CellRectangle{400, 401, 100, 100};
        const RunPlan plan = buildRunPlan(settings, request, "/work/latmesh.ini");
        // A default PathSyntax, not the system's, keeps the result independent of the machine
        // running the test.
        const PlanCheck checked = checkRunPlan(plan, disk, programs, platform::PathSyntax{});
        EXPECT_EQ(checked.passed, c.refusal == nullptr);
        // The whole output is compared, so an accepted plan must print nothing, and a region's
        // refusal names the file as given, without cell numbers.
        EXPECT_EQ(checked.messages, c.refusal == nullptr ? "" : std::string(c.outputfile) + c.refusal);
    }
}

TEST(BuildRunPlan, TakesTheMapsInTheOrderTheyAreWritten) {
    RunRequest request;
    request.geojsonfile = "m.geojson";
    request.svgfile = "m.svg";
    request.kmlfile = "m.kml";
    const RunPlan plan = buildRunPlan(Settings{}, request, "latmesh.ini");
    // Stops the test on a wrong count, since the loop below indexes expected by the size of
    // plan.maps.
    ASSERT_EQ(plan.maps.size(), 3u);
    const struct {
        MapOutput::Kind kind;
        const char* path;
        const char* name;
    } expected[] = {{MapOutput::Kind::svg, "m.svg", "SVG"},
                    {MapOutput::Kind::kml, "m.kml", "KML"},
                    {MapOutput::Kind::geojson, "m.geojson", "GeoJSON"}};
    for (std::size_t i = 0; i < plan.maps.size(); ++i) {
        EXPECT_EQ(plan.maps[i].kind, expected[i].kind) << expected[i].name;
        EXPECT_EQ(plan.maps[i].path, expected[i].path) << expected[i].name;
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(plan.maps[i].name(), expected[i].name);
    }
}

}  // namespace
