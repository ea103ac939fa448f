#include "executor.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "atomicfile.h"
#include "celldescription.h"
#include "debuglevel.h"
#include "geojsonmap.h"
#include "gridplan.h"
#include "gridsource.h"
#include "kmlmap.h"
#include "mapsink.h"
#include "svgmap.h"
#include "textsink.h"

namespace {

/// The count of cells done, as one line on standard error that is rewritten
/// in place; shown only on a terminal, and not beside the console lines of
/// DebugLevel > 0, which would break it up.
class Progress {
public:
    Progress(std::size_t total, bool terminal) : total_(std::to_string(total)), shown_(DebugLevel <= 0 && terminal) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress() { end(); }

    void advance() {
        ++done_;
        if (!shown_) return;
        std::fprintf(stderr, "\r%s of %s cells written", std::to_string(done_).c_str(), total_.c_str());
        std::fflush(stderr);
        open_ = true;
    }

    /// Ends the line, so that what follows starts on a line of its own.
    void end() {
        if (open_) std::fputc('\n', stderr);
        open_ = false;
    }

private:
    std::string total_;
    bool shown_;
    bool open_ = false;
    std::size_t done_ = 0;
};

/// Hands a map's pieces to its AtomicFile in blocks of about 64 KiB: a
/// cell's text is a few kilobytes, and a system call for each would cost more
/// than making it.
class AtomicFileSink final : public MapSink {
public:
    explicit AtomicFileSink(AtomicFile& file) : file_(file) { buffer_.reserve(blockSize); }

    void write(std::string_view bytes) override {
        buffer_.append(bytes);
        if (buffer_.size() >= blockSize) flush();
    }

    /// Hands what is kept to the file.
    void flush() {
        file_.write(buffer_);
        buffer_.clear();
    }

private:
    static constexpr std::size_t blockSize = 64 * 1024;
    AtomicFile& file_;
    std::string buffer_;
};

std::unique_ptr<MapWriter> makeMapWriter(MapOutput::Kind kind, MapSink& sink, const RunPlan& plan) {
    switch (kind) {
        case MapOutput::Kind::svg: return std::make_unique<SvgMapWriter>(sink, plan.cells, plan.settings.step);
        case MapOutput::Kind::kml: return std::make_unique<KmlMapWriter>(sink, plan.cells, plan.settings.step);
        case MapOutput::Kind::geojson:
            return std::make_unique<GeoJsonMapWriter>(sink, plan.cells, plan.settings.step);
    }
    return nullptr;
}

/// Writes the maps of the run in their order, each straight into its
/// temporary file while the cells are planned one at a time, so that a map
/// of any size needs the memory of one cell; 0, or -1 after the message of
/// the first that fails.
int writeMaps(const RunPlan& plan, platform::Platform& system) {
    for (const MapOutput& map : plan.maps) {
        AtomicFile file(system);
        if (!file.open(map.path)) {
            reportStoreFailure(file.failure(), map.name(), map.path);
            return -1;
        }
        AtomicFileSink sink(file);
        const std::unique_ptr<MapWriter> writer = makeMapWriter(map.kind, sink, plan);
        {
            // The pass that wrote or described the cells has printed their traces.
            const QuietTraces quiet;
            for (int64_t i = 0; i < plan.cellCount(); ++i) {
                const CellIndex cell = plan.cell(i);
                writer->addCell({cell, planGrid(cell, plan.settings.step)});
            }
        }
        writer->finish();
        sink.flush();
        if (!file.commit()) {
            reportStoreFailure(file.failure(), map.name(), map.path);
            return -1;
        }
    }
    return 0;
}

/// Prints the description of every cell, with an empty line between two.
void describeCells(const RunPlan& plan, platform::Platform& system) {
    for (int64_t i = 0; i < plan.cellCount(); ++i) {
        if (i > 0) std::printf("\n");
        const CellIndex cell = plan.cell(i);
        describeCell({cell, planGrid(cell, plan.settings.step)}, plan.sceneryPath(cell, system));
    }
}

/// Writes the scenery file of every cell, stopping at the first that fails;
/// 0, or -1 after its message.
int writeSceneryFiles(const RunPlan& plan, platform::Platform& system) {
    // A single run shows no progress: it has one file.
    Progress progress(static_cast<std::size_t>(plan.cellCount()), plan.region && system.standardErrorIsTerminal());
    for (int64_t i = 0; i < plan.cellCount(); ++i) {
        const CellIndex cell = plan.cell(i);
        const std::string path = plan.sceneryPath(cell, system);
        // The text is made in memory and stored at once: writing it piece by
        // piece costs more than making it.
        StringSink text;
        writeGridSource(text, cell, planGrid(cell, plan.settings.step), plan.settings.layerid,
                        plan.settings.textureid);
        const StoreResult result = storeFile(system, path, text.bytes());
        if (result != StoreResult::written) {
            progress.end();
            reportStoreFailure(result, "output", path);
            return -1;
        }
        progress.advance();
    }
    return 0;
}

/// Runs the compiler on each file in turn, each to its end before the next
/// starts. A file that fails to compile does not stop the others; a compiler
/// that cannot be started at all does.
int compileEach(const RunPlan& plan, platform::Platform& system) {
    const bool terminal = system.standardErrorIsTerminal();
    bool allCompiled = true;
    const std::string total = std::to_string(plan.cellCount());
    for (int64_t i = 0; i < plan.cellCount(); ++i) {
        const Compilation compilation = plan.compilation(plan.cell(i), system);
        if (terminal) {
            std::fprintf(stderr, "Compiling %s of %s: %s\n", std::to_string(i + 1).c_str(), total.c_str(),
                         compilation.outputfile.c_str());
            std::fflush(stderr);
        }
        const int status = runCompiler(system, compilation);
        if (status < 0) return -1;
        if (status > 0) allCompiled = false;
    }
    return allCompiled ? 0 : -1;
}

}  // namespace

int executeRunPlan(const RunPlan& plan, platform::Platform& system) {
    if (plan.where) {
        describeCells(plan, system);
        // The maps, when asked for, are the only files such a run writes.
        return writeMaps(plan, system);
    }
    if (writeSceneryFiles(plan, system) != 0) return -1;
    if (writeMaps(plan, system) != 0) return -1;
    // The compiler starts only once every file is complete and closed.
    switch (plan.compile) {
        case CompileMode::none: return 0;
        case CompileMode::detached: return startCompiler(system, plan.compilation(plan.cell(0), system));
        case CompileMode::eachInTurn: return compileEach(plan, system);
    }
    return 0;
}
