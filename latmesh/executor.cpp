#include "executor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "atomicfile.h"
#include "celldescription.h"
#include "debuglevel.h"
#include "geojsonmap.h"
#include "gridplan.h"
#include "gridsource.h"
#include "kmlmap.h"
#include "mapsink.h"
#include "run.h"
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

    /// True when the count is shown, so that it must follow the cells as they are done.
    bool shown() const { return shown_; }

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
int writeMaps(const RunPlan& plan, platform::Files& files, platform::FileStore& store,
              const platform::PathSyntax& syntax) {
    for (const MapOutput& map : plan.maps) {
        AtomicFile file(files, store, syntax);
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
        if (!file.finish(plan.sync) || !file.commit(plan.sync)) {
            reportStoreFailure(file.failure(), map.name(), map.path);
            return -1;
        }
    }
    return 0;
}

/// Prints the description of every cell, with an empty line between two.
void describeCells(const RunPlan& plan, const platform::PathSyntax& syntax) {
    for (int64_t i = 0; i < plan.cellCount(); ++i) {
        if (i > 0) std::printf("\n");
        const CellIndex cell = plan.cell(i);
        describeCell({cell, planGrid(cell, plan.settings.step)}, plan.sceneryPath(cell, syntax));
    }
}

/// Runs a task for each index of 0 to count - 1 on up to `threads` threads
/// (this one among them when it is 1): each thread takes the next index not
/// yet taken, so the indices are taken in order. The first failure stops the
/// taking of further indices; the indices taken before it are all finished
/// when run() returns, so the first failing index in order is the one a
/// single thread would have stopped at.
class OrderedPool {
public:
    /// Carries out `task(i)` for every index; a task fails by returning false
    /// or by throwing. `progress(n)` is called on this thread whenever the
    /// first n indices have all succeeded, n growing; when `watched` is
    /// false, only once they are all done (this thread is then not woken
    /// for every task). Returns the first failing index, or nothing when
    /// every task succeeded.
    std::optional<int64_t> run(int64_t count, int64_t threads, const std::function<bool(int64_t)>& task,
                               const std::function<void(std::size_t)>& progress, bool watched = true) {
        count_ = count;
        task_ = &task;
        watched_ = watched;
        succeeded_ = std::make_unique<std::atomic<uint8_t>[]>(static_cast<std::size_t>(count));
        next_ = 0;
        stopped_ = false;
        firstFailure_ = noFailure;
        exception_ = nullptr;
        events_ = threadsDone_ = prefix_ = 0;
        if (threads <= 1) {
            for (int64_t i = 0; i < count && !stopped_; ++i) {
                carryOut(i);
                showProgress(progress);
            }
        } else {
            runThreads(threads, progress);
        }
        if (firstFailure_ == noFailure) return std::nullopt;
        return firstFailure_;
    }

    /// The exception of the first failing task, when it threw.
    std::exception_ptr exception() const { return exception_; }

private:
    static constexpr int64_t noFailure = INT64_MAX;

    void carryOut(int64_t index) {
        bool ok = false;
        std::exception_ptr error;
        try {
            ok = (*task_)(index);
        } catch (...) {
            error = std::current_exception();
        }
        // A success is only marked: the other threads need not wait for it.
        if (ok && !watched_) {
            succeeded_[static_cast<std::size_t>(index)].store(1, std::memory_order_release);
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            succeeded_[static_cast<std::size_t>(index)].store(ok ? 1 : 2, std::memory_order_release);
            ++events_;
            if (!ok) {
                stopped_ = true;
                if (index < firstFailure_) {
                    firstFailure_ = index;
                    exception_ = error;
                }
            }
        }
        changed_.notify_one();
    }

    /// Reports the indices that succeeded, in order, since it last did.
    void showProgress(const std::function<void(std::size_t)>& progress) {
        const std::size_t before = prefix_;
        const std::size_t count = static_cast<std::size_t>(count_);
        while (prefix_ < count && succeeded_[prefix_].load(std::memory_order_acquire) == 1) ++prefix_;
        if (prefix_ != before) progress(prefix_);
    }

    void work() {
        for (;;) {
            const int64_t index = next_++;
            if (index >= count_ || stopped_) break;
            carryOut(index);
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++threadsDone_;
            ++events_;
        }
        changed_.notify_one();
    }

    void runThreads(int64_t threads, const std::function<void(std::size_t)>& progress) {
        std::vector<std::thread> pool;
        // Every thread is joined before the pool goes, even when this thread throws.
        struct Joiner {
            OrderedPool& owner;
            std::vector<std::thread>& pool;
            ~Joiner() {
                owner.stopped_ = true;
                for (std::thread& thread : pool) thread.join();
            }
        } joiner{*this, pool};
        for (int64_t t = 0; t < threads; ++t) {
            try {
                pool.emplace_back(&OrderedPool::work, this);
            } catch (const std::system_error&) {
                break;  // the threads started so far do the work
            }
        }
        if (pool.empty()) {
            // None could be started: this thread does it all.
            work();
            showProgress(progress);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        for (std::size_t seen = 0;;) {
            changed_.wait(lock, [&] { return events_ != seen; });
            seen = events_;
            const bool done = threadsDone_ == pool.size();
            lock.unlock();
            showProgress(progress);
            lock.lock();
            if (done) break;
        }
    }

    int64_t count_ = 0;
    const std::function<bool(int64_t)>* task_ = nullptr;
    std::mutex mutex_;                 ///< guards what follows it
    std::condition_variable changed_;  ///< a task or a thread has ended
    bool watched_ = true;              ///< this thread follows every task
    /// By index: 0 not done, 1 succeeded, 2 failed; marked by the thread of
    /// the task, read by this one.
    std::unique_ptr<std::atomic<uint8_t>[]> succeeded_;
    int64_t firstFailure_ = noFailure;
    std::exception_ptr exception_;
    std::size_t threadsDone_ = 0;
    std::size_t events_ = 0;             ///< tasks watched or failed, and threads, ended so far
    std::size_t prefix_ = 0;             ///< the leading indices reported as succeeded
    std::atomic<int64_t> next_{0};       ///< the next index to take
    std::atomic<bool> stopped_{false};   ///< a task failed: take no more
};

/// Makes and stores the scenery files of a run's cells, all or none: every
/// file is first written whole to its temporary file, on up to plan.jobs
/// threads, and only when all are written are they renamed over their
/// targets, in the run's order. A failure in the first
/// pass replaces no file; the cell reported is the first failing one in the
/// run's order, as with one job. Per cell only its finished temporary file
/// is kept between the passes, not its text.
class SceneryWriter {
public:
    /// The room taken for a cell's text: more than a cell at step 1 needs
    /// (under 19 KB); the traces of DebugLevel > 0 make it grow.
    static constexpr std::size_t textRoom = 32 * 1024;

    /// The most threads a region is written by, whatever -j asks for.
    static constexpr int64_t maxThreads = 256;

    SceneryWriter(const RunPlan& plan, platform::Files& files, platform::FileStore& store, platform::Console& console,
                  const platform::PathSyntax& syntax)
        : plan_(plan), disk_(files), store_(store), console_(console), syntax_(syntax),
          failures_(static_cast<std::size_t>(plan.cellCount())), files_(failures_.size()) {}

    /// 0, or -1 after the message of the first cell that failed.
    int run() {
        // The traces of DebugLevel > 0 are printed while a file is made, so
        // such a run makes one file at a time, in order; DebugLevel is then
        // only read, never written, while the files are made.
        // More threads than cells, or than maxThreads, would only wait for
        // each other: the files of one folder are made one at a time anyway.
        const int64_t threads =
            DebugLevel > 0 ? 1 : std::min<int64_t>({plan_.jobs, plan_.cellCount(), maxThreads});
        // A single run shows no progress: it has one file.
        Progress progress(files_.size(), plan_.region && console_.standardErrorIsTerminal());
        std::size_t shown = 0;
        const std::optional<int64_t> failed = pool_.run(
            plan_.cellCount(), threads, [this](int64_t index) { return make(index); },
            [&](std::size_t written) {
                for (; shown < written; ++shown) progress.advance();
            },
            progress.shown());
        if (failed) {
            files_.clear();
            progress.end();
            report(*failed, failures_[static_cast<std::size_t>(*failed)]);
            if (plan_.region) std::printf("No file of the region was replaced\n");
            return -1;
        }
        return commitAll();
    }

private:
    /// Writes the temporary file of cell `index` and keeps it for the renames;
    /// a region's files are synced together before them, a single run's
    /// file on its own. Each thread fills only the slots of its own cells.
    bool make(int64_t index) {
        const std::size_t slot = static_cast<std::size_t>(index);
        const CellIndex cell = plan_.cell(index);
        const std::string path = plan_.sceneryPath(cell, syntax_);
        // The text is made in memory and stored at once: writing it piece by
        // piece costs more than making it. Room for the text of a cell at the
        // finest step is taken at once, so that it is not copied as it grows.
        StringSink text;
        text.reserve(textRoom);
        writeGridSource(text, cell, planGrid(cell, plan_.settings.step), plan_.settings.layerid,
                        plan_.settings.textureid);
        auto file = std::make_unique<AtomicFile>(disk_, store_, syntax_);
        if (!file->open(path)) {
            failures_[slot] = file->failure();
            return false;
        }
        file->write(text.bytes());
        if (!file->finish(!plan_.region && plan_.sync)) {
            failures_[slot] = file->failure();
            return false;
        }
        files_[slot] = std::move(file);
        return true;
    }

    /// Syncs the files of `paths` (empty ones skipped) together; false after
    /// the message when that fails, `replaced` telling whether the renames
    /// were made.
    bool syncRegion(const std::vector<std::string>& paths, bool replaced) {
        // After the renames only the folder entries are not yet on the disk.
        if (replaced ? store_.syncFolderEntries(paths) : store_.syncFiles(paths)) return true;
        std::printf("Can't sync the files of the region to the disk\nStop\n%s\n",
                    replaced ? "Every file of the region was replaced" : "No file of the region was replaced");
        return false;
    }

    /// Renames every temporary file over its target, one after the other in
    /// the run's order, with interrupts held off meanwhile; 0, or -1 after
    /// the message for the first file that was not replaced (it and those
    /// after it keep their old bytes). The renames change one folder, which
    /// the system changes for one caller at a time: threads would only wait
    /// for each other. A region's files are made durable together: their
    /// bytes before the first rename, their folder entries after the last.
    int commitAll() {
        std::vector<std::string> paths;
        const bool syncTogether = plan_.region && plan_.sync;
        if (syncTogether) {
            paths.reserve(files_.size());
            for (const std::unique_ptr<AtomicFile>& file : files_) paths.push_back(file->pendingPath());
            if (!syncRegion(paths, false)) {
                files_.clear();
                return -1;
            }
            paths.clear();
        }
        std::optional<int64_t> failed;
        {
            // From the first rename to the last an interrupt waits, so that
            // it leaves the region old or new, never a mix of both.
            const platform::InterruptsHeld held(store_);
            failed = pool_.run(
                plan_.cellCount(), 1,
                [this, &paths, syncTogether](int64_t index) {
                    std::unique_ptr<AtomicFile>& file = files_[static_cast<std::size_t>(index)];
                    const bool replaced = file->commit(!plan_.region && plan_.sync);
                    if (!replaced) failures_[static_cast<std::size_t>(index)] = file->failure();
                    if (replaced && syncTogether) paths.push_back(file->finalPath());
                    file.reset();
                    return replaced;
                },
                [](std::size_t) {});
        }
        if (!failed) return syncTogether && !syncRegion(paths, true) ? -1 : 0;
        files_.clear();
        report(*failed, failures_[static_cast<std::size_t>(*failed)]);
        if (plan_.region)
            std::printf("%s of %s files of the region were replaced; %s and those after it were not\n",
                        std::to_string(*failed).c_str(), std::to_string(failures_.size()).c_str(),
                        plan_.sceneryPath(plan_.cell(*failed), syntax_).c_str());
        return -1;
    }

    /// The message for cell `index`, which failed as `failure` says unless its task threw.
    void report(int64_t index, StoreResult failure) {
        if (pool_.exception()) {
            reportException(pool_.exception());
        } else {
            reportStoreFailure(failure, "output", plan_.sceneryPath(plan_.cell(index), syntax_));
        }
    }

    const RunPlan& plan_;
    platform::Files& disk_;
    platform::FileStore& store_;
    platform::Console& console_;
    platform::PathSyntax syntax_;
    OrderedPool pool_;
    std::vector<StoreResult> failures_;               ///< by cell index: how its file failed, if it did
    std::vector<std::unique_ptr<AtomicFile>> files_;  ///< by cell index: the finished temporary files
};

/// Writes the scenery files of every cell, all or none; 0, or -1 after the message of the first that fails.
int writeSceneryFiles(const RunPlan& plan, platform::Files& files, platform::FileStore& store,
                      platform::Console& console, const platform::PathSyntax& syntax) {
    return SceneryWriter(plan, files, store, console, syntax).run();
}

/// Runs the compiler on each file in turn, each to its end before the next
/// starts. A file that fails to compile does not stop the others; a compiler
/// that cannot be started at all does.
int compileEach(const RunPlan& plan, platform::Files& files, platform::Programs& programs, platform::Console& console,
                const platform::PathSyntax& syntax) {
    const bool terminal = console.standardErrorIsTerminal();
    bool allCompiled = true;
    const std::string total = std::to_string(plan.cellCount());
    for (int64_t i = 0; i < plan.cellCount(); ++i) {
        const Compilation compilation = plan.compilation(plan.cell(i), syntax);
        if (terminal) {
            std::fprintf(stderr, "Compiling %s of %s: %s\n", std::to_string(i + 1).c_str(), total.c_str(),
                         compilation.outputfile.c_str());
            std::fflush(stderr);
        }
        const int status = runCompiler(files, syntax, programs, compilation);
        if (status < 0) return -1;
        if (status > 0) allCompiled = false;
    }
    return allCompiled ? 0 : -1;
}

}  // namespace

int executeRunPlan(const RunPlan& plan, platform::Files& files, platform::FileStore& store,
                   platform::Programs& programs, platform::Console& console, const platform::PathSyntax& syntax) {
    if (plan.where) {
        describeCells(plan, syntax);
        // The maps, when asked for, are the only files such a run writes.
        return writeMaps(plan, files, store, syntax);
    }
    if (writeSceneryFiles(plan, files, store, console, syntax) != 0) return -1;
    if (writeMaps(plan, files, store, syntax) != 0) return -1;
    // The compiler starts only once every file is complete and closed.
    switch (plan.compile) {
        case CompileMode::none: return 0;
        case CompileMode::detached:
            return startCompiler(files, syntax, programs, plan.compilation(plan.cell(0), syntax));
        case CompileMode::eachInTurn: return compileEach(plan, files, programs, console, syntax);
    }
    return 0;
}
