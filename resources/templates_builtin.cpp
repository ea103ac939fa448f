// The template table built into the program, for platforms without string
// resources. The Windows build reads the same list from its string table.
#include "templates.h"

std::string templateLine(int number) {
    switch (number) {
#define LATMESH_TEMPLATE(n, text) \
    case n:                       \
        return text;
#include "templates.def"
#undef LATMESH_TEMPLATE
        default: return {};
    }
}
