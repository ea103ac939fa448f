// The reasons of the system's failed calls on Windows: GetLastError and the
// system's own text for the code (FormatMessageA), in the language Windows
// picks for the user.
#include "systemerror.h"

#include <windows.h>

#include <string>

namespace platform {

SystemError lastSystemError() { return SystemError::windows(GetLastError()); }

std::string systemReasonText(SystemError error) {
    char* found = nullptr;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error.code), 0, reinterpret_cast<char*>(&found), 0, nullptr);
    std::string raw = n > 0 && found != nullptr ? std::string(found, n) : std::string();
    if (found != nullptr) LocalFree(found);
    // One line: the line ends inside the text become blanks, those at its
    // end and the closing period go, so that the reason ends the message.
    std::string text;
    for (const char c : raw) {
        const bool blank = c == '\r' || c == '\n' || c == ' ' || c == '\t';
        if (blank && (text.empty() || text.back() == ' ')) continue;
        text += blank ? ' ' : c;
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    if (text.empty()) text = "Windows error " + std::to_string(static_cast<unsigned long>(error.code));
    return text;
}

}  // namespace platform
