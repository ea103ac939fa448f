// The long options: each in the table is known to the parser and listed by --help.
#include "longoptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "help.h"

namespace {

std::string printed(void (*print)()) {
    testing::internal::CaptureStdout();
    print();
    return testing::internal::GetCapturedStdout();
}

TEST(LongHelp, StartsWithTheHelpTextAndListsEveryLongOption) {
    const std::string shortHelp = printed(usage);
    const std::string longHelp = printed(printLongHelp);
    ASSERT_EQ(longHelp.substr(0, shortHelp.size()), shortHelp);
    const std::string rest = longHelp.substr(shortHelp.size());
    for (const LongOption& option : longOptions()) {
        std::string form = "\n\t--" + std::string(option.name);
        if (option.synopsis != nullptr) form += std::string(" ") + option.synopsis;
        const std::size_t at = rest.find(form + " ");
        ASSERT_NE(at, std::string::npos) << option.name;
        const std::size_t end = rest.find('\n', at + 1);
        // The meaning follows on the same line.
        EXPECT_NE(rest.substr(at + form.size(), end - at - form.size()).find(option.meaning), std::string::npos)
            << option.name;
    }
    // One line for each option after the heading line.
    std::size_t lines = 0;
    for (const char c : rest) lines += c == '\n';
    EXPECT_EQ(lines, longOptions().size() + 1);
}

// Every option of the table is one the parser knows: with the value that its
// form asks for missing, it says so instead of calling it unknown.
TEST(LongOptions, EveryOptionOfTheTableIsParsed) {
    for (const LongOption& option : longOptions()) {
        if (option.endsRun) continue;
        SettingsRead read;
        RunRequest request;
        testing::internal::CaptureStdout();
        const std::optional<int> ending =
            applyLongOption("--" + std::string(option.name), [] { return std::optional<std::string_view>(); }, read,
                            request);
        const std::string text = testing::internal::GetCapturedStdout();
        if (option.synopsis == nullptr) {
            EXPECT_EQ(ending, std::nullopt) << option.name;
            EXPECT_EQ(text, "") << option.name;
        } else {
            EXPECT_EQ(ending, -1) << option.name;
            EXPECT_EQ(text, "--" + std::string(option.name) + " : Value " + option.synopsis + " is missing\n");
        }
    }
}

}  // namespace
