#include "runplan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    for (const auto& c : cases) EXPECT_EQ(getCellFilename(c.outputfile, {400, 100}, platform::systemPlatform()), c.expected) << c.outputfile;
    EXPECT_EQ(getCellFilename("grid.asm", {0, 7}, platform::systemPlatform()), "grid_0_7.asm");
}

}  // namespace
