// Programs through the Win32 ANSI functions: found as the command prompt
// finds them, started by CreateProcessA with the command line as it is.
#include "programs.h"

#include <windows.h>

#include <vector>

namespace platform {
namespace {

// CreateProcessA with `program` as the module to run and `commandLine`,
// exactly as given, as its command line (in a buffer of our own, because
// CreateProcessA may write into it). No security attributes; inheritable
// handles are inherited; the new process gets the system's default error
// mode, with `ownGroup` a process group of its own (so that the console's
// Ctrl+C does not reach it), shares the console, the environment and the
// current directory, and no busy cursor is shown while it starts.
/// Starts the process; false with `error` set to the system's text when it cannot.
bool createProcess(const std::string& program, const std::string& commandLine, bool ownGroup,
                   PROCESS_INFORMATION& process, std::string& error) {
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_FORCEOFFFEEDBACK;
#ifndef _WIN64
    static_assert(sizeof(STARTUPINFOA) == 68, "the 32-bit STARTUPINFOA is 68 bytes");
#endif
    ZeroMemory(&process, sizeof process);

    const DWORD flags = CREATE_DEFAULT_ERROR_MODE | (ownGroup ? CREATE_NEW_PROCESS_GROUP : 0);
    if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                       &process) != FALSE) {
        return true;
    }
    // The system's own text for the failure, with the program in the place of
    // its "%1", without its closing period and line end; the error number when
    // the system has no text for it.
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    error.clear();
    if (length > 0 && text != nullptr) error.assign(text, length);
    if (text != nullptr) LocalFree(text);
    const std::size_t insert = error.find("%1");
    if (insert != std::string::npos) error.replace(insert, 2, program);
    while (!error.empty() &&
           (error.back() == '\r' || error.back() == '\n' || error.back() == ' ' || error.back() == '.')) {
        error.pop_back();
    }
    if (error.empty()) error = "error " + std::to_string(code);
    return false;
}

class Win32Programs final : public Programs {
public:
    bool startsWindowsPrograms() const override { return true; }

    // The search of the command prompt: the current folder, then PATH, ".exe" added to a name without extension.
    std::string findProgram(const std::string& name) override {
        std::vector<char> buffer(MAX_PATH + 1);
        for (;;) {
            const DWORD n =
                SearchPathA(nullptr, name.c_str(), ".exe", static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
            if (n == 0) return "";
            if (n < buffer.size()) return std::string(buffer.data(), n);
            buffer.resize(n + 1);
        }
    }

    // The handles returned are neither waited for nor closed: they go with the
    // end of this process.
    StartResult startDetached(const std::string& program, const std::string& commandLine) override {
        StartResult result;
        PROCESS_INFORMATION process;
        result.started = createProcess(program, commandLine, true, process, result.error);
        return result;
    }

    RunResult runAndWait(const std::string& program, const std::string& commandLine) override {
        RunResult result;
        PROCESS_INFORMATION process;
        result.started = createProcess(program, commandLine, false, process, result.error);
        if (!result.started) return result;
        DWORD exitCode = 0;
        if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
            GetExitCodeProcess(process.hProcess, &exitCode) == FALSE) {
            result.error = "error " + std::to_string(GetLastError());
            exitCode = static_cast<DWORD>(-1);
        }
        result.exitStatus = static_cast<int>(exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return result;
    }
};

}  // namespace

Programs& systemPrograms() {
    static Win32Programs programs;
    return programs;
}

}  // namespace platform
