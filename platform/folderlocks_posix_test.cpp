// The locks of the output folders on POSIX, on real folders: each folder a
// run writes into is locked once however its files name it, a stream takes
// no lock, and the locks go with the object that holds them.
#include "folderlocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "testfolder.h"

namespace {

/// True when another holder of `folder` finds it locked.
bool lockedElsewhere(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

struct LockCase {
    const char* about;
    std::vector<std::string> files;  ///< relative to the test's folder, unless absolute
    std::set<std::string> locked;    ///< the folders locked, of "a" and "b"
};

// A second lock of a folder the run holds already would wait for the run
// itself: the waiting callback throws instead, so such a test fails, not hangs.
TEST(PosixFolderLocks, EachFolderOnceHoweverItIsNamed) {
    const LockCase cases[] = {
        {"one file", {"a/x.asm"}, {"a"}},
        {"two names of one folder", {"a/x.asm", "alias/y.svg"}, {"a"}},
        {"two folders, each named twice", {"a/x.asm", "alias/y.svg", "b/z.kml", "a/w.geojson"}, {"a", "b"}},
        {"a stream and a file", {"/dev/stdout", "b/z.kml"}, {"b"}},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.about);
        const platform::TestFolder scratch;
        ASSERT_EQ(mkdir((scratch / "a").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((scratch / "b").c_str(), 0755), 0);
        ASSERT_EQ(symlink("a", (scratch / "alias").c_str()), 0);
        std::vector<std::string> files;
        for (const std::string& file : c.files) files.push_back(file[0] == '/' ? file : scratch / file);
        std::unique_ptr<platform::FolderLocks> locks = platform::lockSystemFolders(
            files, [](const std::string& folder) { throw std::runtime_error("waited for " + folder); });
        for (const std::string folder : {"a", "b"})
            EXPECT_EQ(lockedElsewhere(scratch / folder), c.locked.count(folder) > 0) << folder;
        locks.reset();
        for (const std::string folder : {"a", "b"}) EXPECT_FALSE(lockedElsewhere(scratch / folder)) << folder;
    }
}

}  // namespace
