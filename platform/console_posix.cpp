// Whether standard error is a terminal, on POSIX.
#include "console.h"

#include <unistd.h>

namespace platform {

bool systemStandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace platform
