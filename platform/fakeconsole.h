// The console of the tests: a terminal or not, as the test says.
#pragma once

#include "console.h"

namespace platform {

class FakeConsole final : public Console {
public:
    bool terminal = false;  ///< whether standard error is a terminal

    bool standardErrorIsTerminal() override { return terminal; }
};

}  // namespace platform
