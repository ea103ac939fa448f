// The Win32 pieces of the platform where it does more than forward one
// call: paths beyond OpenFile's limit, the root directory, values beyond any
// fixed buffer, and the temporary file beside a target.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "atomicfile.h"
#include "filestore.h"
#include "files.h"
#include "pathsyntax.h"
#include "profilestore.h"
#include "testfolder.h"

namespace {

// Binary mode puts the bytes on disk as given, so a test decides itself between "\n" and "\r\n",
// and a file already there is emptied first. ASSERT_NE leaves only this function: the test that
// called it is marked as failed but runs on.
void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// The cases pair a folder name of 1 character with one of 150, so that each kind of probe is asked
// on both sides of OpenFile's limit.
struct ProbeCase {
    const char* name;
    std::size_t nameLength;  ///< length of the folder name under the test's folder
    // "." stands for the folder itself, which exists but must not count as a file that opens.
    const char* file;        ///< the name probed in that folder
    bool create;             ///< whether the file is created first
    bool expected;
};

// gtest finds this by the argument's type and would otherwise print the raw bytes of the struct.
void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class FileCanBeOpened : public testing::TestWithParam<ProbeCase> {};

TEST_P(FileCanBeOpened, SameAnswerForShortAndLongPaths) {
    const ProbeCase& c = GetParam();
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string();
    // A name of 150 passes 128 whatever the scratch folder is, and still leaves about a hundred
    // characters for that folder below MAX_PATH. With a name of 1, "\d\f.txt" adds 8 characters,
    // so the scratch folder's own path may have at most 119; the check on the path's size reports
    // a longer one.
    const std::string inner = folder + "\\" + std::string(c.nameLength, 'd');
    CreateDirectoryA(inner.c_str(), nullptr);
    const std::string path = inner + "\\" + c.file;
    if (c.create) writeFile(path, "x");
    // OpenFile takes only paths shorter than 128 characters.
    EXPECT_EQ(path.size() >= OFS_MAXPATHNAME, c.nameLength > 100) << path;
    EXPECT_EQ(platform::systemFiles().fileCanBeOpened(path), c.expected) << path;
    // The file has to go first, because RemoveDirectoryA removes only an empty folder.
    if (c.create) DeleteFileA(path.c_str());
    RemoveDirectoryA(inner.c_str());
}

INSTANTIATE_TEST_SUITE_P(Paths, FileCanBeOpened,
                         testing::Values(ProbeCase{"ShortFile", 1, "f.txt", true, true},
                                         ProbeCase{"LongFile", 150, "f.txt", true, true},
                                         ProbeCase{"ShortMissing", 1, "f.txt", false, false},
                                         ProbeCase{"LongMissing", 150, "f.txt", false, false},
                                         ProbeCase{"ShortFolder", 1, ".", false, false},
                                         ProbeCase{"LongFolder", 150, ".", false, false}),
                         [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

// The current directory belongs to the whole process, so it is saved here and put back at the end
// for the tests that follow.
TEST(CurrentDirectory, NoSeparatorAtTheEndEvenAtTheRoot) {
    char saved[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof saved, saved);
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string();
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    EXPECT_EQ(platform::systemFiles().currentDirectory(), folder);
    // Windows reports a root with its backslash, "C:\", but other folders without one, so the root
    // is the case where the separator has to be taken off.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
    EXPECT_EQ(platform::systemFiles().currentDirectory(), "C:");
    SetCurrentDirectoryA(saved);
}

// The argument must not come back here: characters 1 and 2 of "fallback" are "al", not ":\", so
// the first check would fail.
TEST(ProgramPath, IsThisProgramsFullPath) {
    const std::string path = platform::systemFiles().programPath("fallback");
    EXPECT_EQ(path.substr(1, 2), ":\\") << path;
    // This is the file name of the built test program; the two have to change together.
    const std::string name = "platform_win32_test.exe";
    // Without this guard a shorter path would make the unsigned subtraction below wrap, and substr
    // would throw.
    ASSERT_GE(path.size(), name.size());
    EXPECT_EQ(path.substr(path.size() - name.size()), name);
}

TEST(ReadProfileString, ValuesOfAnyLengthComeWhole) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string();
    const std::string path = folder + "\\latmesh.ini";
    // At length 0 the key is present with nothing after the equals sign, so the answer must be ""
    // and not the default "-". 1023 and 1024 lie on either side of a round buffer size, and 100000
    // is more than 16 bits can count.
    for (const std::size_t length : {0u, 255u, 1023u, 1024u, 5000u, 100000u}) {
        SCOPED_TRACE(length);
        const std::string value(length, 'v');
        writeFile(path, "[latmesh]\r\nbglc_arguments=" + value + "\r\n");
        EXPECT_EQ(platform::systemProfileStore().readProfileString(path, "latmesh", "bglc_arguments", "-"), value);
        EXPECT_EQ(platform::systemProfileStore().readProfileString(path, "latmesh", "missing", "fallback"), "fallback");
    }
    // With the file gone the read must give the default, and the write after it has to create the
    // file anew.
    DeleteFileA(path.c_str());
    EXPECT_EQ(platform::systemProfileStore().readProfileString(path, "latmesh", "bglc_arguments", "fallback"), "fallback");
    EXPECT_EQ(platform::systemProfileStore().writeProfileString(path, "latmesh", "bglcpath", "C:\\bglc.exe"),
              platform::StoreResult::written);
    EXPECT_EQ(platform::systemProfileStore().readProfileString(path, "latmesh", "bglcpath", ""), "C:\\bglc.exe");
    DeleteFileA(path.c_str());
}

// Both temporary files are open at once, so the second call meets the first one's name already
// taken in the same folder and has to choose another.
TEST(TemporaryFile, NewFileInTheGivenFolderThenReplacesTheTarget) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "\\";
    const std::string target = folder + "grid.asm";
    writeFile(target, "old");
    platform::FileStore& system = platform::systemFileStore();
    std::string first, second;
    platform::FileHandle a = 0, b = 0;
    ASSERT_TRUE(system.createTemporary(folder, first, a));
    ASSERT_TRUE(system.createTemporary(folder, second, b));
    EXPECT_NE(first, second);
    // "~latmesh-" has 9 characters; only this fixed start is compared, since the rest differs from
    // file to file.
    EXPECT_EQ(first.substr(0, folder.size() + 9), folder + "~latmesh-");
    // A line end is stored as written.
    EXPECT_TRUE(system.write(a, "new\n"));
    // Windows refuses to rename or delete an open file unless it was opened with delete sharing,
    // so both handles are closed before remove and rename.
    EXPECT_TRUE(system.close(a));
    EXPECT_TRUE(system.close(b));
    system.remove(second);
    // The target still holds "old" here, so the rename must replace an existing file; afterwards
    // the temporary name must be gone.
    ASSERT_TRUE(system.rename(first, target));
    EXPECT_FALSE(platform::systemFiles().fileCanBeOpened(first));
    std::FILE* result = std::fopen(target.c_str(), "rb");
    ASSERT_NE(result, nullptr);
    char bytes[16] = {};
    // The buffer is larger than the text so that surplus bytes show: a line end turned into "\r\n"
    // would give 5 instead of 4.
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, result), 4u);
    std::fclose(result);
    EXPECT_EQ(std::string(bytes, 4), "new\n");
    DeleteFileA(target.c_str());
}

/// The whole content of the file `path`.
std::string readWhole(const std::string& path) {
    std::string bytes;
    platform::systemFiles().readFile(path, bytes);
    return bytes;
}

// A replaced file keeps its attributes (ReplaceFileA); a read-only one is
// refused, with its bytes and its attribute as they were.
TEST(StoreFile, KeepsTheAttributesOfAReplacedFileAndRefusesAReadOnlyOne) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "\\";
    const std::string target = folder + "grid.asm";
    platform::Files& files = platform::systemFiles();
    platform::FileStore& store = platform::systemFileStore();
    const platform::PathSyntax syntax = platform::systemPathSyntax();
    writeFile(target, "old");
    ASSERT_NE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), FALSE);
    EXPECT_EQ(storeFile(files, store, syntax, target, "new"), platform::StoreResult::written);
    EXPECT_EQ(readWhole(target), "new");
    // The mask drops the archive bit from the comparison; what remains must be hidden and not
    // read-only.
    EXPECT_EQ(GetFileAttributesA(target.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));

    // This call sets the whole attribute set, so the hidden bit from the first half is gone and
    // read-only stands alone.
    ASSERT_NE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY), FALSE);
    EXPECT_EQ(storeFile(files, store, syntax, target, "newer"), platform::StoreResult::readOnly);
    EXPECT_EQ(readWhole(target), "new");
    EXPECT_NE(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // The profile store must refuse the same file in the same way, and its old text "new" shows
    // that nothing was written.
    EXPECT_EQ(platform::systemProfileStore().writeProfileString(target, "latmesh", "bglcpath", "x"), platform::StoreResult::readOnly);
    EXPECT_EQ(readWhole(target), "new");

    // Windows does not delete a read-only file, so the attribute is cleared before the scratch
    // folder goes out of scope.
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    WIN32_FIND_DATAA found;
    // One search after both halves covers the store that succeeded and the ones that were refused;
    // no match gives INVALID_HANDLE_VALUE.
    const HANDLE left = FindFirstFileA((folder + "~latmesh-*").c_str(), &found);
    EXPECT_EQ(left, INVALID_HANDLE_VALUE) << "a temporary file is left";
    if (left != INVALID_HANDLE_VALUE) FindClose(left);
}

// Set, set to nothing and unset are three answers; a value longer than the
// first buffer comes whole.
TEST(EnvironmentVariable, TellsSetEmptyUnsetAndLongValues) {
    platform::Files& files = platform::systemFiles();
    const std::string longValue(5000, 'v');
    ASSERT_TRUE(SetEnvironmentVariableA("LATMESH_TEST_VARIABLE", "C:\\a b"));
    EXPECT_EQ(files.environmentVariable("LATMESH_TEST_VARIABLE"), "C:\\a b");
    ASSERT_TRUE(SetEnvironmentVariableA("LATMESH_TEST_VARIABLE", longValue.c_str()));
    EXPECT_EQ(files.environmentVariable("LATMESH_TEST_VARIABLE"), longValue);
    // GetEnvironmentVariableA returns 0 for an empty variable as well as for an unset one, and
    // only the last error tells them apart.
    ASSERT_TRUE(SetEnvironmentVariableA("LATMESH_TEST_VARIABLE", ""));
    EXPECT_EQ(files.environmentVariable("LATMESH_TEST_VARIABLE"), "");
    // A null value deletes the variable, where "" keeps it with nothing in it.
    ASSERT_TRUE(SetEnvironmentVariableA("LATMESH_TEST_VARIABLE", nullptr));
    EXPECT_EQ(files.environmentVariable("LATMESH_TEST_VARIABLE"), std::nullopt);
}

TEST(HomeFolder, IsTheUserProfile) {
    char saved[MAX_PATH + 1] = {};
    const DWORD n = GetEnvironmentVariableA("USERPROFILE", saved, sizeof saved);
    ASSERT_TRUE(SetEnvironmentVariableA("USERPROFILE", "C:\\users\\me"));
    EXPECT_EQ(platform::systemFiles().homeFolder(), "C:\\users\\me");
    ASSERT_TRUE(SetEnvironmentVariableA("USERPROFILE", nullptr));
    EXPECT_EQ(platform::systemFiles().homeFolder(), "");
    // n is 0 when the variable was unset, and the size needed when the buffer was too small. In
    // both cases `saved` holds no whole value, so nothing is put back.
    if (n > 0 && n < sizeof saved) SetEnvironmentVariableA("USERPROFILE", saved);
}

// makeFolder makes a folder or finds one; a file in the way or a missing
// parent is no folder. folderTakesFiles is true for a folder only.
TEST(MakeFolder, MakesOrFindsAFolder) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "\\";
    platform::FileStore& store = platform::systemFileStore();
    platform::Files& files = platform::systemFiles();
    EXPECT_FALSE(files.folderTakesFiles(folder + "new"));
    EXPECT_TRUE(store.makeFolder(folder + "new", 0700));
    // The second call finds the folder made by the first and must still answer true.
    EXPECT_TRUE(store.makeFolder(folder + "new", 0700));
    EXPECT_TRUE(files.folderTakesFiles(folder + "new"));
    writeFile(folder + "file", "x");
    EXPECT_FALSE(store.makeFolder(folder + "file", 0700));
    EXPECT_FALSE(files.folderTakesFiles(folder + "file"));
    // Only the last part of a path is made: "missing" does not exist, so "new" cannot be made in
    // it.
    EXPECT_FALSE(store.makeFolder(folder + "missing\\new", 0700));
}

// The temporary file's name says which process made it.
TEST(TemporaryFile, NameHoldsTheProcessId) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "\\";
    std::string path;
    platform::FileHandle file = 0;
    ASSERT_TRUE(platform::systemFileStore().createTemporary(folder, path, file));
    platform::systemFileStore().close(file);
    platform::systemFileStore().remove(path);
    // rfind from position 0 can match only at the start, so 0 means that the path begins with this
    // text. The closing "-" ends the number: for process 123, a name with 1234 does not match.
    EXPECT_EQ(path.rfind(folder + "~latmesh-" + std::to_string(GetCurrentProcessId()) + "-", 0), 0u) << path;
}

}  // namespace
