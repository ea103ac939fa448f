#include "scenerywriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "atomicfile.h"
#include "exceptionreport.h"
#include "gridplan.h"
#include "gridsource.h"
#include "orderedpool.h"
#include "progress.h"
#include "textsink.h"

namespace {

/// Makes and stores the scenery files of a run's cells, all or none, as
/// writeSceneryFiles tells. Per cell only its finished temporary file is kept
/// between the passes, not its text; its traces only until the cells before
/// it are done.
class SceneryWriter {
public:
    /// The room taken for a cell's text: more than a cell at step 1 needs
    /// (under 19 KB); the comments of a traced run make it grow.
    static constexpr std::size_t textRoom = 32 * 1024;

    /// The most threads a region is written by, whatever -j asks for.
    static constexpr int64_t maxThreads = 256;

    SceneryWriter(const RunPlan& plan, const TargetsFound& found, platform::Files& files, platform::FileStore& store,
                  platform::InterruptHold& interrupts, platform::Console& console, const platform::PathSyntax& syntax,
                  TraceSink& traces)
        : plan_(plan), found_(found), disk_(files), store_(store), interrupts_(interrupts), console_(console),
          syntax_(syntax),
          traced_(plan.settings.debug > 0), out_(traces),
          failures_(static_cast<std::size_t>(plan.cellCount())), files_(failures_.size()),
          traces_(traced_ ? failures_.size() : 0) {}

    /// 0, or -1 after the message of the first cell that failed.
    int run() {
        // More threads than cells, or than maxThreads, would only wait for
        // each other: the files of one folder are made one at a time anyway.
        // Nor more than the limits of the process (open files, address space)
        // leave room for: the run then does with fewer what it does with one.
        const int64_t threads = static_cast<int64_t>(platform::writersAllowed(
            static_cast<std::size_t>(std::min<int64_t>({plan_.jobs, plan_.cellCount(), maxThreads}))));
        // A single run shows no progress: it has one file; nor does a traced
        // run, whose lines would break the progress line up.
        Progress progress(files_.size(), plan_.region && !traced_ && console_.standardErrorIsTerminal());
        std::size_t done = 0;
        const std::optional<int64_t> failed = pool_.run(
            plan_.cellCount(), threads, [this](int64_t index) { return make(index); },
            [&](std::size_t written) {
                for (; done < written; ++done) {
                    printTraces(done);
                    progress.advance();
                }
            },
            progress.shown() || traced_);
        if (failed) {
            // As with one job: the failing cell's traces, as far as it came,
            // before its message; none of the cells after it.
            for (; traced_ && done <= static_cast<std::size_t>(*failed); ++done) printTraces(done);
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
        // The traces wait in the cell's own slot until the cells before it are done.
        const Trace trace = traced_ ? Trace(plan_.settings.debug, traces_[slot]) : noTrace;
        // The text is made in memory and stored at once: writing it piece by
        // piece costs more than making it. Room for the text of a cell at the
        // finest step is taken at once, so that it is not copied as it grows.
        StringSink text;
        text.reserve(textRoom);
        writeGridSource(text, cell, planGrid(cell, plan_.settings.step, trace), plan_.settings.layerid,
                        plan_.settings.textureid, trace);
        auto file = std::make_unique<platform::AtomicFile>(disk_, store_, syntax_);
        if (!plan_.sync) file->skipSyncs();
        if (!file->open(path, found_.sceneryShape(index))) {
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
            for (const std::unique_ptr<platform::AtomicFile>& file : files_) paths.push_back(file->pendingPath());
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
            const platform::InterruptsHeld held(interrupts_);
            failed = pool_.run(
                plan_.cellCount(), 1,
                [this, &paths, syncTogether](int64_t index) {
                    std::unique_ptr<platform::AtomicFile>& file = files_[static_cast<std::size_t>(index)];
                    const bool replaced = file->commit(!plan_.region && plan_.sync);
                    if (!replaced) {
                        failures_[static_cast<std::size_t>(index)] = file->failure();
                        keptCopy_ = file->keptCopy();
                    }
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

    /// Hands the traces of cell `index` on and forgets them.
    void printTraces(std::size_t index) {
        if (!traced_) return;
        out_.put(traces_[index].text());
        traces_[index].clear();
    }

    /// The message for cell `index`, which failed as `failure` says unless its task threw.
    void report(int64_t index, platform::StoreResult failure) {
        if (pool_.exception()) {
            reportException(pool_.exception());
        } else {
            platform::reportStoreFailure(failure, "output", plan_.sceneryPath(plan_.cell(index), syntax_), keptCopy_);
        }
    }

    const RunPlan& plan_;
    const TargetsFound& found_;  ///< what the checks found at each target
    platform::Files& disk_;
    platform::FileStore& store_;
    platform::InterruptHold& interrupts_;  ///< holds interrupts off across the renames
    platform::Console& console_;
    platform::PathSyntax syntax_;
    const bool traced_;  ///< the plan's debug level asks for traces
    TraceSink& out_;     ///< where the traces go in the run's order
    OrderedPool pool_;
    std::vector<platform::StoreResult> failures_;               ///< by cell index: how its file failed, if it did
    std::vector<std::unique_ptr<platform::AtomicFile>> files_;  ///< by cell index: the finished temporary files
    std::vector<StringTraceSink> traces_;             ///< by cell index, when traced: the traces not yet handed on
    std::string keptCopy_;  ///< where the old bytes of the file that failed are kept, if anywhere
};

}  // namespace

int writeSceneryFiles(const RunPlan& plan, const TargetsFound& found, platform::Files& files,
                      platform::FileStore& store, platform::InterruptHold& interrupts, platform::Console& console,
                      const platform::PathSyntax& syntax, TraceSink& traces) {
    return SceneryWriter(plan, found, files, store, interrupts, console, syntax, traces).run();
}
