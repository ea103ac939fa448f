// Command lines of any bytes (arguments separated by NUL bytes): applying
// them must end with "go on" or an exit status, never a fault. The settings
// file that -b may write is kept in memory.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fakeplatform.h"
#include "options.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"latmesh"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (size > 0) words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    platform::FakePlatform fake;
    fake.disk.addFile("bglc.exe", "MZ");
    SettingsRead read;
    read.file = {"latmesh.ini", false, "latmesh.ini", {}};
    RunRequest request;
    // Help, version and messages stay in the fake console.
    parseArguments(fake.disk, fake.disk, fake.syntax, fake.profiles, fake.console, static_cast<int>(words.size()),
                   argv.data(), read, request);
    return 0;
}
