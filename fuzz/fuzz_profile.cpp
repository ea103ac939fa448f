// Profile files of any bytes: reading every key of the settings and writing
// one must not fault, and a value written must read back.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const char* const keys[] = {"cellx",     "celly",      "step",     "textureid",      "layerid",    "debug",
                                       "inputfile", "outputfile", "bglcpath", "bglc_arguments", "compile_bgl"};
    for (const char* key : keys) {
        if (const auto value = profile::findValue(text, "latmesh", key)) {
            int32_t number = 0;
            profile::readInteger(*value, number);
        }
    }
    const std::optional<std::string> written = profile::withValue(text, "latmesh", "bglcpath", "C:\\fs\\bglc.exe");
    if (!written) std::abort();  // an ASCII value fits every encoding
    const auto back = profile::findValue(*written, "latmesh", "bglcpath");
    if (!back || *back != "C:\\fs\\bglc.exe") std::abort();
    return 0;
}
