/*
 * Overwrites the count in place with a carriage return; end() adds a newline only after a count.
 */
#include "progress.h"

#include <cstdio>

void Progress::advance() {
    ++done_;
    if (!shown_) return;
    std::fprintf(stderr, "\r%s of %s cells written", std::to_string(done_).c_str(), total_.c_str());
    std::fflush(stderr);
    open_ = true;
}

void Progress::end() {
    if (open_) std::fputc('\n', stderr);
    open_ = false;
}
