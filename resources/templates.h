// The fixed template lines of the scenery source, fetched by number.
#pragma once

#include <string>

/// Template line `number` (101..124); empty for a number that is not assigned.
/// Built into the program on POSIX; read from the string table on Windows.
std::string templateLine(int number);
