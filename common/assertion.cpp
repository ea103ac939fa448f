/*
 * Reports a failed precondition and ends the process; both streams are flushed by hand because
 * abort need not do it.
 */
#include "assertion.h"

#include <cstdio>
#include <cstdlib>

void latmeshAssertFailed(const char* expression, const char* module, int line) {
    std::fflush(stdout);
    std::fprintf(stderr, "Assertion failed: %s, module %s, line %d\n", expression, module, line);
    std::fflush(stderr);
    std::abort();
}
