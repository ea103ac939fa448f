// Command lines of any bytes (arguments separated by NUL bytes): applying
// them must end with "go on" or an exit status, never a fault. The settings
// file that -b may write lies in a scratch folder of the fuzzer's own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "debuglevel.h"
#include "options.h"
#include "scratch.h"
#include "settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::freopen("/dev/null", "w", stdout);  // help, version and messages
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratchPath(".ini");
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

    Settings settings;
    DebugLevel = 0;
    parseArguments(static_cast<int>(words.size()), argv.data(), path, settings);
    DebugLevel = 0;
    std::remove(path.c_str());
    return 0;
}
