// The process-wide diagnostic level: 0 by default, set by the command line
// or the settings file, read by every module to decide what it traces.
#pragma once

extern int DebugLevel;

/// Sets DebugLevel to 0 for its lifetime, for work whose traces another
/// pass prints (planning a cell a second time, for a check or a map).
class QuietTraces {
public:
    QuietTraces() : saved_(DebugLevel) { DebugLevel = 0; }
    QuietTraces(const QuietTraces&) = delete;
    QuietTraces& operator=(const QuietTraces&) = delete;
    ~QuietTraces() { DebugLevel = saved_; }

private:
    int saved_;
};
