// The number of jobs of -j and --jobs: one rule and one message for both.
#include "runrequest.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "testcasename.h"

namespace {

// One row of the table. `jobs` stays empty for a refused text, and `printed` is then the whole
// message with its line end; an accepted number goes with an empty `printed`.
struct JobsCase {
    const char* about;
    std::string text;
    std::optional<int32_t> jobs;
    std::string printed;
};

// GoogleTest prints a failing row through this, so the report shows the row's description instead
// of its raw bytes.
std::ostream& operator<<(std::ostream& out, const JobsCase& c) { return out << c.about; }

class ReadJobs : public testing::TestWithParam<JobsCase> {};

TEST_P(ReadJobs, TakesAWholeNumberInRangeOrSaysWhy) {
    const JobsCase& c = GetParam();
    std::string message;
    // `message` starts empty and readJobs leaves it alone when it returns a number, so comparing
    // it with "" also shows that an accepted number writes no text.
    const std::optional<int32_t> jobs = readJobs(c.text, message);
    EXPECT_EQ(message, c.printed);
    EXPECT_EQ(jobs, c.jobs);
}

// These two are std::string so that a row can join them to a literal with +, which two literals do
// not allow.
const std::string notJobs = " : Not a number of jobs\n";
const std::string range = " is out of range 1 to 2147483647\n";

// "-002147483649" loses its sign and leading zeros, then gets the minus back: "Jobs -2147483649".
// "-000" keeps one zero and no sign, so it is refused as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadJobs,
    testing::Values(
        JobsCase{"one", "1", 1, ""}, JobsCase{"the largest", "2147483647", 2147483647, ""},
        JobsCase{"a plus sign", "+8", 8, ""}, JobsCase{"leading zeros", "0004", 4, ""},
        JobsCase{"zero", "0", std::nullopt, "Jobs 0" + range},
        JobsCase{"minus zero", "-000", std::nullopt, "Jobs 0" + range},
        JobsCase{"negative", "-3", std::nullopt, "Jobs -3" + range},
        JobsCase{"one beyond 32 bits", "2147483648", std::nullopt, "Jobs 2147483648" + range},
        JobsCase{"far beyond 64 bits", "99999999999999999999999", std::nullopt, "Jobs 99999999999999999999999" + range},
        JobsCase{"negative beyond 32 bits with zeros", "-002147483649", std::nullopt, "Jobs -2147483649" + range},
        JobsCase{"letters", "abc", std::nullopt, "abc" + notJobs},
        JobsCase{"digits then letters", "2x", std::nullopt, "2x" + notJobs},
        JobsCase{"a blank before", " 2", std::nullopt, " 2" + notJobs},
        JobsCase{"a blank after", "2 ", std::nullopt, "2 " + notJobs},
        JobsCase{"a sign alone", "-", std::nullopt, "-" + notJobs},
        JobsCase{"two signs", "+-2", std::nullopt, "+-2" + notJobs},
        JobsCase{"a fraction", "1.5", std::nullopt, "1.5" + notJobs},
        JobsCase{"hexadecimal", "0x10", std::nullopt, "0x10" + notJobs},
        JobsCase{"nothing", "", std::nullopt, notJobs}),
    [](const testing::TestParamInfo<JobsCase>& info) { return testCaseName(info.param.about); });

}  // namespace
