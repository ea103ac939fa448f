#include "systemerror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

namespace {

using platform::SystemError;

struct ReasonCase {
    const char* name;
    int number;
    const char* text;
};

void PrintTo(const ReasonCase& c, std::ostream* out) { *out << c.name; }

class ReasonText : public testing::TestWithParam<ReasonCase> {};

// The words of the GNU C library, on every system the program is built for.
TEST_P(ReasonText, IsTheGnuWording) {
    EXPECT_EQ(platform::reasonText(SystemError::posix(GetParam().number)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, ReasonText,
    testing::Values(
        ReasonCase{"NoEntry", ENOENT, "No such file or directory"},
        ReasonCase{"IsADirectory", EISDIR, "Is a directory"}, ReasonCase{"NotADirectory", ENOTDIR, "Not a directory"},
        ReasonCase{"Access", EACCES, "Permission denied"}, ReasonCase{"NoSpace", ENOSPC, "No space left on device"},
        ReasonCase{"TooManyOpen", EMFILE, "Too many open files"},
        ReasonCase{"ReadOnlyFileSystem", EROFS, "Read-only file system"}, ReasonCase{"Io", EIO, "Input/output error"},
        ReasonCase{"TooLarge", EFBIG, "File too large"}, ReasonCase{"BrokenPipe", EPIPE, "Broken pipe"},
        ReasonCase{"NoMemory", ENOMEM, "Cannot allocate memory"}),
    [](const testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

TEST(ReasonText, IsEmptyWithoutAReason) {
    EXPECT_EQ(platform::reasonText(SystemError()), "");
    EXPECT_EQ(platform::reasonText(SystemError::posix(0)), "");
    EXPECT_FALSE(SystemError::posix(0).known());
}

#if defined(__GLIBC__)
// Where the C library is the GNU one, every number reads as its strerror:
// the table of our own words none otherwise.
TEST(ReasonText, AgreesWithTheGnuLibraryForEveryNumber) {
    for (int number = 1; number < 134; ++number)
        EXPECT_EQ(platform::reasonText(SystemError::posix(number)), std::strerror(number)) << number;
}
#endif

TEST(SystemResult, TellsDoneOrTheReason) {
    EXPECT_TRUE(platform::SystemResult());
    const platform::SystemResult failed = platform::SystemResult::failed(SystemError::posix(ENOSPC));
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), SystemError::posix(ENOSPC));
    // A failure whose reason is not known is still a failure.
    EXPECT_FALSE(platform::SystemResult::failed(SystemError()));
    EXPECT_TRUE(platform::SystemResult::of(true, SystemError::posix(EIO)));
    EXPECT_EQ(platform::SystemResult::of(false, SystemError::posix(EIO)).error(), SystemError::posix(EIO));
}

}  // namespace
