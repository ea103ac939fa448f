/*
 * Rethrows the stored exception so that the catch clauses can sort it by type; std::bad_alloc,
 * itself a std::exception, must come first.
 */
#include "exceptionreport.h"

#include <cstdio>
#include <new>

void reportException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        std::printf("Out of memory\nStop\n");
    } catch (const std::exception& e) {
        std::printf("Unexpected error: %s\nStop\n", e.what());
    } catch (...) {
        std::printf("Unexpected error\nStop\n");
    }
}
