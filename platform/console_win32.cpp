// Whether standard error is a console, on Windows.
#include "console.h"

#include <windows.h>

namespace platform {

// A console, not just any character device: _isatty would also say yes for NUL.
bool systemStandardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

}  // namespace platform
