#include "executor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "atomicfile.h"
#include "celldescription.h"
#include "debuglevel.h"
#include "gridplan.h"
#include "gridsource.h"
#include "kmlmap.h"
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

/// The plans of every cell of the run, in its order, without traces: the
/// pass that wrote or described the cells has printed them.
std::vector<CellPlan> planAllCells(const RunPlan& plan) {
    const QuietTraces quiet;
    std::vector<CellPlan> plans;
    plans.reserve(static_cast<std::size_t>(plan.cellCount()));
    for (int64_t i = 0; i < plan.cellCount(); ++i) {
        const CellIndex cell = plan.cell(i);
        plans.push_back({cell, planGrid(cell, plan.settings.step)});
    }
    return plans;
}

/// Writes the maps of the run in their order; 0, or -1 after the message of the first that fails.
int writeMaps(const RunPlan& plan, platform::Platform& system) {
    if (plan.maps.empty()) return 0;
    const std::vector<CellPlan> plans = planAllCells(plan);
    for (const MapOutput& map : plan.maps) {
        const std::string bytes = map.kind == MapOutput::Kind::svg ? renderSvgMap(plans, plan.settings.step)
                                                                   : renderKmlMap(plans, plan.settings.step);
        const StoreResult result = storeFile(system, map.path, bytes);
        if (result != StoreResult::written) {
            reportStoreFailure(result, map.name(), map.path);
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

/// Makes and stores the scenery files of a run's cells, all or none: every
/// file is first written whole to its temporary file, with up to `jobs`
/// threads at once, and only when all are written are they renamed over
/// their targets, in the run's order. Each thread takes the next cell not yet
/// taken and writes its temporary file; the calling thread shows the progress,
/// renames and reports. The first failure stops the taking of further cells;
/// the cells taken before it are all finished, so the first failing cell in
/// the run's order is the one a run with one job stops at, and it is the one
/// reported. Per cell only its finished temporary file is kept, not its text.
class SceneryWriter {
public:
    SceneryWriter(const RunPlan& plan, platform::Platform& system)
        : plan_(plan),
          system_(system),
          states_(static_cast<std::size_t>(plan.cellCount()), State::pending),
          files_(states_.size()) {}

    /// 0, or -1 after the message of the first cell that failed.
    int run() {
        // A single run shows no progress: it has one file.
        Progress progress(states_.size(), plan_.region && system_.standardErrorIsTerminal());
        // The traces of DebugLevel > 0 are printed while a file is made, so
        // such a run makes one file at a time, in order; DebugLevel is then
        // only read, never written, while the files are made.
        const int64_t threads = DebugLevel > 0 ? 1 : std::min<int64_t>(plan_.jobs, plan_.cellCount());
        if (threads <= 1) {
            for (int64_t i = 0; i < plan_.cellCount() && !stopped_; ++i) {
                std::exception_ptr error;
                const State state = make(i, error);
                finish(i, state, error);
                showProgress(progress);
            }
        } else {
            runThreads(threads, progress);
        }
        if (firstFailure_ != noFailure) return reportFailure(progress);
        return commitAll();
    }

private:
    enum class State : uint8_t { pending, written, cannotOpen, cannotWrite, threw };

    /// Writes the temporary file of cell `index` and keeps it for the renames;
    /// an exception is handed back in `error`.
    State make(int64_t index, std::exception_ptr& error) {
        try {
            const CellIndex cell = plan_.cell(index);
            const std::string path = plan_.sceneryPath(cell, system_);
            // The text is made in memory and stored at once: writing it piece by
            // piece costs more than making it.
            StringSink text;
            writeGridSource(text, cell, planGrid(cell, plan_.settings.step), plan_.settings.layerid,
                            plan_.settings.textureid);
            auto file = std::make_unique<AtomicFile>(system_);
            if (!file->open(path)) return State::cannotOpen;
            file->write(text.bytes());
            if (!file->finish()) return State::cannotWrite;
            // Each thread fills only the slots of its own cells.
            files_[static_cast<std::size_t>(index)] = std::move(file);
            return State::written;
        } catch (...) {
            error = std::current_exception();
            return State::threw;
        }
    }

    /// Records how cell `index` ended.
    void finish(int64_t index, State state, std::exception_ptr error) {
        const std::lock_guard<std::mutex> lock(mutex_);
        states_[static_cast<std::size_t>(index)] = state;
        ++events_;
        if (state != State::written) {
            stopped_ = true;
            if (index < firstFailure_) {
                firstFailure_ = index;
                exception_ = error;
            }
        }
    }

    /// Advances the progress line over the cells written, in order, since it was last shown.
    void showProgress(Progress& progress) {
        std::size_t shown = shown_;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            while (shown_ < states_.size() && states_[shown_] == State::written) ++shown_;
        }
        for (; shown < shown_; ++shown) progress.advance();
    }

    void work() {
        for (;;) {
            const int64_t index = next_++;
            if (index >= plan_.cellCount() || stopped_) break;
            std::exception_ptr error;
            const State state = make(index, error);
            finish(index, state, error);
            changed_.notify_one();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++threadsDone_;
            ++events_;
        }
        changed_.notify_one();
    }

    void runThreads(int64_t threads, Progress& progress) {
        std::vector<std::thread> pool;
        // Every thread is joined before the pool goes, even when this thread throws.
        struct Joiner {
            SceneryWriter& writer;
            std::vector<std::thread>& pool;
            ~Joiner() {
                writer.stopped_ = true;
                for (std::thread& thread : pool) thread.join();
            }
        } joiner{*this, pool};
        for (int64_t t = 0; t < threads; ++t) {
            try {
                pool.emplace_back(&SceneryWriter::work, this);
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

    /// -1 after the message of the first cell that failed, and, in a region,
    /// the line that says no file was replaced: every temporary file is
    /// removed first.
    int reportFailure(Progress& progress) {
        files_.clear();
        progress.end();
        const std::string path = plan_.sceneryPath(plan_.cell(firstFailure_), system_);
        switch (states_[static_cast<std::size_t>(firstFailure_)]) {
            case State::cannotOpen: reportStoreFailure(StoreResult::cannotOpen, "output", path); break;
            case State::cannotWrite: reportStoreFailure(StoreResult::cannotWrite, "output", path); break;
            case State::threw: reportException(exception_); break;
            default: break;
        }
        if (plan_.region) std::printf("No file of the region was replaced\n");
        return -1;
    }

    /// Renames every temporary file over its target, in the run's order; 0,
    /// or -1 after the message for the first file that was not replaced
    /// (that one and those after it keep their old bytes).
    int commitAll() {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            bool replaced = false;
            std::exception_ptr error;
            try {
                replaced = files_[i]->commit();
            } catch (...) {
                error = std::current_exception();
            }
            if (!replaced) {
                files_.clear();
                const std::string path = plan_.sceneryPath(plan_.cell(static_cast<int64_t>(i)), system_);
                if (error) {
                    reportException(error);
                } else {
                    reportStoreFailure(StoreResult::cannotWrite, "output", path);
                }
                if (plan_.region)
                    std::printf("%s of %s files of the region were replaced; %s and those after it were not\n",
                                std::to_string(i).c_str(), std::to_string(states_.size()).c_str(), path.c_str());
                return -1;
            }
            files_[i].reset();
        }
        return 0;
    }

    static constexpr int64_t noFailure = INT64_MAX;

    const RunPlan& plan_;
    platform::Platform& system_;
    std::mutex mutex_;                ///< guards what follows it
    std::condition_variable changed_;  ///< a cell or a thread has ended
    std::vector<State> states_;       ///< by cell index
    std::vector<std::unique_ptr<AtomicFile>> files_;  ///< by cell index: the finished temporary files
    int64_t firstFailure_ = noFailure;
    std::exception_ptr exception_;  ///< that of the first failing cell, when it threw
    std::size_t threadsDone_ = 0;
    std::size_t events_ = 0;          ///< cells and threads ended so far
    std::size_t shown_ = 0;           ///< the cells counted by the progress line
    std::atomic<int64_t> next_{0};    ///< the next cell to take
    std::atomic<bool> stopped_{false};  ///< a cell failed: take no more
};

/// Writes the scenery file of every cell, stopping at the first that fails;
/// 0, or -1 after its message.
int writeSceneryFiles(const RunPlan& plan, platform::Platform& system) { return SceneryWriter(plan, system).run(); }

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
