// The console events that end the program, raised in a child process of the
// test that has taken them (takeInterrupts) and made temporary files in a
// folder of the test's own: Ctrl+C through the console (Wine raises it, a
// console of the child's own receives it), Ctrl+Break and the closing of the
// console through the handler's own code on a thread of its own, as Windows
// runs it (Wine cannot raise those). At each moment the child ends with
// STATUS_CONTROL_C_EXIT, its temporary files gone, its renames whole, and
// nothing printed: an interrupt while files are synced is no failure of the
// disk. The child goes on by what it sees, never after a delay.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "filestore.h"
#include "interrupthold.h"
#include "interrupts.h"
#include "pendingfiles.h"
#include "testfolder.h"

namespace {

/// The environment variable that makes this program the child of a test.
constexpr const char* childVariable = "LATMESH_INTERRUPT_CHILD";

struct EventCase {
    const char* name;
    DWORD event;
    bool byConsole;  ///< raised through the console; else by the handler's code on a thread of its own
};

void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

constexpr EventCase events[] = {
    {"CtrlC", CTRL_C_EVENT, true},
    {"CtrlBreak", CTRL_BREAK_EVENT, false},
    {"ConsoleClosed", CTRL_CLOSE_EVENT, false},
};

/// Where the event comes.
enum class Moment { filesPending, renamesHeld, renamesHeldThenOn, syncing };

struct MomentCase {
    const char* name;
    Moment moment;
    const char* targets;  ///< what a.txt and b.txt hold at the end
};

void PrintTo(const MomentCase& c, std::ostream* out) { *out << c.name; }

constexpr MomentCase moments[] = {
    {"FilesPending", Moment::filesPending, "old"},
    {"RenamesHeld", Moment::renamesHeld, "new"},
    {"RenamesHeldThenTheRunGoesOn", Moment::renamesHeldThenOn, "new"},
    {"FilesBeingSynced", Moment::syncing, "old"},
};

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> filesIn(const platform::TestFolder& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        found[entry.path().filename().string()] = readText(entry.path().string());
    return found;
}

void raiseEvent(DWORD event, bool byConsole) {
    if (byConsole) {
        if (GenerateConsoleCtrlEvent(event, 0) == FALSE) ExitProcess(10);
    } else {
        std::thread([event] { platform::endOnConsoleEvent(event); }).detach();
    }
}

/// The child: makes two temporary files in `folder` and gets `event` at
/// `moment`; ends only by the event, or with a status from 2 up when a step failed.
[[noreturn]] void interruptedChild(DWORD event, bool byConsole, Moment moment, const std::string& folder) {
    platform::takeInterrupts();
    platform::FileStore& store = platform::systemFileStore();
    std::vector<std::string> made(2);
    for (std::string& path : made) {
        platform::FileHandle file = 0;
        if (!store.createTemporary(folder + "\\", platform::TemporaryUse::replacement, path, file)) ExitProcess(2);
        if (!store.write(file, "new\r\n") || !store.close(file)) ExitProcess(3);
    }
    switch (moment) {
        case Moment::filesPending: raiseEvent(event, byConsole); break;
        case Moment::renamesHeld:
        case Moment::renamesHeldThenOn:
            platform::systemInterruptHold().holdInterrupts();
            raiseEvent(event, byConsole);
            while (!platform::pendingFiles().ending()) std::this_thread::yield();
            if (!store.rename(made[0], folder + "\\a.txt") || !store.rename(made[1], folder + "\\b.txt"))
                ExitProcess(4);
            platform::systemInterruptHold().releaseInterrupts();
            // What the run would do next (a map, the compiler) must not happen.
            if (moment == Moment::renamesHeldThenOn) writeText(folder + "\\went-on.txt", "");
            break;
        case Moment::syncing: {
            // Two of a hundred pending files synced again and again while the
            // event comes: a sync that fails is what the run would report.
            // They are the first that a removal would meet (the list is in
            // the order of the paths), so that a sync that met them removed
            // would fail well before the last of the others is removed.
            std::vector<std::string> all = made;
            all.resize(100);
            for (std::size_t i = made.size(); i < all.size(); ++i) {
                platform::FileHandle file = 0;
                if (!store.createTemporary(folder + "\\", platform::TemporaryUse::replacement, all[i], file) ||
                    !store.close(file))
                    ExitProcess(5);
            }
            std::sort(all.begin(), all.end());
            const std::vector<std::string> synced(all.begin(), all.begin() + 2);
            if (!store.syncFiles(synced)) ExitProcess(5);
            raiseEvent(event, byConsole);
            for (;;) {
                if (!store.syncFiles(synced)) {
                    std::printf("Can't sync the files of the region to the disk\n");
                    std::fflush(stdout);
                    ExitProcess(6);
                }
            }
        }
    }
    Sleep(INFINITE);
    ExitProcess(7);
}

/// When a test below started this program as its child, it is that child
/// from its start: no test runs in it.
[[maybe_unused]] const bool isChild = [] {
    const char* value = std::getenv(childVariable);
    if (value == nullptr) return false;
    std::istringstream fields(value);
    unsigned long event = 0;
    int byConsole = 0;
    int moment = 0;
    std::string folder;
    fields >> event >> byConsole >> moment;
    std::getline(fields >> std::ws, folder);
    interruptedChild(event, byConsole != 0, static_cast<Moment>(moment), folder);
}();

struct ChildEnd {
    DWORD exitCode = 0;
    std::string output;  ///< what it printed on standard output
};

/// Starts this program as the child of `event` at `moment` on a console of
/// its own without a window, and waits for its end.
ChildEnd runChild(const EventCase& event, const MomentCase& moment, const std::string& folder) {
    const std::string value = std::to_string(event.event) + " " + (event.byConsole ? "1" : "0") + " " +
                              std::to_string(static_cast<int>(moment.moment)) + " " + folder;
    SetEnvironmentVariableA(childVariable, value.c_str());
    char program[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string commandLine = std::string("\"") + program + "\"";

    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherited, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
    SetEnvironmentVariableA(childVariable, nullptr);
    CloseHandle(writeEnd);
    ChildEnd end;
    if (started == FALSE) {
        CloseHandle(readEnd);
        end.exitCode = static_cast<DWORD>(-1);
        return end;
    }
    char chunk[4096];
    for (DWORD n = 0; ReadFile(readEnd, chunk, sizeof chunk, &n, nullptr) != FALSE && n > 0;)
        end.output.append(chunk, n);
    CloseHandle(readEnd);
    // A child that has not ended a minute after its output did has hung: a failure, not a wait for ever.
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &end.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return end;
}

using InterruptCase = std::tuple<EventCase, MomentCase>;

class ConsoleEvent : public testing::TestWithParam<InterruptCase> {};

TEST_P(ConsoleEvent, RemovesThePendingFilesAndEndsAsAnInterruptedConsoleProgram) {
    const auto& [event, moment] = GetParam();
    const platform::TestFolder scratch;
    writeText(scratch / "a.txt", "old\r\n");
    writeText(scratch / "b.txt", "old\r\n");
    const ChildEnd end = runChild(event, moment, scratch.path().string());
    EXPECT_EQ(end.exitCode, static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) << std::hex << end.exitCode;
    EXPECT_EQ(end.output, "");
    const std::string targets = std::string(moment.targets) + "\r\n";
    EXPECT_EQ(filesIn(scratch), (std::map<std::string, std::string>{{"a.txt", targets}, {"b.txt", targets}}));
}

INSTANTIATE_TEST_SUITE_P(EventsAndMoments, ConsoleEvent,
                         testing::Combine(testing::ValuesIn(events), testing::ValuesIn(moments)),
                         [](const testing::TestParamInfo<InterruptCase>& info) {
                             return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param).name;
                         });

// An event that does not end the program is left to the next handler.
TEST(ConsoleEvent, OthersAreNotTaken) {
    EXPECT_FALSE(platform::endOnConsoleEvent(CTRL_LOGOFF_EVENT));
    EXPECT_FALSE(platform::endOnConsoleEvent(CTRL_SHUTDOWN_EVENT));
}

}  // namespace
