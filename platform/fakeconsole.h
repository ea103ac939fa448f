// The console of the tests: a terminal or not, as the test says, and what a
// run printed on each stream kept in memory.
#pragma once

#include <mutex>
#include <string>

#include "console.h"

namespace platform {

class FakeConsole final : public Console {
public:
    bool terminal = false;  ///< whether standard error is a terminal
    /// What flush() gives: a test makes standard output fail, as a full disk would.
    SystemResult flushed;

    bool standardErrorIsTerminal() override { return terminal; }
    void print(std::string_view text) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        output_.append(text);
    }
    void printError(std::string_view text) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        errors_.append(text);
    }
    SystemResult flush() override { return flushed; }

    /// What was printed on standard output, in order.
    std::string output() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }
    /// What was printed on standard error, in order.
    std::string errors() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }
    /// Forgets what was printed.
    void clear() {
        const std::lock_guard<std::mutex> lock(mutex_);
        output_.clear();
        errors_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::string output_;
    std::string errors_;
};

}  // namespace platform
