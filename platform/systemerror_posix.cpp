// The reasons of the system's failed calls on POSIX: errno and strerror.
#include "systemerror.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace platform {

SystemError lastSystemError() { return SystemError::posix(errno); }

std::string systemReasonText(SystemError error) {
    if (error.kind != SystemError::Kind::posix) return "error " + std::to_string(error.code);
    // strerror may share one buffer between threads for a number it does not know.
    static std::mutex shared;
    const std::lock_guard<std::mutex> lock(shared);
    std::string text = std::strerror(error.code);
    while (!text.empty() && (text.back() == '.' || text.back() == '\n')) text.pop_back();
    return text;
}

}  // namespace platform
