// The progress line of a region: the count of cells done, on standard error.
#pragma once

#include <cstddef>
#include <string>

#include "console.h"

/// The count of cells done, as one line on standard error that is rewritten
/// in place. The caller decides whether it is shown: on a terminal only, and
/// not beside console lines of traces, which would break it up.
class Progress {
public:
    /// A count of `total` cells, printed on the standard error of `console` only when `shown`.
    Progress(std::size_t total, bool shown, platform::Console& console)
        : console_(console), total_(std::to_string(total)), shown_(shown) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress() { end(); }

    /// Counts one more cell done and shows the new count.
    void advance();

    /// True when the count is shown, so that it must follow the cells as they are done.
    bool shown() const { return shown_; }

    /// Ends the line, so that what follows starts on a line of its own.
    void end();

private:
    platform::Console& console_;
    std::string total_;
    bool shown_;
    bool open_ = false;
    std::size_t done_ = 0;
};
