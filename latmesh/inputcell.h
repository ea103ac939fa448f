// The input stage: the cell that an input file names after the keyword
// "Gridcell". Messages go to standard output; at DebugLevel > 1 a failure
// message follows its lookup's tag and each value found is traced.
#pragma once

#include <cstdint>

#include "settings.h"

/// When `settings.inputfile` is named, its cell replaces `settings.cell`, an
/// index whose lookup fails becoming -1. False after a message when the file
/// cannot be found.
bool readInputCell(Settings& settings);

/// The column after the first "Gridcell" of the text file `filename`, or -1
/// after a message.
int32_t getXfromFile(const char* filename);

/// The row after the first "," that follows the first "Gridcell" of the text
/// file `filename`, or -1 after a message.
int32_t getYfromFile(const char* filename);
