#include "mapfiles.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "atomicfile.h"
#include "geojsonmap.h"
#include "gridplan.h"
#include "kmlmap.h"
#include "mapsink.h"
#include "paths.h"
#include "storemessage.h"
#include "svgmap.h"

namespace {

/// Hands a map's pieces to its AtomicFile in blocks of about 64 KiB: a
/// cell's text is a few kilobytes, and a system call for each would cost more
/// than making it.
class AtomicFileSink final : public MapSink {
public:
    explicit AtomicFileSink(platform::AtomicFile& file) : file_(file) { buffer_.reserve(blockSize); }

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
    platform::AtomicFile& file_;
    std::string buffer_;
};

std::unique_ptr<MapWriter> makeMapWriter(MapOutput::Kind kind, MapSink& sink, const RunPlan& plan) {
    switch (kind) {
        case MapOutput::Kind::svg:
            return std::make_unique<SvgMapWriter>(sink, plan.cells, plan.cellCount(), plan.settings.step);
        case MapOutput::Kind::kml:
            return std::make_unique<KmlMapWriter>(sink, plan.cells, plan.cellCount(), plan.settings.step);
        case MapOutput::Kind::geojson:
            return std::make_unique<GeoJsonMapWriter>(sink, plan.cells, plan.cellCount(), plan.settings.step);
    }
    return nullptr;
}

}  // namespace

int writeMaps(const RunPlan& plan, platform::Files& files, platform::FileStore& store,
              const platform::PathSyntax& syntax, platform::Console& console, const TargetsFound& found) {
    for (std::size_t m = 0; m < plan.maps.size(); ++m) {
        const MapOutput& map = plan.maps[m];
        platform::AtomicFile file(files, store, syntax);
        if (!plan.sync) file.skipSyncs();
        if (!file.open(map.path, found.mapShape(m))) {
            console.print(storeFailureMessage(file.failure(), map.name(), map.path));
            return -1;
        }
        AtomicFileSink sink(file);
        const std::unique_ptr<MapWriter> writer = makeMapWriter(map.kind, sink, plan);
        // The pass that wrote or described the cells has traced them. Each
        // round plans the cells again rather than keeping them: planning is
        // cheap, and a region's map then needs the memory of one cell.
        for (int pass = 0; pass < writer->passes(); ++pass) {
            if (pass > 0) writer->nextPass();
            for (int64_t i = 0; i < plan.cellCount(); ++i) {
                const CellIndex cell = plan.cell(i);
                writer->addCell({cell, planGrid(cell, plan.settings.step, noTrace)});
            }
        }
        writer->finish();
        sink.flush();
        if (!file.finish(plan.sync) || !file.commit(plan.sync)) {
            console.print(storeFailureMessage(file.failure(), map.name(), map.path, file.keptCopy()));
            return -1;
        }
        if (const platform::SystemResult synced = file.folderSync(); !synced) {
            const PathParts parts = splitPath(map.path, syntax);
            console.print(folderSyncWarning(map.path, parts.drive + parts.directory, synced.error()));
        }
    }
    return 0;
}
