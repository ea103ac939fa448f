// The one loop that names the temporary files.
#include "temporaryfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::NameTry;

TEST(MakeTemporaryFile, NamesTheProcessAndCountsOnPastTakenNames) {
    std::atomic<unsigned long> count{7};
    std::vector<std::string> tried;
    const std::optional<std::string> made = platform::makeTemporaryFile("out/", 42, count, [&](const std::string& path) {
        tried.push_back(path);
        // The path is already in tried when its size is read, so the first two calls answer taken
        // and the third made.
        return tried.size() < 3 ? NameTry::taken : NameTry::made;
    });
    EXPECT_EQ(made, "out/~latmesh-42-9.tmp");
    EXPECT_EQ(tried, (std::vector<std::string>{"out/~latmesh-42-7.tmp", "out/~latmesh-42-8.tmp", "out/~latmesh-42-9.tmp"}));
    EXPECT_EQ(count, 10u);
}

TEST(MakeTemporaryFile, StopsAtAFolderThatTakesNoFile) {
    std::atomic<unsigned long> count{0};
    int tries = 0;
    EXPECT_EQ(platform::makeTemporaryFile("", 1, count, [&](const std::string&) {
                  ++tries;
                  return NameTry::failed;
              }),
              std::nullopt);
    // Running out of names would give nothing as well; the single call is what shows that failed
    // ends the loop at once.
    EXPECT_EQ(tries, 1);
}

TEST(MakeTemporaryFile, GivesUpAfterItsNumberOfTries) {
    std::atomic<unsigned long> count{0};
    int tries = 0;
    EXPECT_EQ(platform::makeTemporaryFile("", 1, count, [&](const std::string&) {
                  ++tries;
                  return NameTry::taken;
              }),
              std::nullopt);
    // With make answering taken each time, the number of calls is the limit itself; comparing with
    // the constant keeps the test right when the limit changes.
    EXPECT_EQ(tries, platform::temporaryNameTries);
}

}  // namespace
