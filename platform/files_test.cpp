// Reading the files of the system the program runs on, in a folder of the test's own.
#include "files.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filestore.h"
#include "testfolder.h"

namespace {

class SystemFiles : public testing::Test {
protected:
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    std::string path(const std::string& name) const { return folder_ / name; }

    /// The pieces readFileChunks hands over for `name`, taking at most `keep` of them.
    std::vector<std::string> pieces(const std::string& name, std::size_t keep, bool& read) const {
        std::vector<std::string> taken;
        read = platform::systemFiles().readFileChunks(path(name), [&taken, keep](std::string_view piece) {
            taken.emplace_back(piece);
            return taken.size() < keep;
        });
        return taken;
    }

    const platform::TestFolder folder_;
};

/// Bytes that differ from one position to the next, so that a piece out of order shows.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

// The pieces come in order and make the whole file; none is empty.
TEST_F(SystemFiles, ReadFileChunksHandsTheWholeFileInOrder) {
    const std::string bytes = pattern(200000);
    write("big.txt", bytes);
    bool read = false;
    const std::vector<std::string> taken = pieces("big.txt", static_cast<std::size_t>(-1), read);
    EXPECT_TRUE(read);
    std::string whole;
    for (const std::string& piece : taken) {
        EXPECT_FALSE(piece.empty());
        whole += piece;
    }
    EXPECT_EQ(whole, bytes);
    EXPECT_GT(taken.size(), 1u);  // more than one piece: the file is not held whole
}

// A callback that says stop gets no further piece, and the read still succeeds.
TEST_F(SystemFiles, ReadFileChunksStopsWhenTheCallbackSaysSo) {
    const std::string bytes = pattern(200000);
    write("big.txt", bytes);
    bool read = false;
    const std::vector<std::string> taken = pieces("big.txt", 1, read);
    EXPECT_TRUE(read);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_LT(taken[0].size(), bytes.size());
    EXPECT_EQ(taken[0], bytes.substr(0, taken[0].size()));
}

// An empty file hands nothing and is read; a missing file and a folder are not read.
TEST_F(SystemFiles, ReadFileChunksOfNothingAMissingFileAndAFolder) {
    write("empty.txt", "");
    std::filesystem::create_directory(path("folder"));
    bool read = false;
    EXPECT_TRUE(pieces("empty.txt", 1, read).empty());
    EXPECT_TRUE(read);
    EXPECT_TRUE(pieces("missing.txt", 1, read).empty());
    EXPECT_FALSE(read);
    EXPECT_TRUE(pieces("folder", 1, read).empty());
    EXPECT_FALSE(read);
}

// Reading any file and reading a regular file only (readRegularFile) append
// the whole of a regular file; neither reads a folder or a missing file.
TEST_F(SystemFiles, ReadingAnyFileAndReadRegularFileAppendTheWholeFile) {
    const std::string bytes = pattern(70000) + std::string("\0\r\n\x1a", 4) + "end";
    write("file.bin", bytes);
    std::filesystem::create_directory(path("folder"));
    platform::Files& files = platform::systemFiles();
    for (const bool regularOnly : {false, true}) {
        SCOPED_TRACE(regularOnly ? "readRegularFile" : "readPieces of any file");
        const auto readWith = [&files, regularOnly](const std::string& file, std::string& into) {
            return regularOnly ? files.readRegularFile(file, into)
                               : files.readPieces(file, platform::Reading::anyFile, platform::appendingTo(into));
        };
        std::string got = "before:";
        EXPECT_TRUE(readWith(path("file.bin"), got));
        EXPECT_EQ(got, "before:" + bytes);
        std::string none;
        EXPECT_FALSE(readWith(path("missing.bin"), none));
        EXPECT_FALSE(readWith(path("folder"), none));
        EXPECT_EQ(none, "");
    }
}

#if !defined(_WIN32)
/// Sets the environment variable `name` to `value` (nullptr: unsets it) for
/// as long as it lives, then puts back what was there.
class VariableSet {
public:
    VariableSet(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        if (old != nullptr) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~VariableSet() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    VariableSet(const VariableSet&) = delete;
    VariableSet& operator=(const VariableSet&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Set, set to nothing and unset are three answers.
TEST_F(SystemFiles, EnvironmentVariableTellsSetEmptyAndUnset) {
    platform::Files& files = platform::systemFiles();
    {
        const VariableSet set("LATMESH_TEST_VARIABLE", "/a b/c");
        EXPECT_EQ(files.environmentVariable("LATMESH_TEST_VARIABLE"), "/a b/c");
    }
    {
        const VariableSet set("LATMESH_TEST_VARIABLE", "");
        EXPECT_EQ(files.environmentVariable("LATMESH_TEST_VARIABLE"), "");
    }
    const VariableSet unset("LATMESH_TEST_VARIABLE", nullptr);
    EXPECT_EQ(files.environmentVariable("LATMESH_TEST_VARIABLE"), std::nullopt);
}

// HOME as it is, empty when it is unset: the password database is never
// asked (the process's own user has an entry with a home folder there).
TEST_F(SystemFiles, HomeFolderIsHomeAlone) {
    platform::Files& files = platform::systemFiles();
    const std::pair<const char*, std::string> cases[] = {
        {"/somewhere/else", "/somewhere/else"}, {"relative", "relative"}, {"", ""}, {nullptr, ""}};
    for (const auto& [value, expected] : cases) {
        const VariableSet home("HOME", value);
        EXPECT_EQ(files.homeFolder(), expected) << (value != nullptr ? value : "(unset)");
    }
}

// makeFolder gives a new folder its mode and leaves one that is there as it
// was; a file in the way or a missing parent is no folder.
TEST_F(SystemFiles, MakeFolderMakesItWithItsModeOrFindsIt) {
    platform::FileStore& store = platform::systemFileStore();
    namespace fs = std::filesystem;
    EXPECT_TRUE(store.makeFolder(path("new"), 0700));
    EXPECT_EQ(fs::status(path("new")).permissions(), fs::perms::owner_all);
    fs::permissions(path("new"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_TRUE(store.makeFolder(path("new"), 0700));
    EXPECT_EQ(fs::status(path("new")).permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    write("file", "x");
    EXPECT_FALSE(store.makeFolder(path("file"), 0700));
    EXPECT_FALSE(store.makeFolder(path("missing/new"), 0700));
    EXPECT_FALSE(fs::exists(path("missing")));
}

// folderTakesFiles says what making a file there finds: yes in a folder the
// process may write (root may write a folder without write bits), no in a
// missing one or in a file.
TEST_F(SystemFiles, FolderTakesFilesAgreesWithMakingAFileThere) {
    platform::Files& files = platform::systemFiles();
    namespace fs = std::filesystem;
    EXPECT_TRUE(files.folderTakesFiles(path("")));
    EXPECT_FALSE(files.folderTakesFiles(path("missing")));
    write("file", "x");
    EXPECT_FALSE(files.folderTakesFiles(path("file")));
    fs::create_directory(path("locked"));
    fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const bool made = static_cast<bool>(std::ofstream(path("locked/try")));
    EXPECT_EQ(files.folderTakesFiles(path("locked")), made);
    fs::permissions(path("locked"), fs::perms::owner_all);
}
#endif

#ifdef __linux__
/// The descriptors this process holds open.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// A callback that throws (as a reader out of memory does) leaves no file open.
TEST_F(SystemFiles, ReadFileChunksClosesTheFileWhenTheCallbackThrows) {
    write("file.txt", "Gridcell 1, 2\n");
    const std::size_t before = openDescriptors();
    for (int i = 0; i < 3; ++i) {
        EXPECT_THROW(platform::systemFiles().readFileChunks(path("file.txt"),
                                                            [](std::string_view) -> bool { throw std::bad_alloc(); }),
                     std::bad_alloc);
    }
    EXPECT_EQ(openDescriptors(), before);
}
#endif

}  // namespace
