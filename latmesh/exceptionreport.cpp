/*
 * Rethrows the stored exception to sort it by type; std::bad_alloc must be caught before its base
 * class, std::exception.
 */
#include "exceptionreport.h"

#include <new>

std::string exceptionMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "Out of memory\nStop\n";
    } catch (const std::exception& e) {
        return std::string("Unexpected error: ") + e.what() + "\nStop\n";
    } catch (...) {
        return "Unexpected error\nStop\n";
    }
}
