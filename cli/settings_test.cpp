/*
 * Checks which settings file a run reads, what it takes from it and where -b stores the compiler's
 * path, against a fake platform instead of the real disk. A table runs findSettingsFile over
 * different layouts of files, folders and environment. Smaller tests hand SettingsFile values
 * straight to settingsFileLine and readSettings. The last group goes through storeCompiler, which
 * passes the lookup's result to parseArguments as a run does, then looks at the files left behind.
 * Tests build their own FakePlatform, and its disk must be laid out before the lookup, which
 * decides by what is there at that moment.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fakeplatform.h"
#include "options.h"

namespace {

using platform::FakePlatform;
using platform::PathKind;
using Call = platform::FakeFileSystem::Call;

// The fake runs in /work, its program is /opt/latmesh/latmesh, its home /home/user.
const std::string current = "/work/latmesh.ini";
const std::string beside = "/opt/latmesh/latmesh.ini";
const std::string config = "/home/user/.config/latmesh/latmesh.ini";
// Outermost first, the order in which -b makes them. /home/user is not among them, because the
// home folder must already exist.
const std::vector<std::string> configFolders = {"/home/user/.config", "/home/user/.config/latmesh"};
const std::string xdg = "/x/latmesh/latmesh.ini";
// Under XDG_CONFIG_HOME the list starts at the top of the path, so /x itself is included, unlike
// the home folder in configFolders.
const std::vector<std::string> xdgFolders = {"/x", "/x/latmesh"};

// ---- The lookup ------------------------------------------------------------------------

struct LookupCase {
    // Also becomes the test's name in GoogleTest, so it may hold letters and digits alone and must
    // differ from row to row.
    const char* name;
    std::vector<std::string> files;                  ///< the settings files that are there
    std::map<std::string, std::string> environment;  ///< of the fake
    // Given by the row instead of taken from systemSettingsLookup, so both lookups are tested on
    // whichever system runs the tests.
    SettingsLookup lookup;
    SettingsFile expected;
    // From here on the members have defaults, and a row ends at the last one it changes. The rows
    // fill them by position, so a member added in between would shift the values of existing rows.
    std::string home = "/home/user";
    bool programFolderLocked = false;       ///< the program's folder takes no new file
    std::vector<std::string> folders = {};  ///< folders named latmesh.ini, which are no settings file
    // The paths the lookup must report as there but not regular files, in the order it met them.
    std::vector<std::string> passedOver = {};
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// LookupCase.
void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.name; }

class FindSettingsFile : public testing::TestWithParam<LookupCase> {};

TEST_P(FindSettingsFile, FindsTheFirstThatIsThereAndTellsWhereBWrites) {
    const LookupCase& c = GetParam();
    FakePlatform fake;
    fake.disk.home = c.home;
    fake.disk.environment = c.environment;
    // The program's folder exists in every row, even when no settings file lies in it, so that the
    // lookup can ask whether it takes new files and a row can lock it.
    fake.disk.addFolder("/opt/latmesh");
    // An empty section is enough: the lookup decides by whether a file is there and can be opened,
    // not by its keys.
    for (const std::string& file : c.files) fake.disk.addFile(file, "[latmesh]\r\n");
    for (const std::string& folder : c.folders) fake.disk.addFolder(folder);
    // A file beside the program can still be read when its folder is locked, but its storePath
    // then moves to the user's file if there is one.
    if (c.programFolderLocked) fake.disk.lockFolder("/opt/latmesh");
    std::vector<std::string> passedOver;
    const SettingsFile found = findSettingsFile(fake.disk, fake.syntax, "latmesh", passedOver, c.lookup);
    EXPECT_EQ(found.path, c.expected.path);
    EXPECT_EQ(found.found, c.expected.found);
    EXPECT_EQ(found.storePath, c.expected.storePath);
    EXPECT_EQ(found.folders, c.expected.folders);
    EXPECT_EQ(passedOver, c.passedOver);
}

const std::map<std::string, std::string> xdgSet = {{"XDG_CONFIG_HOME", "/x"}};
// In the order of the POSIX search. Other rows leave out files from the front to show which one
// comes next.
const std::vector<std::string> everywhere = {current, xdg, config, beside};
constexpr SettingsLookup posix = SettingsLookup::posix;
constexpr SettingsLookup windows = SettingsLookup::windows;

// "//cfg//a/b/" is first reduced to "/cfg/a/b"; cutting it at its later slashes gives "/cfg" and
// "/cfg/a", then come the path itself and its "latmesh" folder. For "/" there is nothing to cut
// and the root is not listed, which leaves "/latmesh". XdgRelative puts a file at
// /work/x/latmesh/latmesh.ini, where a relative value would lead from the current directory, and
// still expects the one under the home folder. In the rows with a folder named latmesh.ini the
// search goes on to the next place and the folder is reported in passedOver.
INSTANTIATE_TEST_SUITE_P(
    Table, FindSettingsFile,
    testing::Values(
        LookupCase{"CurrentDirectoryFirst", everywhere, xdgSet, posix, {current, true, current, {}}},
        LookupCase{"TheXdgFile", {xdg, config, beside}, xdgSet, posix, {xdg, true, xdg, {}}},
        LookupCase{"XdgUnset", {xdg, config, beside}, {}, posix, {config, true, config, {}}},
        LookupCase{"XdgEmpty", {xdg, config, beside}, {{"XDG_CONFIG_HOME", ""}}, posix, {config, true, config, {}}},
        LookupCase{"XdgRelative",
                   {"/work/x/latmesh/latmesh.ini", xdg, config, beside},
                   {{"XDG_CONFIG_HOME", "x"}},
                   posix,
                   {config, true, config, {}}},
        LookupCase{"BesideAPortableCopy", {beside}, xdgSet, posix, {beside, true, beside, {}}},
        LookupCase{"BesideAProgramInAFolderTheUserMayNotWrite",
                   {beside},
                   {},
                   posix,
                   {beside, true, config, configFolders},
                   "/home/user",
                   true},
        LookupCase{"NoneWithXdg", {}, xdgSet, posix, {xdg, false, xdg, xdgFolders}},
        LookupCase{"NoneWithXdgOfManySlashes",
                   {},
                   {{"XDG_CONFIG_HOME", "//cfg//a/b/"}},
                   posix,
                   {"/cfg/a/b/latmesh/latmesh.ini",
                    false,
                    "/cfg/a/b/latmesh/latmesh.ini",
                    {"/cfg", "/cfg/a", "/cfg/a/b", "/cfg/a/b/latmesh"}}},
        LookupCase{"NoneWithXdgAtTheRoot",
                   {},
                   {{"XDG_CONFIG_HOME", "/"}},
                   posix,
                   {"/latmesh/latmesh.ini", false, "/latmesh/latmesh.ini", {"/latmesh"}}},
        LookupCase{"NoneXdgUnset", {}, {}, posix, {config, false, config, configFolders}},
        LookupCase{"NoneXdgRelative", {}, {{"XDG_CONFIG_HOME", "x"}}, posix, {config, false, config, configFolders}},
        LookupCase{"NoneProgramInAFolderTheUserMayNotWrite",
                   {},
                   {},
                   posix,
                   {config, false, config, configFolders},
                   "/home/user",
                   true},
        LookupCase{"HomeWithATrailingSlash", {}, {}, posix, {config, false, config, configFolders}, "/home/user/"},
        LookupCase{
            "HomeAtTheRoot",
            {},
            {},
            posix,
            {"/.config/latmesh/latmesh.ini", false, "/.config/latmesh/latmesh.ini", {"/.config", "/.config/latmesh"}},
            "/"},
        // Without an absolute home folder there is no user's file: as on Windows.
        LookupCase{"NoHome", {}, {}, posix, {beside, false, beside, {}}, ""},
        LookupCase{"RelativeHome", {}, {}, posix, {beside, false, beside, {}}, "home/user"},
        LookupCase{"NoHomeBesideFound", {beside}, {}, posix, {beside, true, beside, {}}, "", true},
        LookupCase{"NoHomeButXdg", {xdg}, xdgSet, posix, {xdg, true, xdg, {}}, ""},
        LookupCase{"UserFileThatIsAFolder",
                   {beside},
                   {},
                   posix,
                   {beside, true, beside, {}},
                   "/home/user",
                   false,
                   {config},
                   {config}},
        LookupCase{"CurrentThatIsAFolder",
                   {config},
                   {},
                   posix,
                   {config, true, config, {}},
                   "/home/user",
                   false,
                   {current},
                   {current}},
        // Windows keeps to the current directory and the program's folder.
        LookupCase{"WindowsCurrentDirectoryFirst", everywhere, xdgSet, windows, {current, true, current, {}}},
        LookupCase{"WindowsNoUsersFile", {xdg, config}, xdgSet, windows, {beside, false, beside, {}}},
        LookupCase{"WindowsBeside", {xdg, config, beside}, xdgSet, windows, {beside, true, beside, {}}},
        LookupCase{"WindowsBesideInAFolderTheUserMayNotWrite",
                   {beside},
                   {},
                   windows,
                   {beside, true, beside, {}},
                   "/home/user",
                   true}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

// A file not found is reported as "none yet" before storePath is looked at; the longer text with
// the -b target needs a found file whose storePath differs from its path.
TEST(SettingsFileLine, NamesTheFileAndWhetherItIsThere) {
    EXPECT_EQ(settingsFileLine({current, true, current, {}}), "Settings file: /work/latmesh.ini (found)\n");
    EXPECT_EQ(settingsFileLine({config, false, config, configFolders}),
              "Settings file: /home/user/.config/latmesh/latmesh.ini (none yet; -b writes it)\n");
    EXPECT_EQ(settingsFileLine({beside, true, config, configFolders}),
              "Settings file: /opt/latmesh/latmesh.ini (found; -b writes /home/user/.config/latmesh/latmesh.ini)\n");
}

// The settings are read once, from the file the lookup found; where it found
// none, the built-in defaults stand and nothing is read, though a file was
// put there since.
TEST(ReadSettings, ReadsOnlyAFileTheLookupFound) {
    // The file is on the disk in both rounds, so the differing results come from `found` alone.
    for (const bool found : {true, false}) {
        SCOPED_TRACE(found ? "found" : "not found");
        FakePlatform fake;
        fake.disk.addFile(config, "[latmesh]\r\nstep=1\r\nlayerid=7\r\n");
        const SettingsRead read = readSettings(fake.profiles, SettingsFile{config, found, config, configFolders});
        // 5 and 32 are the defaults in Settings, distinct from the 1 and 7 in the file.
        EXPECT_EQ(read.settings.step, found ? 1 : 5);
        EXPECT_EQ(read.settings.layerid, found ? 7 : 32);
        EXPECT_TRUE(read.problems.empty());
        EXPECT_EQ(read.file.path, config);
        EXPECT_EQ(read.file.found, found);
        EXPECT_EQ(read.file.folders, configFolders);
        // One read serves the whole list of keys, because SettingsReader fetches them together; a
        // read per key would raise this count.
        EXPECT_EQ(fake.disk.count(Call::readFile), found ? 1 : 0);
    }
}

// ---- -b stores into the file of the lookup ----------------------------------------------

/// What -b did: the end parseArguments gave and what it printed.
struct Stored {
    // Empty when the run goes on after -b, otherwise the exit status that ends it.
    std::optional<int> ending;
    std::string printed;
};

/// Looks the settings file up in `fake` as the program does, then applies "-b /work/bglc.exe".
Stored storeCompiler(FakePlatform& fake) {
    // -b refuses a path that names no file, so the compiler has to be on the disk first. It also
    // counts among the files a test finds afterwards.
    fake.disk.addFile("/work/bglc.exe", "MZ");
    std::vector<std::string> passedOver;
    SettingsRead read;
    // Callers set up files, environment, locks and failures in `fake` before this, since the
    // result fixes both the file -b writes and the folders it makes.
    read.file = findSettingsFile(fake.disk, fake.syntax, "latmesh", passedOver, SettingsLookup::posix);
    RunRequest request;
    // argv needs writable characters, which string literals are not. The strings own the buffers
    // and must outlive the call.
    std::string b = "-b", path = "/work/bglc.exe", name = "latmesh";
    // The closing null pointer follows the convention for argv and is not counted in the argc of
    // 3.
    char* argv[] = {name.data(), b.data(), path.data(), nullptr};
    const std::optional<int> ending =
        parseArguments(fake.disk, fake.disk, fake.syntax, fake.profiles, fake.console, 3, argv, read, request);
    return {ending, fake.console.output()};
}

// What -b leaves where no settings file existed: the section header, then the one key, with CRLF
// line ends.
const std::string newFile = "[latmesh]\r\nbglcpath=/work/bglc.exe\r\n";

TEST(StoreCompilerPath, MakesTheUsersFileAndItsFoldersWhenNoneIsFound) {
    FakePlatform fake;
    const Stored stored = storeCompiler(fake);
    EXPECT_EQ(stored.ending, std::nullopt);
    EXPECT_EQ(stored.printed, "");
    EXPECT_EQ(fake.disk.file(config), newFile);
    // Folders made by -b are open to their owner alone.
    for (const std::string& folder : configFolders) EXPECT_EQ(fake.disk.folderMode(folder), 0700u) << folder;
    EXPECT_EQ(fake.disk.file(beside), std::nullopt);
}

TEST(StoreCompilerPath, MakesEveryMissingFolderOfXdgConfigHome) {
    FakePlatform fake;
    fake.disk.environment["XDG_CONFIG_HOME"] = "/x/y";
    // /x exists and /x/y does not, so the list /x, /x/y, /x/y/latmesh mixes a folder to leave
    // alone with two to make.
    fake.disk.addFolder("/x");
    EXPECT_EQ(storeCompiler(fake).ending, std::nullopt);
    EXPECT_EQ(fake.disk.file("/x/y/latmesh/latmesh.ini"), newFile);
    EXPECT_EQ(fake.disk.folderMode("/x"), std::nullopt);  // it was there: left as it was
    EXPECT_EQ(fake.disk.folderMode("/x/y"), 0700u);
    EXPECT_EQ(fake.disk.folderMode("/x/y/latmesh"), 0700u);
}

TEST(StoreCompilerPath, WritesTheFileFoundAndMakesNoFolder) {
    // With a single settings file on the disk and no folder locked, the lookup finds it in each of
    // the three places and storePath equals path.
    for (const std::string& file : {current, config, beside}) {
        SCOPED_TRACE(file);
        FakePlatform fake;
        fake.disk.addFile(file, "[latmesh]\r\nstep=1\r\n");
        EXPECT_EQ(storeCompiler(fake).ending, std::nullopt);
        // The new key goes behind the existing ones of the section, which keep their values.
        EXPECT_EQ(fake.disk.file(file), "[latmesh]\r\nstep=1\r\nbglcpath=/work/bglc.exe\r\n");
        EXPECT_EQ(fake.disk.count(Call::makeFolder), 0);
        EXPECT_EQ(fake.disk.files().size(), 2u);  // and the compiler
    }
}

// The file beside a program in a folder the user may not write stays as it
// is; the user's file, which later runs find first, starts with its bytes.
TEST(StoreCompilerPath, BesideAProgramInAFolderTheUserMayNotWriteStartsTheUsersFile) {
    FakePlatform fake;
    // The comment line is there to show that the file is copied byte for byte, not rebuilt from
    // its keys.
    const std::string text = "; portable\r\n[latmesh]\r\nstep=1\r\n";
    fake.disk.addFile(beside, text);
    fake.disk.lockFolder("/opt/latmesh");
    const Stored stored = storeCompiler(fake);
    EXPECT_EQ(stored.ending, std::nullopt);
    EXPECT_EQ(stored.printed, "");
    EXPECT_EQ(fake.disk.file(beside), text);
    EXPECT_EQ(fake.disk.file(config), text + "bglcpath=/work/bglc.exe\r\n");
    std::vector<std::string> passedOver;
    // The user's file comes before the one beside the program in the search, so a second lookup
    // lands on the file that now holds the compiler's path.
    EXPECT_EQ(findSettingsFile(fake.disk, fake.syntax, "latmesh", passedOver, SettingsLookup::posix).path, config);
}

// Whatever stops the user's file from being made ends the run with a message,
// and the file beside the program is not written instead.
TEST(StoreCompilerPath, AFailureToMakeTheUsersFileEndsTheRun) {
    const std::string text = "[latmesh]\r\nstep=1\r\n";
    const struct {
        const char* about;
        bool besideLocked;  ///< a file beside a program whose folder the user may not write
        Call call;
        // Counted from 1. The folders are made outermost first, so makeFolder call 1 is for
        // .config and call 2 for latmesh inside it.
        int nth;
        std::string printed;
    } cases[] = {
        {"no .config", false, Call::makeFolder, 1,
         "Can't write settings file " + config +
             ": the folder /home/user/.config cannot be made: Input/output error\nStop\n"},
        {"no latmesh folder", false, Call::makeFolder, 2,
         "Can't write settings file " + config +
             ": the folder /home/user/.config/latmesh cannot be made: Input/output error\nStop\n"},
        {"the file beside not read", true, Call::readFile, 1, "Can't open settings file " + beside + "\nStop\n"},
        // The user's file is a new one: it is given its name, never renamed over another.
        {"the copy not written", true, Call::nameFile, 1,
         "Can't write settings file " + config + ": Input/output error\nStop\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        FakePlatform fake;
        // With this file the lookup gives `beside` as path and `config` as storePath, so -b must
        // read the one before it can start the other. The two makeFolder rows have no settings
        // file at all.
        if (c.besideLocked) {
            fake.disk.addFile(beside, text);
            fake.disk.lockFolder("/opt/latmesh");
        }
        // Set before storeCompiler, so that the failure strikes while -b is making the user's
        // file.
        fake.disk.failAt(c.call, c.nth);
        const Stored stored = storeCompiler(fake);
        EXPECT_EQ(stored.ending, -1);
        EXPECT_EQ(stored.printed, c.printed);
        // No partly written file may stay under the final name, since a later lookup would take it
        // for the user's settings.
        EXPECT_EQ(fake.disk.file(config), std::nullopt);
        // The file beside the program keeps its bytes, and where there was none, none appears as a
        // substitute.
        EXPECT_EQ(fake.disk.file(beside), c.besideLocked ? std::optional<std::string>(text) : std::nullopt);
    }
}

// A home folder that is not there is not made: only the folders below it are -b's.
TEST(StoreCompilerPath, MakesNoHomeFolder) {
    FakePlatform fake;
    // No folder of this name is on the disk. The first folder to make is /nonexistent/.config,
    // which fails because its parent is missing.
    fake.disk.home = "/nonexistent";
    const Stored stored = storeCompiler(fake);
    EXPECT_EQ(stored.ending, -1);
    EXPECT_EQ(stored.printed, "Can't write settings file /nonexistent/.config/latmesh/latmesh.ini: the folder "
                              "/nonexistent/.config cannot be made: No such file or directory\nStop\n");
    EXPECT_EQ(fake.disk.inspectTarget("/nonexistent").kind, PathKind::missing);
}

}  // namespace
