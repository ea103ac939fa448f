// The message of each kind of exception that can end a run.
#include "exceptionreport.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

/// The message for `error`.
std::string reported(std::exception_ptr error) { return exceptionMessage(error); }

TEST(ReportException, NamesTheKindOfException) {
    EXPECT_EQ(reported(std::make_exception_ptr(std::bad_alloc())), "Out of memory\nStop\n");
    // A longer allocation failure is still one of memory.
    EXPECT_EQ(reported(std::make_exception_ptr(std::bad_array_new_length())), "Out of memory\nStop\n");
    EXPECT_EQ(reported(std::make_exception_ptr(std::runtime_error("disk on fire"))),
              "Unexpected error: disk on fire\nStop\n");
    EXPECT_EQ(reported(std::make_exception_ptr(42)), "Unexpected error\nStop\n");
}

}  // namespace
