// The option tables: each option in them is known to the parser and listed
// by --help, and the parser takes no short option that is not in them.
#include "longoptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fakeplatform.h"
#include "help.h"
#include "options.h"

namespace {

std::string printed(void (*print)(platform::Console&)) {
    platform::FakeConsole console;
    print(console);
    return console.output();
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
    for (const ShortOption& option : shortOptions()) {
        std::string form = std::string("\n\t-") + option.letter;
        if (option.synopsis != nullptr) form += std::string(" ") + option.synopsis;
        const std::size_t at = rest.find(form + " ");
        ASSERT_NE(at, std::string::npos) << option.letter;
        const std::size_t end = rest.find('\n', at + 1);
        EXPECT_NE(rest.substr(at + form.size(), end - at - form.size()).find(option.meaning), std::string::npos)
            << option.letter;
    }
    // One line for each option after the heading line of its kind, then the line on "--".
    std::size_t lines = 0;
    for (const char c : rest) lines += c == '\n';
    EXPECT_EQ(lines, longOptions().size() + 1 + shortOptions().size() + 1 + 1);
    EXPECT_EQ(rest.substr(rest.rfind('\n', rest.size() - 2) + 1),
              "\"--\" ends the options: an argument after it is the input file, even when it begins with \"-\".\n");
}

/// What parseArguments does with the arguments after the program's name:
/// its result, and what it printed.
struct Parsed {
    std::optional<int> ending;
    std::string printed;
};

Parsed parse(std::vector<std::string> words, SettingsRead& read, RunRequest& request) {
    words.insert(words.begin(), "latmesh");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    platform::FakePlatform system;
    // -b stores into latmesh.ini of the current directory.
    read.file = {"latmesh.ini", false, "latmesh.ini", {}};
    const std::optional<int> ending =
        parseArguments(system.disk, system.disk, system.syntax, system.profiles, system.console,
                       static_cast<int>(words.size()), argv.data(), read, request);
    return {ending, system.console.output()};
}

// Every short option of the table is one the parser knows: alone at the end
// of the line it is applied (a value it takes is missing), or it ends the run
// with 0 after its text; -j refuses its missing value where it stands, as
// readJobs refuses -1; every other letter is unknown.
TEST(ShortOptions, TheParserTakesExactlyTheLettersOfTheTable) {
    for (int byte = 1; byte < 256; ++byte) {
        const char letter = static_cast<char>(byte);
        // "--" starts a long option; on Windows the captured output is read
        // back in text mode, which ends at a Control-Z.
        if (letter == '-' || letter == '\x1a') continue;
        SettingsRead read;
        RunRequest request;
        const std::string argument = std::string("-") + letter;
        const Parsed parsed = parse({argument}, read, request);
        const ShortOption* const option = findShortOption(letter);
        if (option == nullptr) {
            EXPECT_EQ(parsed.ending, -1) << byte;
            EXPECT_EQ(parsed.printed,
                      argument + " : Unknown argument.\nPlease use -h for a list of supported arguments.\n")
                << byte;
        } else if (letter == 'h' || letter == 'v') {
            EXPECT_EQ(parsed.ending, 0) << letter;
        } else if (letter == 'j') {
            EXPECT_EQ(parsed.ending, -1);
            EXPECT_EQ(parsed.printed, "Jobs -1 is out of range 1 to 2147483647\n");
        } else {
            EXPECT_EQ(parsed.ending, std::nullopt) << letter << parsed.printed;
        }
    }
    for (const char letter : {'b', 'c', 'd', 'h', 'i', 'j', 'l', 'o', 'p', 's', 't', 'v', 'x', 'y'})
        EXPECT_NE(findShortOption(letter), nullptr) << letter;
}

// Whether an option takes the next argument as its value is what the table says.
TEST(ShortOptions, AnOptionWithAValueTakesTheNextArgumentOneWithoutDoesNot) {
    for (const ShortOption& option : shortOptions()) {
        if (option.letter == 'h' || option.letter == 'v' || option.letter == 'b') continue;
        SettingsRead read;
        RunRequest request;
        const Parsed parsed = parse({std::string("-") + option.letter, "7"}, read, request);
        EXPECT_EQ(parsed.ending, std::nullopt) << option.letter << parsed.printed;
        // A value taken is no input file (but the value of -i); an argument not taken is.
        const bool taken = option.synopsis != nullptr && option.letter != 'i';
        EXPECT_EQ(read.settings.inputfile, taken ? "" : "7") << option.letter;
    }
}

struct EndCase {
    const char* name;
    std::vector<std::string> words;
    std::optional<int> ending;
    std::string inputfile;
    std::string printed;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndOfOptions : public testing::TestWithParam<EndCase> {};

TEST_P(EndOfOptions, MakesWhatFollowsTheInputFile) {
    const EndCase& c = GetParam();
    SettingsRead read;
    RunRequest request;
    const Parsed parsed = parse(c.words, read, request);
    EXPECT_EQ(parsed.ending, c.ending);
    EXPECT_EQ(parsed.printed, c.printed);
    EXPECT_EQ(read.settings.inputfile, c.inputfile);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndOfOptions,
    testing::Values(EndCase{"ADashName", {"--", "-x.txt"}, std::nullopt, "-x.txt", ""},
                    EndCase{"ALoneDash", {"--", "-"}, std::nullopt, "-", ""},
                    EndCase{"ASecondDoubleDash", {"--", "--"}, std::nullopt, "--", ""},
                    EndCase{"ALongOptionsName", {"--", "--help"}, std::nullopt, "--help", ""},
                    EndCase{"TheLastNameCounts", {"-i", "a.txt", "--", "-h", "-b.txt"}, std::nullopt, "-b.txt", ""},
                    EndCase{"OptionsBeforeItStillApply", {"-p", "--", "-p"}, std::nullopt, "-p", "p argument\n"},
                    EndCase{"NothingAfterIt", {"--"}, std::nullopt, "", ""},
                    EndCase{"AsTheValueOfAnOptionItIsTheValue", {"-i", "--", "-p"}, std::nullopt, "--", "p argument\n"},
                    EndCase{"WithATextItIsAnUnknownLongOption",
                            {"---", "x"},
                            -1,
                            "",
                            "--- : Unknown argument.\nPlease use -h for a list of supported arguments.\n"}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// Every option of the table is one the parser knows: with the value that its
// form asks for missing, it says so instead of calling it unknown.
TEST(LongOptions, EveryOptionOfTheTableIsParsed) {
    for (const LongOption& option : longOptions()) {
        if (option.endsRun) continue;
        SettingsRead read;
        RunRequest request;
        platform::FakeConsole console;
        const std::optional<int> ending = applyLongOption(
            "--" + std::string(option.name), [] { return std::optional<std::string_view>(); }, read, request, console);
        const std::string text = console.output();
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
