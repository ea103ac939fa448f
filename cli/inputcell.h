// The input stage: the cell that an input file names after the keyword
// "Gridcell". Messages go to the run's console; with a Trace at level 2 a
// failure message follows its lookup's tag and each value found is traced.
// The tag and the message share a line, so the trace must print where the
// messages go.
#pragma once

#include <cstdint>
#include <string>

#include "console.h"
#include "files.h"
#include "pathsyntax.h"
#include "tracesink.h"
#include "types.h"

/// One value text of an input file: the blanks and digits that follow the keyword (the
/// column) or the first comma after it (the row).
struct InputValue {
    bool found = false;    ///< the keyword (the column), the comma (the row) is there
    bool tooLong = false;  ///< the text is longer than 255 characters
    std::string text;      ///< the text, when it is not too long
};

/// What the lookups need of an input file's text as a text-mode read gives it
/// (every CR dropped, the text ending at a Ctrl-Z or at a zero byte): the
/// value texts after its first "Gridcell", and nothing else of it.
struct InputText {
    enum class Status { ok, unreadable, noMemory } status = Status::ok;
    InputValue x;  ///< after the first "Gridcell"
    InputValue y;  ///< after the first "," that follows it
};

/// Reads the input file `filename` once from its start, as a stream, and only
/// as far as its values reach: a pipe serves as well as a file, and a file of
/// any size needs the memory of its value texts alone.
InputText readInputText(platform::Files& files, const char* filename);

/// When `inputfile` is not empty, reads it once and sets `cell` from it, an
/// index whose lookup fails becoming -1, the lookups traced into `trace`.
/// False after a message when the file cannot be found; the messages of the
/// lookups on `console`, each after its traces.
bool readInputCell(platform::Files& files, const platform::PathSyntax& syntax, const std::string& inputfile,
                   CellIndex& cell, platform::Console& console, Trace trace);

/// The column after the first "Gridcell" of `input`, the text of the file
/// `filename`, or -1 with `message` set to why; traced at level 2.
int32_t getXfromFile(const InputText& input, const char* filename, Trace trace, std::string& message);

/// The row after the first "," that follows the first "Gridcell" of `input`,
/// the text of the file `filename`, or -1 with `message` set to why; traced at level 2.
int32_t getYfromFile(const InputText& input, const char* filename, Trace trace, std::string& message);
