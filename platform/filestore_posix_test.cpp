// The POSIX file store on real files, each test in a folder of its own:
// unnamed files and how they get their names, named ones when there are no
// unnamed files, what ended runs left, and a temporary file that an
// exception meets the moment it exists. This program counts and can fail
// its own allocations, so it is a program of its own.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "atomicfile.h"
#include "filestore.h"
#include "files.h"
#include "keptcopies.h"
#include "pathsyntax.h"
#include "temporaryfile.h"
#include "testfolder.h"

namespace {

/// When above 0, the allocation that brings it to 0 fails with std::bad_alloc.
thread_local long allocationsBeforeFailure = 0;

}  // namespace

// The memory of the replaced operators comes from malloc and goes to free,
// which g++ takes for a mismatch where it inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    if (allocationsBeforeFailure > 0 && --allocationsBeforeFailure == 0) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using platform::AtomicFile;
using platform::FileHandle;
using platform::FileStore;
using platform::Naming;
using platform::StoreResult;
using platform::TemporaryUse;

/// The names in `folder`, without "." and "..".
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = readdir(listing))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
    closedir(listing);
    return names;
}

/// The descriptors this process has open.
std::size_t openDescriptors() { return namesIn("/proc/self/fd").size(); }

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeWhole(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

/// A new file made through `store` in `folder` (ending with '/'), holding `bytes`, given the name `name`.
Naming makeNewFile(FileStore& store, const std::string& folder, const std::string& name, const std::string& bytes,
                   std::string& temporary) {
    FileHandle file = 0;
    if (!store.createTemporary(folder, TemporaryUse::newFile, temporary, file)) return Naming::failed;
    if (!store.write(file, bytes)) return Naming::failed;
    if (!temporary.empty() && !store.close(file)) return Naming::failed;
    return store.nameFile(temporary, file, folder + name).naming;
}

/// True when the file system of `folder` makes unnamed files.
bool makesUnnamedFiles(const std::string& folder) {
    std::string path;
    FileHandle file = 0;
    if (!platform::systemFileStore().createTemporary(folder, TemporaryUse::newFile, path, file)) return false;
    platform::systemFileStore().close(file);
    if (!path.empty()) platform::systemFileStore().remove(path);
    return path.empty();
}

// A new file has no name until it is whole, and then only the one it was
// made for: the folder never holds a temporary file.
TEST(PosixFileStore, ANewFileIsUnnamedUntilItIsLinked) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "/";
    if (!makesUnnamedFiles(folder)) GTEST_SKIP() << "no unnamed files here";
    FileStore& store = platform::systemFileStore();
    const std::size_t descriptors = openDescriptors();
    std::string path = "set";
    FileHandle file = 0;
    ASSERT_TRUE(store.createTemporary(folder, TemporaryUse::newFile, path, file));
    EXPECT_EQ(path, "");
    EXPECT_TRUE(store.write(file, "new\n"));
    EXPECT_TRUE(store.sync(file));
    EXPECT_EQ(namesIn(folder), std::set<std::string>{});
    EXPECT_EQ(store.nameFile(path, file, folder + "grid.asm"), Naming::named);
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"grid.asm"});
    EXPECT_EQ(readWhole(folder + "grid.asm"), "new\n");
    EXPECT_EQ(openDescriptors(), descriptors);
}

// A file that took the name while the new one was written stays, unnamed or
// named, and the run's file goes.
TEST(PosixFileStore, AFileThatTookTheNameMeanwhileIsKept) {
    for (const std::size_t unnamed : {std::size_t{1000}, std::size_t{0}}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        const platform::TestFolder scratch;
        const std::string folder = scratch.path().string() + "/";
        const std::unique_ptr<FileStore> store = platform::makeSystemFileStore(unnamed);
        std::string temporary;
        FileHandle file = 0;
        ASSERT_TRUE(store->createTemporary(folder, TemporaryUse::newFile, temporary, file));
        ASSERT_TRUE(store->write(file, "ours"));
        if (!temporary.empty()) {
            ASSERT_TRUE(store->close(file));
        }
        writeWhole(folder + "grid.asm", "theirs");
        EXPECT_EQ(store->nameFile(temporary, file, folder + "grid.asm"), Naming::taken);
        if (!temporary.empty()) store->remove(temporary);
        EXPECT_EQ(readWhole(folder + "grid.asm"), "theirs");
        EXPECT_EQ(namesIn(folder), std::set<std::string>{"grid.asm"});
    }
}

// Without unnamed files a new file is made with a name of this machine and
// process, and moved to its own name.
TEST(PosixFileStore, WithoutUnnamedFilesANewFileIsNamedAndMoved) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "/";
    const std::unique_ptr<FileStore> store = platform::makeSystemFileStore(0);
    std::string temporary;
    FileHandle file = 0;
    ASSERT_TRUE(store->createTemporary(folder, TemporaryUse::newFile, temporary, file));
    ASSERT_EQ(temporary.rfind(folder, 0), 0u);
    const std::string name = temporary.substr(folder.size());
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(name.rfind("~latmesh-" + platform::temporaryHostPart(host), 0), 0u) << name;
    EXPECT_NE(name.find("-" + std::to_string(getpid()) + "-"), std::string::npos) << name;
    EXPECT_EQ(namesIn(folder), std::set<std::string>{name});
    ASSERT_TRUE(store->write(file, "new"));
    ASSERT_TRUE(store->close(file));
    EXPECT_EQ(store->nameFile(temporary, file, folder + "grid.asm"), Naming::named);
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"grid.asm"});
    EXPECT_EQ(readWhole(folder + "grid.asm"), "new");
}

// Unnamed files up to the number allowed at a time, named ones beyond it,
// and unnamed again once one is closed.
TEST(PosixFileStore, UnnamedFilesUpToTheNumberAllowed) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "/";
    if (!makesUnnamedFiles(folder)) GTEST_SKIP() << "no unnamed files here";
    const std::unique_ptr<FileStore> store = platform::makeSystemFileStore(2);
    std::string paths[4];
    FileHandle files[4] = {};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store->createTemporary(folder, TemporaryUse::newFile, paths[i], files[i]));
    EXPECT_EQ(paths[0], "");
    EXPECT_EQ(paths[1], "");
    EXPECT_NE(paths[2], "");
    EXPECT_TRUE(store->close(files[0]));
    ASSERT_TRUE(store->createTemporary(folder, TemporaryUse::buffer, paths[3], files[3]));
    EXPECT_EQ(paths[3], "");
    for (int i = 1; i < 4; ++i) store->close(files[i]);
    store->remove(paths[2]);
    EXPECT_EQ(namesIn(folder), std::set<std::string>{});
}

// Where an unnamed file cannot be linked by its descriptor (without the
// capability for it, or since Linux 6.10 in a process whose credentials are
// not those that opened it), it is linked through /proc/self/fd. A child
// process makes the file and, as root, becomes another user before linking it.
TEST(PosixFileStore, AnUnnamedFileIsLinkedThroughProcWhereItCannotBeByItsDescriptor) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "/";
    if (!makesUnnamedFiles(folder)) GTEST_SKIP() << "no unnamed files here";
    const bool root = geteuid() == 0;
    if (root) chmod(folder.c_str(), 0777);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileStore& store = platform::systemFileStore();
        // Another user may link a file that they may read and write.
        if (root) umask(0);
        std::string temporary;
        FileHandle file = 0;
        bool made = store.createTemporary(folder, TemporaryUse::newFile, temporary, file) && temporary.empty() &&
                    store.write(file, "new");
        if (root) made = made && setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0;
        made = made && store.nameFile(temporary, file, folder + "grid.asm") == Naming::named;
        _exit(made ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"grid.asm"});
    EXPECT_EQ(readWhole(folder + "grid.asm"), "new");
}

/// This machine's part of the names, as a named temporary file tells it.
std::string hostPart() {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "/";
    const std::unique_ptr<FileStore> store = platform::makeSystemFileStore(0);
    std::string path;
    FileHandle file = 0;
    if (!store->createTemporary(folder, TemporaryUse::replacement, path, file)) return "";
    store->close(file);
    store->remove(path);
    const std::string name = path.substr(folder.size() + 9);  // after "~latmesh-"
    return name.substr(0, name.rfind("-" + std::to_string(getpid()) + "-"));
}

/// The id of a child that has ended and been waited for: it belongs to no process.
pid_t endedProcess() {
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    if (ended > 0) waitpid(ended, nullptr, 0);
    return ended;
}

// The next run removes what an ended process of this machine left in a
// folder, once, the first time it comes to the folder: as it looks there for
// the copies that writes in place left, or else as it makes its first
// temporary file there. A process that runs, this one, another machine, the
// names of before, and what is no regular file keep theirs; what an ended
// process leaves later stays until another run.
TEST(PosixFileStore, WhatAnEndedProcessLeftIsRemovedByTheNextRun) {
    const std::string host = hostPart();
    ASSERT_FALSE(host.empty());
    for (const bool keptCopiesFirst : {false, true}) {
        SCOPED_TRACE(keptCopiesFirst ? "kept copies looked for first" : "a temporary file made first");
        const platform::TestFolder scratch;
        const std::string folder = scratch.path().string() + "/";
        const pid_t ended = endedProcess();
        ASSERT_GT(ended, 0);
        ASSERT_NE(kill(ended, 0), 0);
        const std::string left = platform::temporaryFileName(host, static_cast<unsigned long>(ended), 1);
        const std::vector<std::string> kept = {
            platform::temporaryFileName(host, static_cast<unsigned long>(getppid()), 2),
            platform::temporaryFileName(host, static_cast<unsigned long>(getpid()), 3),
            platform::temporaryFileName("otherhost", static_cast<unsigned long>(ended), 4),
            "~latmesh-" + std::to_string(ended) + "-0.tmp",
            "grid.asm",
        };
        writeWhole(folder + left, "left");
        for (const std::string& name : kept) writeWhole(folder + name, "kept");
        const std::string folderNamed = platform::temporaryFileName(host, static_cast<unsigned long>(ended), 5);
        const std::string linkNamed = platform::temporaryFileName(host, static_cast<unsigned long>(ended), 6);
        ASSERT_EQ(mkdir((folder + folderNamed).c_str(), 0755), 0);
        ASSERT_EQ(symlink("grid.asm", (folder + linkNamed).c_str()), 0);
        std::set<std::string> expected(kept.begin(), kept.end());
        expected.insert({folderNamed, linkNamed});
        std::string temporary;
        if (keptCopiesFirst) {
            EXPECT_TRUE(platform::systemKeptCopies().recoverKeptCopies(folder, false).empty());
        } else {
            ASSERT_EQ(makeNewFile(platform::systemFileStore(), folder, "new.asm", "new", temporary), Naming::named);
            expected.insert("new.asm");
        }
        EXPECT_EQ(namesIn(folder), expected);
        const std::string later = platform::temporaryFileName(host, static_cast<unsigned long>(ended), 7);
        writeWhole(folder + later, "left later");
        ASSERT_EQ(makeNewFile(platform::systemFileStore(), folder, "newer.asm", "newer", temporary), Naming::named);
        expected.insert({later, "newer.asm"});
        EXPECT_EQ(namesIn(folder), expected);
        for (const std::string& name : kept) EXPECT_EQ(readWhole(folder + name), "kept") << name;
    }
}

// However many allocations succeed before one fails, a temporary file that
// the failure meets is gone with it, and so is its descriptor.
TEST(PosixFileStore, AnExceptionLeavesNoTemporaryFile) {
    const platform::TestFolder scratch;
    const std::string folder = scratch.path().string() + "/";
    const std::unique_ptr<FileStore> store = platform::makeSystemFileStore(0);
    std::string path;
    FileHandle file = 0;
    // The first file made in the folder: what is learnt of it once is learnt before.
    ASSERT_TRUE(store->createTemporary(folder, TemporaryUse::replacement, path, file));
    store->close(file);
    store->remove(path);
    const std::size_t descriptors = openDescriptors();
    int failures = 0;
    for (long allocations = 1;; ++allocations) {
        SCOPED_TRACE(allocations);
        allocationsBeforeFailure = allocations;
        bool made = false;
        try {
            made = static_cast<bool>(store->createTemporary(folder, TemporaryUse::replacement, path, file));
        } catch (const std::bad_alloc&) {
            ++failures;
        }
        const bool failed = allocationsBeforeFailure == 0;
        allocationsBeforeFailure = 0;
        if (!failed) {
            ASSERT_TRUE(made);
            store->close(file);
            store->remove(path);
            break;
        }
        EXPECT_EQ(namesIn(folder), std::set<std::string>{});
        EXPECT_EQ(openDescriptors(), descriptors);
    }
    // Among them the allocation of the list of pending files, after the file was made.
    EXPECT_GE(failures, 2);
    EXPECT_EQ(namesIn(folder), std::set<std::string>{});
}

// A file with two names is written in place from a temporary file that held
// its bytes, unnamed or named; both names see them, and nothing is left.
TEST(PosixFileStore, AHardLinkedFileIsWrittenInPlaceFromATemporaryFile) {
    for (const std::size_t unnamed : {std::size_t{1000}, std::size_t{0}}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        const platform::TestFolder scratch;
        const std::string folder = scratch.path().string() + "/";
        writeWhole(folder + "grid.asm", "old old old");
        ASSERT_EQ(link((folder + "grid.asm").c_str(), (folder + "other.asm").c_str()), 0);
        const std::unique_ptr<FileStore> store = platform::makeSystemFileStore(unnamed);
        const std::size_t descriptors = openDescriptors();
        {
            AtomicFile file(platform::systemFiles(), *store, platform::systemPathSyntax());
            ASSERT_TRUE(file.open(folder + "grid.asm"));
            file.write("new");
            ASSERT_TRUE(file.finish(false));
            EXPECT_EQ(namesIn(folder).size(), unnamed ? 2u : 3u);
            EXPECT_EQ(readWhole(folder + "other.asm"), "old old old");
            EXPECT_TRUE(file.commit());
        }
        EXPECT_EQ(readWhole(folder + "grid.asm"), "new");
        EXPECT_EQ(readWhole(folder + "other.asm"), "new");
        EXPECT_EQ(namesIn(folder), (std::set<std::string>{"grid.asm", "other.asm"}));
        EXPECT_EQ(openDescriptors(), descriptors);
    }
}

/// What is done to a hard-linked grid.asm between its open and its commit, and what the commit then gives.
struct InPlaceChange {
    const char* name;
    void (*change)(const std::string& folder);
    StoreResult result;
    std::set<std::string> names;  ///< the folder's names afterwards
    const char* grid;             ///< what grid.asm reads afterwards
    const char* other;            ///< what other.asm, its second name, reads afterwards
};

// On real files: the file written is the one opened, proven by its device
// and number; a link or another file in its place, or a copy's name taken,
// leaves every file as it was; no descriptor stays open whatever comes.
TEST(PosixFileStore, AFileWrittenInPlaceIsOnlyTheOneInspected) {
    const InPlaceChange cases[] = {
        {"nothing",
         [](const std::string&) {},
         StoreResult::written,
         {"grid.asm", "other.asm", "precious.txt"},
         "new",
         "new"},
        {"a link in its place",
         [](const std::string& folder) {
             ASSERT_EQ(rename((folder + "grid.asm").c_str(), (folder + "moved.asm").c_str()), 0);
             ASSERT_EQ(symlink("precious.txt", (folder + "grid.asm").c_str()), 0);
         },
         StoreResult::changed,
         {"grid.asm", "moved.asm", "other.asm", "precious.txt"},
         "precious",
         "old old old"},
        {"another file in its place",
         [](const std::string& folder) {
             ASSERT_EQ(rename((folder + "grid.asm").c_str(), (folder + "moved.asm").c_str()), 0);
             ASSERT_EQ(link((folder + "precious.txt").c_str(), (folder + "grid.asm").c_str()), 0);
         },
         StoreResult::changed,
         {"grid.asm", "moved.asm", "other.asm", "precious.txt"},
         "precious",
         "old old old"},
        {"the copy's name taken",
         [](const std::string& folder) { writeWhole(folder + "grid.asm.latmesh-old", "notes"); },
         StoreResult::keptCopyInTheWay,
         {"grid.asm", "grid.asm.latmesh-old", "other.asm", "precious.txt"},
         "old old old",
         "old old old"},
    };
    for (const InPlaceChange& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::TestFolder scratch;
        const std::string folder = scratch.path().string() + "/";
        writeWhole(folder + "grid.asm", "old old old");
        writeWhole(folder + "precious.txt", "precious");
        ASSERT_EQ(link((folder + "grid.asm").c_str(), (folder + "other.asm").c_str()), 0);
        const std::size_t descriptors = openDescriptors();
        {
            AtomicFile file(platform::systemFiles(), platform::systemFileStore(), platform::systemPathSyntax());
            ASSERT_TRUE(file.open(folder + "grid.asm"));
            file.write("new");
            c.change(folder);
            EXPECT_EQ(file.commit(), c.result == StoreResult::written);
            EXPECT_EQ(file.failure(), c.result);
        }
        EXPECT_EQ(namesIn(folder), c.names);
        EXPECT_EQ(readWhole(folder + "grid.asm"), c.grid);
        EXPECT_EQ(readWhole(folder + "other.asm"), c.other);
        EXPECT_EQ(readWhole(folder + "precious.txt"), "precious");
        EXPECT_EQ(openDescriptors(), descriptors);
    }
}

}  // namespace

namespace {

// Under a limit of open files that leaves none for it, a temporary file is
// not made, unnamed or named, and the system's reason stays for the message
// (EMFILE, "Too many open files"); nothing is left open or in the folder.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define LATMESH_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LATMESH_SANITIZED 1
#endif

TEST(PosixFileStore, ATemporaryFileBeyondTheLimitOfOpenFilesTellsWhy) {
#ifdef LATMESH_SANITIZED
    // The sanitizers' checks open a pipe of their own, which the tight limit
    // refuses, and then take every virtual call for one on a broken object.
    GTEST_SKIP() << "the sanitizers need descriptors beyond the limit";
#endif
    for (const std::size_t unnamed : {std::size_t{1000}, std::size_t{0}}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        const platform::TestFolder scratch;
        const std::string folder = scratch.path().string() + "/";
        const std::unique_ptr<FileStore> store = platform::makeSystemFileStore(unnamed);
        const std::size_t descriptors = openDescriptors();
        struct rlimit before {};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
        // Room for the folder's descriptor, not for the file: the limit is on
        // the numbers of descriptors, so it lies at the second one free.
        int freeFound = 0;
        int second = 0;
        for (int fd = 0; freeFound < 2; ++fd)
            if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && ++freeFound == 2) second = fd;
        struct rlimit tight = before;
        tight.rlim_cur = static_cast<rlim_t>(second);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        std::string path;
        FileHandle file = 0;
        errno = 0;
        const platform::SystemResult made = store->createTemporary(folder, TemporaryUse::replacement, path, file);
        const int reason = errno;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
        EXPECT_FALSE(made);
        EXPECT_EQ(reason, EMFILE);
        // The store hands the reason on as a value.
        EXPECT_EQ(made.error(), platform::SystemError::posix(EMFILE));
        EXPECT_EQ(openDescriptors(), descriptors);
        EXPECT_EQ(namesIn(folder), std::set<std::string>{});
    }
}

}  // namespace
