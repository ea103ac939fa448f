// Degree text of any bytes: the range check decides what may reach the
// readers, and whatever passes it must be read without a fault.
#include <cstdint>
#include <string>

#include "gridlib.h"
#include "tracesink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // stops at a NUL when read
    getDegrees(text.c_str());
    if (!isDegreeTextInRange(text.c_str())) return 0;
    getMinutes(text.c_str());
    getSeconds(text.c_str());
    // Traced, so that the traces of any text are made too.
    StringTraceSink traces;
    const double value = getDoubleFromString(text.c_str(), Trace(2, traces));
    getDegreeString(value);
    return 0;
}
