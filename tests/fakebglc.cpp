// A stand-in for the BGL compiler, started by the end-to-end tests in place of
// bglc.exe. It records what it was given into "fakebglc.rec" in its working
// directory and exits 0. The record is a sequence of fields, each written as
// "name=value" followed by a zero byte:
//   cwd=<the working directory>
//   tag=<the value of FAKEBGLC_TAG; empty when it is not set>
//   group=own|shared   (POSIX) whether it leads a process group of its own
//   arg=<argument>     (POSIX) one per argument, argument zero first
//   cmdline=<text>     (Windows) the command line as received, GetCommandLineA
// Set in the environment, FAKEBGLC_SAY is printed as one line on standard
// output, and FAKEBGLC_SLEEP_MS makes it wait that long before it records.
// The record goes to a temporary name first and is renamed when complete, over
// the record of an earlier start, so a reader that finds it finds all of it.
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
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

void sleepMilliseconds(long milliseconds) {
#ifdef _WIN32
    Sleep(static_cast<DWORD>(milliseconds));
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const std::string say = environmentValue("FAKEBGLC_SAY");
    if (!say.empty()) {
        std::printf("%s\n", say.c_str());
        std::fflush(stdout);
    }
    const long sleep = std::atol(environmentValue("FAKEBGLC_SLEEP_MS").c_str());
    if (sleep > 0) sleepMilliseconds(sleep);

    std::string record;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    char directory[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof directory, directory);
    addField(record, "cwd", directory);
    addField(record, "tag", environmentValue("FAKEBGLC_TAG"));
    addField(record, "cmdline", GetCommandLineA());
#else
    std::vector<char> directory(PATH_MAX + 1);
    if (getcwd(directory.data(), directory.size()) == nullptr) directory[0] = '\0';
    addField(record, "cwd", directory.data());
    addField(record, "tag", environmentValue("FAKEBGLC_TAG"));
    addField(record, "group", getpgrp() == getpid() ? "own" : "shared");
    for (int i = 0; i < argc; ++i) addField(record, "arg", argv[i]);
#endif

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
