// Time per cell of the three stages of a run: planning, writing the source
// text, and writing a region's files to a folder the way a run does (each
// file to a temporary name, then renamed over its target).
//
// The region is written into a scratch folder under the folder named by
// LATMESH_BENCH_DIR (default: the system's temporary folder), which is
// removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cover.h"
#include "coverfile.h"
#include "executor.h"
#include "gridplan.h"
#include "gridsource.h"
#include "system.h"
#include "runplan.h"
#include "settings.h"
#include "textsink.h"
#include "tracesink.h"

namespace {

void BM_PlanCell(benchmark::State& state) {
    const int32_t step = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        GridPlan plan = planGrid({400, 100}, step, noTrace);
        benchmark::DoNotOptimize(plan);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlanCell)->Arg(5)->Arg(1);

void BM_WriteCellToMemory(benchmark::State& state) {
    const GridPlan plan = planGrid({400, 100}, static_cast<int32_t>(state.range(0)), noTrace);
    std::size_t bytes = 0;
    for (auto _ : state) {
        StringSink sink;
        writeGridSource(sink, {400, 100}, plan, 32, 0, noTrace);
        bytes = sink.bytes().size();
        benchmark::DoNotOptimize(sink.bytes().data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteCellToMemory)->Arg(5)->Arg(1);

/// A folder of this process's own under LATMESH_BENCH_DIR or the system's temporary folder.
std::filesystem::path scratchFolder() {
    const char* base = std::getenv("LATMESH_BENCH_DIR");
    const std::filesystem::path parent = base != nullptr ? base : std::filesystem::temp_directory_path();
    std::string pattern = (parent / "latmesh-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return parent / "latmesh-bench-region";
    return pattern;
}

/// A region of 40 x 25 = 1000 cells around cell 400, 100, each to its own file:
/// the whole run after the settings, planning included. Arguments: the step,
/// and 1 to write into an empty folder each time (the folder is emptied
/// outside the timing) or 0 to replace the files of the time before.
void BM_WriteRegion1000(benchmark::State& state) {
    const std::filesystem::path folder = scratchFolder();
    const bool fresh = state.range(1) != 0;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Settings settings;
    settings.step = static_cast<int32_t>(state.range(0));
    settings.outputfile = (folder / "grid.asm").string();
    RunRequest request;
    request.region = CellRectangle{380, 419, 90, 114};
    const RunPlan plan = buildRunPlan(settings, request, "");
    const platform::System& system = platform::runningSystem();
    // What the executor uses of the system.
    auto execute = [&] {
        return executeRunPlan(plan, system.files, system.store, system.keptCopies, system.interrupts, system.programs,
                              system.console, system.syntax);
    };
    const int64_t cells = plan.cellCount();
    if (!fresh && execute() != 0) state.SkipWithError("the region could not be written");
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            state.ResumeTiming();
        }
        if (execute() != 0) {
            state.SkipWithError("the region could not be written");
            break;
        }
    }
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) bytes += entry.file_size();
    state.SetItemsProcessed(state.iterations() * cells);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["per_cell"] = benchmark::Counter(static_cast<double>(state.iterations() * cells),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteRegion1000)
    ->ArgNames({"step", "fresh"})
    ->Args({5, 1})
    ->Args({5, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

/// The checks of a region of 100 x 100 = 10,000 cells before any file is
/// written (the first pass: ranges, line counts, every target and its
/// identity). Argument: 1 for an empty folder, 0 for a folder that holds the
/// region's files already.
void BM_CheckRegion10000(benchmark::State& state) {
    const std::filesystem::path folder = scratchFolder();
    const bool fresh = state.range(0) != 0;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Settings settings;
    settings.outputfile = (folder / "grid.asm").string();
    RunRequest request;
    request.region = CellRectangle{350, 449, 50, 149};
    const RunPlan plan = buildRunPlan(settings, request, "");
    const platform::System& system = platform::runningSystem();
    if (!fresh && executeRunPlan(plan, system.files, system.store, system.keptCopies, system.interrupts,
                                 system.programs, system.console, system.syntax) != 0)
        state.SkipWithError("the region could not be written");
    for (auto _ : state) {
        if (!checkRunPlan(plan, system.files, system.programs, system.syntax).passed) {
            state.SkipWithError("the checks failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * plan.cellCount());
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_CheckRegion10000)->ArgNames({"fresh"})->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

/// A coast-like outline of `count` vertices around 54.5 N, 8 E: a ring whose
/// radius, about 10 degrees, wanders by up to a degree from vertex to vertex.
/// It covers 1,764 cells.
std::vector<GeoPolygon> coastline(int count) {
    std::vector<GeoPoint> ring;
    uint32_t noise = 12345;
    for (int i = 0; i < count; ++i) {
        noise = noise * 1103515245u + 12345u;
        const double angle = 6.283185307179586 * i / count;
        const double radius = 9.5 + (noise >> 16) % 1000 / 1000.0;
        ring.push_back({8.0 + radius * std::cos(angle), 54.5 + radius * 0.8 * std::sin(angle)});
    }
    ring.push_back(ring.front());
    return {GeoPolygon{{ring}}};
}

/// The cells an outline of N vertices covers, as --cover decides them.
void BM_CoverOutline(benchmark::State& state) {
    const std::vector<GeoPolygon> polygons = coastline(static_cast<int>(state.range(0)));
    std::size_t cells = 0;
    for (auto _ : state) {
        const std::vector<CellRun> runs = cellsCoveredBy(polygons);
        cells = 0;
        for (const CellRun& run : runs) cells += static_cast<std::size_t>(run.maxX - run.minX + 1);
        benchmark::DoNotOptimize(runs.data());
    }
    state.counters["cells"] = static_cast<double>(cells);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CoverOutline)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// The baseline beside it: one pass over the same vertices for their bounds,
/// and the box's cells walked as a run over --area walks them.
void BM_CoverBaselineBounds(benchmark::State& state) {
    const std::vector<GeoPolygon> polygons = coastline(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Area area{90.0, -90.0, 180.0, -180.0};
        for (const GeoPoint& p : polygons[0].rings[0]) {
            area = {std::min(area.south, p.latitude), std::max(area.north, p.latitude),
                    std::min(area.west, p.longitude), std::max(area.east, p.longitude)};
        }
        const CellRectangle box = cellsOfArea(area);
        int64_t sum = 0;
        for (int64_t i = 0; i < box.count(); ++i) sum += box.cell(i).x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CoverBaselineBounds)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// Reading the outline of N vertices from GeoJSON text, as --cover reads a file.
void BM_ReadCoverGeoJson(benchmark::State& state) {
    const std::vector<GeoPolygon> polygons = coastline(static_cast<int>(state.range(0)));
    std::string text = "{\"type\":\"Polygon\",\"coordinates\":[[";
    char position[64];
    for (const GeoPoint& p : polygons[0].rings[0]) {
        std::snprintf(position, sizeof position, "[%.15g,%.15g],", p.longitude, p.latitude);
        text += position;
    }
    // The closing position must be the first exactly, as printed.
    const GeoPoint first = polygons[0].rings[0].front();
    std::snprintf(position, sizeof position, "[%.15g,%.15g]]]}", first.longitude, first.latitude);
    text.resize(text.rfind('['));
    text += position;
    for (auto _ : state) {
        const CoverText read = readCoverText(text);
        if (!read.error.empty()) state.SkipWithError(read.error.c_str());
        benchmark::DoNotOptimize(read.polygons.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadCoverGeoJson)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
