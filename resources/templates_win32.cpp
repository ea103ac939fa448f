// Template lines on Windows: read from the string table among the program's
// own resources (templates.rc), the only copy of the texts in the program.
#include <windows.h>

#include "templates.h"

std::string templateLine(int number) {
    // LoadStringA gives the length it copied, 0 for a number without a string.
    char buffer[256];
    const int length = LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(number), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}
