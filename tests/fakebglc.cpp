// A stand-in for the BGL compiler, started by the end-to-end tests in place of
// bglc.exe. It records what it was given into "fakebglc.rec" in its working
// directory and exits 0. The record is a sequence of fields, each written as
// "name=value" followed by a zero byte:
//   cwd=<the working directory>
//   tag=<the value of FAKEBGLC_TAG; empty when it is not set>
//   group=own|shared   (POSIX) whether it leads a process group of its own
//   blocked=<n,...>    (POSIX) the signals it started with blocked, by number
//   ignored=<n,...>    (POSIX) the signals it started with ignored, by number
//   arg=<argument>     one per argument, argument zero first (on Windows as
//                      its C runtime splits the command line)
//   cmdline=<text>     (Windows) the command line as received, GetCommandLineA
//   opens=<i>:<bytes>  for each argument i from 1 that names a file it can
//                      open and read to its end, the number of bytes read
//   include=<name>:found|missing
//                      for each line "include <name>" of such a file, in
//                      order: whether <name> can be opened beside the
//                      stand-in's own file, where BGLC looks for it
// Set in the environment, FAKEBGLC_SAY is printed as one line on standard
// output, FAKEBGLC_GATE names a file (relative to the working directory) that
// it waits for before it records, so that a test holds it until it creates
// that file, FAKEBGLC_SLEEP_MS makes it wait that long before it records, and
// FAKEBGLC_LOG names a file that each start appends its record to, followed
// by a line end, so that every start of a run can be seen.
// The record goes to a temporary name first and is renamed when complete, over
// the record of an earlier start, so a reader that finds it finds all of it.
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <thread>
#include <vector>
#endif

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void addField(std::string& record, const char* name, const std::string& value) {
    record += name;
    record += '=';
    record += value;
    record += '\0';
}

/// The bytes of the file `name` in `bytes`; false when it cannot be opened or read.
bool readWhole(const char* name, std::string& bytes) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return false;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

/// The folder of the stand-in's own file, with its separator at the end; empty for the current folder.
std::string ownFolder(const char* argv0) {
#ifdef _WIN32
    (void)argv0;
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    const std::string own = path;
    const std::size_t end = own.find_last_of("\\/");
#else
    const std::string own = argv0;
    const std::size_t end = own.rfind('/');
#endif
    return end == std::string::npos ? "" : own.substr(0, end + 1);
}

/// Adds an "include" field for each line "include <name>" of `source`.
void addIncludes(std::string& record, const std::string& source, const std::string& folder) {
    std::size_t start = 0;
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        std::string line = source.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("include ", 0) != 0) continue;
        const std::string name = line.substr(8);
        std::FILE* file = std::fopen((folder + name).c_str(), "rb");
        if (file != nullptr) std::fclose(file);
        addField(record, "include", name + (file != nullptr ? ":found" : ":missing"));
    }
}

void sleepMilliseconds(long milliseconds) {
#ifdef _WIN32
    Sleep(static_cast<DWORD>(milliseconds));
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
#endif
}

/// Returns once a file named `gate` exists.
void waitForGate(const std::string& gate) {
    for (;;) {
        if (std::FILE* file = std::fopen(gate.c_str(), "rb")) {
            std::fclose(file);
            return;
        }
        sleepMilliseconds(5);
    }
}

#ifndef _WIN32
/// The numbers of the signals for which `has` is true, comma-separated.
template <typename Predicate>
std::string signalList(Predicate has) {
    std::string list;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (!has(signal)) continue;
        if (!list.empty()) list += ',';
        list += std::to_string(signal);
    }
    return list;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::string say = environmentValue("FAKEBGLC_SAY");
    if (!say.empty()) {
        std::printf("%s\n", say.c_str());
        std::fflush(stdout);
    }
    const std::string gate = environmentValue("FAKEBGLC_GATE");
    if (!gate.empty()) waitForGate(gate);
    const long sleep = std::atol(environmentValue("FAKEBGLC_SLEEP_MS").c_str());
    if (sleep > 0) sleepMilliseconds(sleep);

    std::string record;
#ifdef _WIN32
    char directory[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof directory, directory);
    addField(record, "cwd", directory);
    addField(record, "tag", environmentValue("FAKEBGLC_TAG"));
    addField(record, "cmdline", GetCommandLineA());
    for (int i = 0; i < argc; ++i) addField(record, "arg", argv[i]);
#else
    std::vector<char> directory(PATH_MAX + 1);
    if (getcwd(directory.data(), directory.size()) == nullptr) directory[0] = '\0';
    addField(record, "cwd", directory.data());
    addField(record, "tag", environmentValue("FAKEBGLC_TAG"));
    addField(record, "group", getpgrp() == getpid() ? "own" : "shared");
    sigset_t blocked;
    sigemptyset(&blocked);
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    addField(record, "blocked", signalList([&blocked](int signal) { return sigismember(&blocked, signal) == 1; }));
    addField(record, "ignored", signalList([](int signal) {
                 struct sigaction action {};
                 return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
             }));
    for (int i = 0; i < argc; ++i) addField(record, "arg", argv[i]);
#endif

    const std::string folder = ownFolder(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string source;
        if (!readWhole(argv[i], source)) continue;
        addField(record, "opens", std::to_string(i) + ":" + std::to_string(source.size()));
        addIncludes(record, source, folder);
    }

    const std::string log = environmentValue("FAKEBGLC_LOG");
    if (!log.empty()) {
        std::FILE* file = std::fopen(log.c_str(), "ab");
        if (file == nullptr) return 2;
        const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size() &&
                             std::fputc('\n', file) != EOF;
        if (std::fclose(file) != 0 || !written) return 2;
    }

    std::FILE* file = std::fopen("fakebglc.rec.tmp", "wb");
    if (file == nullptr) return 2;
    const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    if (std::fclose(file) != 0 || !written) return 2;
#ifdef _WIN32
    // Windows' rename does not replace a record left by an earlier start.
    return MoveFileExA("fakebglc.rec.tmp", "fakebglc.rec", MOVEFILE_REPLACE_EXISTING) != FALSE ? 0 : 2;
#else
    return std::rename("fakebglc.rec.tmp", "fakebglc.rec") == 0 ? 0 : 2;
#endif
}
