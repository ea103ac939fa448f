// Traces printed on the run's console, among its messages.
#pragma once

#include <string_view>

#include "console.h"
#include "tracesink.h"

/// Prints traces on the standard output of a console as they come.
class ConsoleTraceSink final : public TraceSink {
public:
    /// Traces printed on `console`.
    explicit ConsoleTraceSink(platform::Console& console) : console_(console) {}
    void put(std::string_view text) override { console_.print(text); }

private:
    platform::Console& console_;
};
