// Where a map's bytes go, and how a map is written: piece by piece, one cell
// at a time, so that a map of any size needs the memory of one cell.
#pragma once

#include <string>
#include <string_view>

#include "gridplan.h"

/// Takes a map's bytes in order, unchanged: maps end their lines with LF alone.
class MapSink {
public:
    virtual ~MapSink() = default;
    /// Appends `bytes`.
    virtual void write(std::string_view bytes) = 0;
};

/// A sink that keeps the bytes in memory.
class StringMapSink final : public MapSink {
public:
    const std::string& bytes() const { return bytes_; }
    void write(std::string_view bytes) override { bytes_.append(bytes); }

private:
    std::string bytes_;
};

/// One map document being written. Its constructor writes the document's
/// head; then addCell() once per cell of the run, in the run's order, in
/// each of passes() rounds with nextPass() between two rounds; then finish()
/// once, which writes its end. A document that groups its features by kind
/// across all cells takes the cells once per group, so that it still needs
/// the memory of one cell.
class MapWriter {
public:
    virtual ~MapWriter() = default;
    /// How many rounds of addCell() over every cell the document takes.
    virtual int passes() const { return 1; }
    /// Ends one round of addCell() and starts the next.
    virtual void nextPass() {}
    /// Writes the part of the document that shows `cell` in the current round.
    virtual void addCell(const CellPlan& cell) = 0;
    /// Writes the end of the document.
    virtual void finish() = 0;
};
