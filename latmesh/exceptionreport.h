// The message of an exception that ends a run, wherever it was caught.
#pragma once

#include <exception>

/// Prints the message for the exception `error` that ended a run: "Out of
/// memory" for std::bad_alloc, "Unexpected error: <what>" for any other, then "Stop".
void reportException(std::exception_ptr error);
