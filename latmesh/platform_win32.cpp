// Windows side of the platform seam.
#include "platform.h"

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

// ---- Starting the compiler --------------------------------------------------

// CreateProcessA with `program` as the module to run and `commandLine`,
// exactly as given, as its command line (in a buffer of our own, because
// CreateProcessA may write into it). No security attributes; inheritable
// handles are inherited; the new process gets a process group of its own and
// the system's default error mode, shares the console, the environment and
// the current directory, and no busy cursor is shown while it starts. The
// handles returned are neither waited for nor closed: they go with the end of
// this process.
StartResult startDetached(const std::string& program, const std::string& commandLine) {
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_FORCEOFFFEEDBACK;
#ifndef _WIN64
    static_assert(sizeof(STARTUPINFOA) == 68, "the 32-bit STARTUPINFOA is 68 bytes");
#endif
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);

    StartResult result;
    if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                       &process) != FALSE) {
        result.started = true;
        return result;
    }
    // The system's own text for the failure, without its closing period and
    // line end, or the error number when the system has no text for it.
    const DWORD error = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length > 0 && text != nullptr) result.error.assign(text, length);
    if (text != nullptr) LocalFree(text);
    while (!result.error.empty() && (result.error.back() == '\r' || result.error.back() == '\n' ||
                                     result.error.back() == ' ' || result.error.back() == '.')) {
        result.error.pop_back();
    }
    if (result.error.empty()) result.error = "error " + std::to_string(error);
    return result;
}

}  // namespace platform
