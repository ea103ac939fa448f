// Traces: the console lines that a DebugLevel above 0 adds to a run. They are
// a value that the caller hands down: a function that traces is told how much
// and where, so that planning and writing a cell stay free of output of their
// own, and a cell made on a thread of its own keeps its traces until they can
// be printed in the run's order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// Where trace text goes, in the order it is made.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    /// Appends `text`: whole lines, or a piece of one.
    virtual void put(std::string_view text) = 0;
};

/// The traces of a call: the DebugLevel of the run and the sink its traces go
/// to. Level 1 traces the grid lines of a cell, 2 also the arithmetic of its
/// edges, the input file's values and the compiler's command, 3 also each
/// degree text. A default Trace, or one of level 0 or below, traces nothing.
class Trace {
public:
    /// Traces nothing.
    constexpr Trace() = default;
    /// Traces up to `DebugLevel` into `sink`.
    constexpr Trace(int32_t DebugLevel, TraceSink& sink) : level_(DebugLevel), sink_(&sink) {}

    /// True when the traces of `level` (1 to 3) are made.
    constexpr bool at(int32_t level) const { return sink_ != nullptr && level_ >= level; }
    /// Hands `text` to the sink, when there is one.
    void put(std::string_view text) const {
        if (sink_ != nullptr) sink_->put(text);
    }

private:
    int32_t level_ = 0;
    TraceSink* sink_ = nullptr;
};

/// No traces: for work whose traces no one reads, such as planning a cell
/// for a check or a map after the pass that wrote it has traced it.
inline constexpr Trace noTrace{};

/// Keeps traces in memory until they are taken.
class StringTraceSink final : public TraceSink {
public:
    void put(std::string_view text) override { text_.append(text); }
    /// The traces kept so far.
    const std::string& text() const { return text_; }
    /// Forgets the traces kept, and the room they took.
    void clear() { std::string().swap(text_); }

private:
    std::string text_;
};
