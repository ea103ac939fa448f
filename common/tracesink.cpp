/*
 * Writes trace text by its length, since a string_view need not end in a null.
 */
#include "tracesink.h"

#include <cstdio>

void ConsoleTraceSink::put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }
