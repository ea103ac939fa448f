// The reasons of the system's failed calls on POSIX: errno.
#include "systemerror.h"

#include <cerrno>
#include <string>

namespace platform {

SystemError lastSystemError() { return SystemError::posix(errno); }

// No Windows code has a text here.
std::string systemReasonText(SystemError error) { return "error " + std::to_string(error.code); }

}  // namespace platform
