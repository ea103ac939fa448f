/*
 * Counts finished cells, redrawing one line until end() closes it.
 */
#include "progress.h"

void Progress::advance() {
    ++done_;
    if (!shown_) return;
    console_.printError("\r" + std::to_string(done_) + " of " + total_ + " cells written");
    open_ = true;
}

void Progress::end() {
    // A repeated call, as from the destructor, prints nothing.
    if (open_) console_.printError("\n");
    open_ = false;
}
