// The Win32 pieces of the platform where it does more than forward one
// call: paths beyond OpenFile's limit, the root directory, values beyond any
// fixed buffer, and the temporary file beside a target.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "atomicfile.h"
#include "filestore.h"
#include "files.h"
#include "inplacewrite.h"
#include "keptcopies.h"
#include "pathsyntax.h"
#include "profilestore.h"
#include "systemerror.h"
#include "temporaryfile.h"
#include "testfolder.h"

namespace platform {

void PrintTo(const FileIdentity& identity, std::ostream* out) { *out << identity.key; }

}  // namespace platform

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

INSTANTIATE_TEST_SUITE_P(
    Paths, FileCanBeOpened,
    testing::Values(ProbeCase{"ShortFile", 1, "f.txt", true, true}, ProbeCase{"LongFile", 150, "f.txt", true, true},
                    ProbeCase{"ShortMissing", 1, "f.txt", false, false},
                    ProbeCase{"LongMissing", 150, "f.txt", false, false},
                    ProbeCase{"ShortFolder", 1, ".", false, false}, ProbeCase{"LongFolder", 150, ".", false, false}),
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
    // The lengths about each size the buffer takes, plain and in quotes: a
    // quoted value one short of the buffer lost its last character once.
    for (const std::size_t length :
         {0u, 255u, 1021u, 1022u, 1023u, 1024u, 1025u, 4093u, 4094u, 4095u, 4096u, 4097u, 5000u, 100000u}) {
        for (const char* quote : {"", "\"", "'"}) {
            SCOPED_TRACE(std::to_string(length) + " characters in quotes <" + quote + ">");
            const std::string ending = length >= 3 ? std::string(length - 3, '0') + "401" : std::string(length, '0');
            writeFile(path, "[latmesh]\r\nbglc_arguments=" + std::string(quote) + ending + quote + "\r\n");
            EXPECT_EQ(platform::systemProfileStore().readProfileString(path, "latmesh", "bglc_arguments", "-"), ending);
            EXPECT_EQ(platform::systemProfileStore().readProfileStrings(path, "latmesh", {"bglc_arguments"}),
                      std::vector<std::string>{ending});
            EXPECT_EQ(platform::systemProfileStore().readProfileString(path, "latmesh", "missing", "fallback"),
                      "fallback");
        }
    }
    DeleteFileA(path.c_str());
    EXPECT_EQ(platform::systemProfileStore().readProfileString(path, "latmesh", "bglc_arguments", "fallback"),
              "fallback");
    EXPECT_EQ(platform::systemProfileStore().writeProfileString(path, "latmesh", "bglcpath", "C:\\bglc.exe"),
              platform::StoreResult::written);
    EXPECT_EQ(platform::systemProfileStore().readProfileString(path, "latmesh", "bglcpath", ""), "C:\\bglc.exe");
    DeleteFileA(path.c_str());
}

TEST(TemporaryFile, NewFileInTheGivenFolderThenReplacesTheTarget) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "\\";
    const std::string target = folder + "grid.asm";
    writeFile(target, "old");
    platform::FileStore& system = platform::systemFileStore();
    std::string first, second;
    platform::FileHandle a = 0, b = 0;
    ASSERT_TRUE(system.createTemporary(folder, platform::TemporaryUse::replacement, first, a));
    ASSERT_TRUE(system.createTemporary(folder, platform::TemporaryUse::newFile, second, b));
    EXPECT_NE(first, second);
    EXPECT_EQ(first.substr(0, folder.size() + 9), folder + "~latmesh-");
    // A line end is stored as written.
    EXPECT_TRUE(system.write(a, "new\n"));
    EXPECT_TRUE(system.close(a));
    EXPECT_TRUE(system.close(b));
    system.remove(second);
    ASSERT_TRUE(system.rename(first, target));
    EXPECT_FALSE(platform::systemFiles().fileCanBeOpened(first));
    std::FILE* result = std::fopen(target.c_str(), "rb");
    ASSERT_NE(result, nullptr);
    char bytes[16] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, result), 4u);
    std::fclose(result);
    EXPECT_EQ(std::string(bytes, 4), "new\n");
    DeleteFileA(target.c_str());
}

/// The whole content of the file `path`.
std::string readWhole(const std::string& path) {
    std::string bytes;
    platform::systemFiles().readPieces(path, platform::Reading::anyFile, platform::appendingTo(bytes));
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
    EXPECT_EQ(platform::storeFile(files, store, syntax, target, "new"), platform::StoreResult::written);
    EXPECT_EQ(readWhole(target), "new");
    EXPECT_EQ(GetFileAttributesA(target.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));

    ASSERT_NE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY), FALSE);
    EXPECT_EQ(platform::storeFile(files, store, syntax, target, "newer"), platform::StoreResult::readOnly);
    EXPECT_EQ(readWhole(target), "new");
    EXPECT_NE(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(platform::systemProfileStore().writeProfileString(target, "latmesh", "bglcpath", "x"),
              platform::StoreResult::readOnly);
    EXPECT_EQ(readWhole(target), "new");

    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    WIN32_FIND_DATAA found;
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

// A name with no file yet is known by its folder and its name, whatever the
// spelling of the folder (its short name too) and the case of the name; a
// name in another folder, or another name, is another file.
TEST(Identify, ANameNotMadeYetByItsFolderAndName) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "\\a folder with a long name";
    ASSERT_NE(CreateDirectoryA(folder.c_str(), nullptr), FALSE);
    ASSERT_NE(CreateDirectoryA((folder + "\\sub").c_str(), nullptr), FALSE);
    char shortName[MAX_PATH] = {};
    const DWORD length = GetShortPathNameA(folder.c_str(), shortName, sizeof shortName);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof shortName);
    ASSERT_NE(std::string(shortName), folder) << "no short name";
    platform::Files& files = platform::systemFiles();
    const platform::FileIdentity identity = files.identify(folder + "\\new.asm");
    for (const std::string& same : {folder + "\\sub\\..\\new.asm", folder + "\\NEW.ASM", folder + "/new.asm",
                                    std::string(shortName) + "\\new.asm"})
        EXPECT_EQ(files.identify(same), identity) << same;
    for (const std::string& other : {folder + "\\sub\\new.asm", folder + "\\new.asm.svg"})
        EXPECT_NE(files.identify(other), identity) << other;
    // Once the file is there, every spelling gives the file's own identity.
    writeFile(folder + "\\new.asm", "x");
    EXPECT_EQ(files.identify(folder + "\\sub\\..\\NEW.asm"), files.identify(folder + "\\new.asm"));
    EXPECT_EQ(files.inspectTargetFully(folder + "\\new.asm").identity, files.identify(folder + "\\new.asm"));
}

// What the checks are told before a run writes: a name longer than the file
// systems take, and a folder that is not there.
TEST(InspectTargetFully, TellsWhatStopsANewFile) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "\\";
    platform::Files& files = platform::systemFiles();
    const platform::WriteTarget fits = files.inspectTargetFully(folder + std::string(251, 'n') + ".asm");
    EXPECT_EQ(fits.obstacle, platform::Obstacle::none);
    EXPECT_TRUE(fits.folderTakesFiles);
    EXPECT_EQ(files.inspectTargetFully(folder + std::string(252, 'n') + ".asm").obstacle,
              platform::Obstacle::nameTooLong);
    EXPECT_FALSE(files.inspectTargetFully(folder + "missing\\m.svg").folderTakesFiles);
    // Names Windows refuses, or would make as another file: an existing
    // g.asm is what "g.asm." would write.
    writeFile(folder + "g.asm", "old");
    const struct {
        const char* name;
        platform::Obstacle obstacle;
    } names[] = {
        {"bad*.svg", platform::Obstacle::nameCharacter}, {"b|d.kml", platform::Obstacle::nameCharacter},
        {"bad<.svg", platform::Obstacle::nameCharacter}, {"x\x01.asm", platform::Obstacle::nameCharacter},
        {"g.asm.", platform::Obstacle::nameEnd},         {"g.asm ", platform::Obstacle::nameEnd},
        {"new.asm.", platform::Obstacle::nameEnd},       {"g.asm", platform::Obstacle::none},
    };
    for (const auto& n : names) {
        EXPECT_EQ(files.inspectTargetFully(folder + n.name).obstacle, n.obstacle) << n.name;
        EXPECT_EQ(files.inspectTarget(folder + n.name).obstacle, n.obstacle) << n.name;
    }
    DeleteFileA((folder + "g.asm").c_str());
}

/// This machine's part of the temporary files' names, as a name the store made tells it.
std::string hostPartOf(const std::string& name, unsigned long processId) {
    const std::string start = "~latmesh-";
    const std::string end = "-" + std::to_string(processId) + "-";
    const std::size_t at = name.rfind(end);
    if (name.rfind(start, 0) != 0 || at == std::string::npos || at < start.size()) return "";
    return name.substr(start.size(), at - start.size());
}

// The temporary file's name says which machine and which process made it,
// and the numbering of processes it comes from (Windows' own, or a Wine prefix's).
TEST(TemporaryFile, NameHoldsTheMachineAndTheProcessId) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "\\";
    std::string path;
    platform::FileHandle file = 0;
    // A new file gets a name here too: Windows has no unnamed files.
    ASSERT_TRUE(platform::systemFileStore().createTemporary(folder, platform::TemporaryUse::newFile, path, file));
    platform::systemFileStore().close(file);
    platform::systemFileStore().remove(path);
    ASSERT_EQ(path.rfind(folder, 0), 0u) << path;
    const std::string name = path.substr(folder.size());
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof computer;
    ASSERT_NE(GetComputerNameA(computer, &size), FALSE);
    const std::string host = hostPartOf(name, GetCurrentProcessId());
    EXPECT_EQ(host.rfind(platform::temporaryHostPart(std::string(computer, size)) + ".win", 0), 0u) << name;
    EXPECT_EQ(platform::temporaryFileProcess(name, host), GetCurrentProcessId()) << name;
}

/// A process of this machine that the test starts: suspended, so that it
/// does nothing until it is ended.
PROCESS_INFORMATION startIdleProcess() {
    char program[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    std::string command = std::string("\"") + program + "\" --gtest_list_tests";
    EXPECT_NE(CreateProcessA(program, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                             &startup, &started),
              FALSE);
    return started;
}

void endProcess(PROCESS_INFORMATION& process) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// The first temporary file made in a folder removes what a run of this
// machine left there when its process no longer exists (ended as Task
// Manager ends a program, by TerminateProcess), and keeps the files of a
// process that runs, of this one, of another machine, and every other file.
TEST(TemporaryFile, WhatAnEndedProcessLeftIsRemovedByTheNextRun) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "\\";
    platform::FileStore& store = platform::systemFileStore();
    std::string made;
    platform::FileHandle file = 0;
    {
        // This machine's part of the names, from a file made elsewhere.
        const platform::TestFolder elsewhere;
        ASSERT_TRUE(
            store.createTemporary(elsewhere.path().string() + "\\", platform::TemporaryUse::replacement, made, file));
        store.close(file);
        store.remove(made);
        made = made.substr(made.rfind('\\') + 1);
    }
    const std::string host = hostPartOf(made, GetCurrentProcessId());
    ASSERT_FALSE(host.empty()) << made;
    PROCESS_INFORMATION running = startIdleProcess();
    PROCESS_INFORMATION ended = startIdleProcess();
    const unsigned long endedId = ended.dwProcessId;
    endProcess(ended);
    const std::string left = platform::temporaryFileName(host, endedId, 1);
    const std::vector<std::string> kept = {
        platform::temporaryFileName(host, running.dwProcessId, 2),
        platform::temporaryFileName(host, GetCurrentProcessId(), 3),
        platform::temporaryFileName("OTHERHOST.win", endedId, 4),
        "~latmesh-" + std::to_string(endedId) + "-0.tmp",
        "grid.asm",
    };
    writeFile(folder + left, "left");
    for (const std::string& name : kept) writeFile(folder + name, "kept");
    std::string path;
    ASSERT_TRUE(store.createTemporary(folder, platform::TemporaryUse::replacement, path, file));
    store.close(file);
    store.remove(path);
    endProcess(running);
    EXPECT_FALSE(platform::systemFiles().fileCanBeOpened(folder + left)) << left;
    for (const std::string& name : kept) EXPECT_EQ(readWhole(folder + name), "kept") << name;
}

// A file with two names is written in place from a temporary file that held
// its bytes, which goes when it is done: both names see the new bytes.
TEST(StoreFile, AHardLinkedFileIsWrittenInPlace) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "\\";
    writeFile(folder + "grid.asm", "old old old");
    ASSERT_NE(CreateHardLinkA((folder + "other.asm").c_str(), (folder + "grid.asm").c_str(), nullptr), FALSE);
    EXPECT_EQ(platform::storeFile(platform::systemFiles(), platform::systemFileStore(), platform::systemPathSyntax(),
                                  folder + "grid.asm", "new"),
              platform::StoreResult::written);
    EXPECT_EQ(readWhole(folder + "grid.asm"), "new");
    EXPECT_EQ(readWhole(folder + "other.asm"), "new");
    WIN32_FIND_DATAA found;
    const HANDLE left = FindFirstFileA((folder + "~latmesh-*").c_str(), &found);
    EXPECT_EQ(left, INVALID_HANDLE_VALUE) << "a temporary file is left";
    if (left != INVALID_HANDLE_VALUE) FindClose(left);
}

// The file written in place is the one inspected, by its volume and file
// index: another file that has its name now is refused, nothing touched.
// A copy of old bytes that a cut-off run left is put back into its file.
TEST(WriteInPlace, WritesOnlyTheFileInspectedAndPutsBackALeftCopy) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "\\";
    writeFile(folder + "grid.asm", "old old old");
    writeFile(folder + "other.asm", "other");
    platform::FileStore& store = platform::systemFileStore();
    const std::string other = platform::systemFiles().identify(folder + "other.asm").key;
    for (const bool same : {false, true}) {
        SCOPED_TRACE(same ? "the file inspected" : "another file");
        std::string buffer;
        platform::FileHandle file = 0;
        ASSERT_TRUE(store.createTemporary(folder, platform::TemporaryUse::buffer, buffer, file));
        ASSERT_TRUE(store.write(file, "new"));
        ASSERT_TRUE(store.close(file));
        const std::string identity = same ? platform::systemFiles().identify(folder + "grid.asm").key : other;
        std::string kept;
        EXPECT_EQ(store.writeInPlace({folder + "grid.asm", identity, true}, buffer, file, kept),
                  same ? platform::StoreResult::written : platform::StoreResult::changed);
        EXPECT_EQ(readWhole(folder + "grid.asm"), same ? "new" : "old old old");
        EXPECT_EQ(readWhole(folder + "other.asm"), "other");
        EXPECT_FALSE(platform::systemFiles().fileCanBeOpened(buffer));
        EXPECT_FALSE(platform::systemFiles().fileCanBeOpened(folder + "grid.asm.latmesh-old"));
    }
    writeFile(folder + "grid.asm.latmesh-old",
              platform::keptCopyHeader(3, platform::systemFiles().identify(folder + "grid.asm").key) + "old");
    const std::vector<platform::KeptCopy> found = platform::systemKeptCopies().recoverKeptCopies(folder, true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, folder + "grid.asm");
    EXPECT_EQ(found[0].fate, platform::KeptCopyFate::putBack);
    EXPECT_EQ(readWhole(folder + "grid.asm"), "old");
    EXPECT_FALSE(platform::systemFiles().fileCanBeOpened(folder + "grid.asm.latmesh-old"));
}

// The system's text of a Windows error reads as one line that a message can
// end with: no line break in it or at its end, no closing period; an error
// number reads as on every other build.
TEST(ReasonText, IsOneLineOfTheSystemsWords) {
    for (const unsigned long code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL,
                                     ERROR_TOO_MANY_OPEN_FILES, ERROR_SHARING_VIOLATION}) {
        const std::string text = platform::reasonText(platform::SystemError::windows(code));
        SCOPED_TRACE(code);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(text.back(), '.') << text;
        EXPECT_NE(text.back(), ' ') << text;
    }
    EXPECT_EQ(platform::reasonText(platform::SystemError::posix(ENOENT)), "No such file or directory");
    EXPECT_EQ(platform::reasonText(platform::SystemError::windows(0)), "");
}

}  // namespace
