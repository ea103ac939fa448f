#include "scenerywriter.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "atomicfile.h"
#include "exceptionreport.h"
#include "gridplan.h"
#include "gridsource.h"
#include "orderedpool.h"
#include "paths.h"
#include "progress.h"
#include "storemessage.h"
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
        : plan_(plan),
          found_(found),
          disk_(files),
          store_(store),
          interrupts_(interrupts),
          console_(console),
          syntax_(syntax),
          traced_(plan.settings.debug > 0),
          out_(traces),
          files_(static_cast<std::size_t>(plan.cellCount())),
          traces_(traced_ ? files_.size() : 0) {}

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
        Progress progress(files_.size(), plan_.region && !traced_ && console_.standardErrorIsTerminal(), console_);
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
            report(*failed);
            if (plan_.region) console_.print("No file of the region was replaced\n");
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
            noteFailure(index, file->failure());
            return false;
        }
        file->write(text.bytes());
        if (!file->finish(!plan_.region && plan_.sync)) {
            noteFailure(index, file->failure());
            return false;
        }
        files_[slot] = std::move(file);
        return true;
    }

    /// Notes how the file of cell `index` failed; the threads that make
    /// cells note theirs at once, which is rare.
    void noteFailure(int64_t index, const platform::StoreOutcome& failure) {
        const std::lock_guard<std::mutex> lock(failuresInUse_);
        failures_[index] = failure;
    }

    /// Syncs the bytes of the files of `paths` (empty ones skipped) together
    /// before their renames; false after the message when that fails, which
    /// replaces no file.
    bool syncRegion(const std::vector<std::string>& paths) {
        const platform::SystemResult synced = store_.syncFiles(paths);
        if (synced) return true;
        console_.print(withReason("Can't sync the files of the region to the disk", synced.error()) +
                       "\nStop\nNo file of the region was replaced\n");
        return false;
    }

    /// Prints the warning for the folder of `path`, which could not be synced
    /// for `error` after its files were in place: `what` is new.
    void warnUnsynced(const std::string& what, const std::string& path, platform::SystemError error) {
        const PathParts parts = splitPath(path, syntax_);
        console_.print(folderSyncWarning(what, parts.drive + parts.directory, error));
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
            if (!syncRegion(paths)) {
                files_.clear();
                return -1;
            }
            paths.clear();
        }
        std::optional<int64_t> failed;
        platform::SystemResult folderSynced;
        {
            // From the first rename to the last an interrupt waits, so that
            // it leaves the region old or new, never a mix of both.
            const platform::InterruptsHeld held(interrupts_);
            failed = pool_.run(
                plan_.cellCount(), 1,
                [this, &paths, &folderSynced, syncTogether](int64_t index) {
                    std::unique_ptr<platform::AtomicFile>& file = files_[static_cast<std::size_t>(index)];
                    const bool replaced = file->commit(!plan_.region && plan_.sync);
                    if (!replaced) {
                        noteFailure(index, file->failure());
                        keptCopy_ = file->keptCopy();
                    }
                    if (replaced) folderSynced = file->folderSync();
                    if (replaced && syncTogether) paths.push_back(file->finalPath());
                    file.reset();
                    return replaced;
                },
                [](std::size_t) {});
        }
        if (!failed) {
            // Every file is new. After the renames only the folder entries
            // are not yet on the disk; a folder that cannot be synced is told.
            if (syncTogether) folderSynced = store_.syncFolderEntries(paths);
            const std::string first = plan_.sceneryPath(plan_.cell(0), syntax_);
            if (!folderSynced)
                warnUnsynced(plan_.region ? "every file of the region" : first, first, folderSynced.error());
            return 0;
        }
        files_.clear();
        report(*failed);
        if (plan_.region)
            console_.print(std::to_string(*failed) + " of " + std::to_string(plan_.cellCount()) +
                           " files of the region were replaced; " + plan_.sceneryPath(plan_.cell(*failed), syntax_) +
                           " and those after it were not\n");
        return -1;
    }

    /// Hands the traces of cell `index` on and forgets them.
    void printTraces(std::size_t index) {
        if (!traced_) return;
        out_.put(traces_[index].text());
        traces_[index].clear();
    }

    /// The message for cell `index`, which failed as noted unless its task threw.
    void report(int64_t index) {
        if (pool_.exception()) {
            console_.print(exceptionMessage(pool_.exception()));
        } else {
            const auto noted = failures_.find(index);
            const platform::StoreOutcome failure =
                noted == failures_.end() ? platform::StoreOutcome(platform::StoreResult::cannotWrite) : noted->second;
            console_.print(
                storeFailureMessage(failure, "output", plan_.sceneryPath(plan_.cell(index), syntax_), keptCopy_));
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
    std::mutex failuresInUse_;                            ///< guards failures_
    std::map<int64_t, platform::StoreOutcome> failures_;  ///< by cell index: how its file failed, for those that did
    std::vector<std::unique_ptr<platform::AtomicFile>> files_;  ///< by cell index: the finished temporary files
    std::vector<StringTraceSink> traces_;  ///< by cell index, when traced: the traces not yet handed on
    std::string keptCopy_;                 ///< where the old bytes of the file that failed are kept, if anywhere
};

}  // namespace

int writeSceneryFiles(const RunPlan& plan, const TargetsFound& found, platform::Files& files,
                      platform::FileStore& store, platform::InterruptHold& interrupts, platform::Console& console,
                      const platform::PathSyntax& syntax, TraceSink& traces) {
    return SceneryWriter(plan, found, files, store, interrupts, console, syntax, traces).run();
}
