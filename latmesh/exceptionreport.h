// The message of an exception that ends a run, wherever it was caught.
#pragma once

#include <exception>
#include <string>

/// The message for the exception `error` that ended a run: "Out of memory"
/// for std::bad_alloc, "Unexpected error: <what>" for any other, then "Stop",
/// each on a line.
std::string exceptionMessage(std::exception_ptr error);
