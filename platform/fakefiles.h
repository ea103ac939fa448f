// The files and the file store of the tests: files, folders, links and
// nodes kept in memory, and any chosen call made to fail or to throw. Paths
// are POSIX paths; a relative one is taken from the current directory. The
// calls may come from several threads at once. As on a real disk, what the
// store writes is what the files read, so one object is both pieces; it
// is the interrupt hold too, so that the spans are told among the store's calls.
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "faultplan.h"
#include "filestore.h"
#include "files.h"
#include "folderlocks.h"
#include "interrupthold.h"
#include "keptcopies.h"

namespace platform {

class FakeFileSystem final
    : public Files,
      public FileStore,
      public KeptCopies,
      public InterruptHold,
      public FolderLocking {
public:
    /// The calls that can be made to fail or to throw.
    enum class Call {
        readFile,  ///< every read of a file: readPieces (so readFileChunks and readRegularFile), readFileStart
        createTemporary,
        write,
        sync,
        close,
        rename,
        nameFile,
        syncFolder,
        syncFiles,
        syncFolderEntries,
        writeInPlace,
        openStream,
        makeFolder,
        // The steps of a write in place, after writeInPlace itself:
        keepOldBytes,   ///< the copy of the old bytes into their kept copy
        reserve,        ///< the room reserved for the new bytes
        writeNewBytes,  ///< the new bytes written over the old (half of them, when it fails)
        setLength,      ///< the file's length set: to the new bytes', or when put back to the old
        syncInPlace,    ///< a sync of a write in place: the kept copy's, then the file's
        putBack,        ///< the old bytes written back from the copy (half of them, when it fails)
        recoverKeptCopies,
    };
    /// The name of `call`, as the code names it.
    static const char* callName(Call call);

    FakeFileSystem();

    /// Adds or replaces the file `path` (its folders are made too).
    void addFile(const std::string& path, const std::string& bytes);
    /// Adds the folder `path` and those above it.
    void addFolder(const std::string& path);
    /// Makes `alias` a symbolic link to `target` (which may be a link, or
    /// name nothing): while `target` names a file, both name that file.
    void addLink(const std::string& alias, const std::string& target);
    /// Adds a node of `kind` (a FIFO, a device, a socket) at `path`; what is
    /// written to it is kept apart, in received().
    void addNode(const std::string& path, PathKind kind);
    /// What was written to the node `path`, in order.
    std::string received(const std::string& path) const;
    /// Marks the file `path` read-only: no one may write it.
    void setReadOnly(const std::string& path);
    /// Gives the file `path` `links` names, as hard links do.
    void setLinkCount(const std::string& path, unsigned links);
    /// Makes the folder `path` take no new file; its files may still be written.
    void lockFolder(const std::string& path);
    /// The mode that makeFolder gave the folder `path`; nothing for a folder it did not make.
    std::optional<unsigned> folderMode(const std::string& path) const;
    /// Puts `why` in the way of a write to `path` (a file or a name not made
    /// yet): the inspections tell it, and a rename over it or a write in
    /// place fails, as the system would make them fail.
    void setObstacle(const std::string& path, Obstacle why);
    /// Makes `path` name descriptor `descriptor` of the run, which stands for
    /// the file or node `standsFor`: what is written into the descriptor is
    /// added at the end of that file (or to what the node received).
    void holdDescriptor(const std::string& path, int descriptor, const std::string& standsFor);
    /// True when `path` itself is a symbolic link.
    bool isLink(const std::string& path) const;
    /// The bytes of the file `path`, if there is one.
    std::optional<std::string> file(const std::string& path) const;
    /// Every file, by normalised absolute path.
    const std::map<std::string, std::string>& files() const { return files_; }
    /// `path` as a normalised absolute path, links followed.
    std::string resolve(const std::string& path) const;

    /// Makes the `nth` call (counted from 1) of `call` fail for the system's
    /// reason `error` (an input/output error unless told).
    void failAt(Call call, int nth, SystemError error = SystemError::posix(EIO));
    /// Makes the `nth` call (counted from 1) of `call` throw std::bad_alloc.
    void throwAt(Call call, int nth);
    /// How often `call` was made.
    int count(Call call) const;
    /// Runs `action` when the `nth` call (counted from 1) of `call` comes,
    /// before it does anything: another program changing the files at that
    /// moment. `action` may use this object.
    void changeAt(Call call, int nth, std::function<void()> action);

    /// The unnamed temporary files open now.
    std::size_t unnamedOpen() const;

    std::string workingDirectory = "/work";
    std::string program = "/opt/latmesh/latmesh";
    std::map<std::string, std::string> environment;  ///< the environment variables that are set
    std::string home = "/home/user";                 ///< what homeFolder() gives; made by the constructor
    std::string hostName = "fakehost";               ///< the machine the temporary files' names hold
    unsigned long processId = 4321;                  ///< the id the temporary files' names hold
    /// The other processes of this machine that run: a temporary file named
    /// for any other is one that a run left.
    std::set<unsigned long> runningProcesses;
    /// The most unnamed temporary files open at a time, as the limit of open
    /// files allows on Linux; 0 makes every temporary file a named one, as on Windows.
    std::size_t unnamedFiles = 1000;
    /// The folder that takes a buffer which the target's folder does not.
    std::string temporaryFolder = "/tmp";
    std::vector<std::string> synced;  ///< the files and folders synced, in order
    /// The files whose folders lockFolders was asked to lock, in order; the
    /// fake takes no lock.
    std::vector<std::string> locked;
    /// The steps that replace or write a target and those that hold interrupts
    /// off, in order: "hold", "release" (of the outermost hold only),
    /// "rename <target>", "nameFile <target>", "writeInPlace <target>", with
    /// absolute paths.
    std::vector<std::string> journal;
    std::size_t chunkSize = 65536;  ///< the most bytes readPieces hands over at a time
    std::size_t bytesHanded = 0;    ///< the bytes readPieces has handed over, in all
    /// Called, outside the fake's lock, when inspectTarget is asked about
    /// `path` and before it looks, on the thread that asked: a test changes
    /// the files there after the checks, which ask inspectTargetFully only.
    std::function<void(const std::string& path)> beforeInspect;
    /// Called, outside the fake's lock, after inspectTarget has looked at
    /// `path` and before it answers, on the thread that asked: a test holds a
    /// thread there to make the threads of a run meet in the order it chooses.
    std::function<void(const std::string& path)> afterInspect;

    std::string currentDirectory() override { return workingDirectory; }
    std::string programPath(const char*) override { return program; }
    std::optional<std::string> environmentVariable(const std::string& name) override;
    std::string homeFolder() override { return home; }
    bool folderTakesFiles(const std::string& folder) override;
    bool fileCanBeOpened(const std::string& path) override;
    WriteTarget inspectTarget(const std::string& path) override;
    WriteTarget inspectTargetFully(const std::string& path) override;
    FileIdentity identify(const std::string& path) override;
    bool readPieces(const std::string& path, Reading reading,
                    const std::function<bool(std::string_view)>& take) override;
    bool readFileStart(const std::string& path, std::size_t count, std::string& bytes) override;

    SystemResult createTemporary(const std::string& directory, TemporaryUse use, std::string& path,
                                 FileHandle& file) override;
    SystemResult write(FileHandle file, std::string_view bytes) override;
    SystemResult sync(FileHandle file) override;
    SystemResult close(FileHandle file) override;
    SystemResult rename(const std::string& from, const std::string& to) override;
    NameResult nameFile(const std::string& temporary, FileHandle file, const std::string& to) override;
    SystemResult syncFolder(const std::string& path) override;
    SystemResult syncFiles(const std::vector<std::string>& paths) override;
    SystemResult syncFolderEntries(const std::vector<std::string>& paths) override;
    SystemResult openStream(const std::string& path, FileHandle& file) override;
    StoreOutcome writeInPlace(const InPlaceWrite& write, const std::string& temporary, FileHandle file,
                              std::string& keptCopy) override;
    std::vector<KeptCopy> recoverKeptCopies(const std::string& folder, bool sync) override;
    SystemResult makeFolder(const std::string& path, unsigned mode) override;
    void remove(const std::string& path) override;

    /// Records the files in `locked`; takes no lock.
    std::unique_ptr<FolderLocks> lockFolders(const std::vector<std::string>& files,
                                             const std::function<void(const std::string&)>& waiting) override;

    /// The outermost hold and its release are journalled ("hold", "release") among the store's calls.
    void holdInterrupts() override;
    void releaseInterrupts() override;
    /// Sets interruptsOnThread.
    void takeInterruptsOnThread() override;

    bool interruptsOnThread = false;  ///< takeInterruptsOnThread() was called

private:
    friend class FakeInPlaceFiles;
    // Each public call takes the lock once; what follows assumes it is held.
    std::string absolute(const std::string& path) const;
    std::string resolved(const std::string& path) const;
    bool linked(const std::string& path) const;
    bool hasFolder(const std::string& resolved) const;
    void makeFolders(const std::string& resolved);
    /// Whether the folder `resolved` takes a new entry: fails, as the system
    /// would, when it is not there, is no folder, or is locked.
    SystemResult takesEntries(const std::string& resolved) const;
    PathKind kindOf(const std::string& resolved) const;
    SystemResult makeTemporary(const std::string& directory, TemporaryUse use, std::string& path, FileHandle& file);
    /// The failure planned for `call`: the reason failAt gave.
    SystemResult failure(Call call) const;
    void removeLeftTemporaries(const std::string& folder);
    /// What inspectTarget (or, when `fully`, inspectTargetFully) tells of `path`; the lock held.
    WriteTarget inspected(const std::string& path, bool fully) const;
    FileIdentity identityOf(const std::string& path) const;
    /// Counts `call` for changeAt() and runs the change planned for it; takes the lock itself.
    void changeBefore(Call call);

    using Lock = std::lock_guard<std::mutex>;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::set<std::string> folders_;
    std::map<std::string, std::string> links_;  ///< symbolic links and what they point at
    std::map<std::string, PathKind> nodes_;     ///< FIFOs, devices and sockets
    std::map<std::string, std::string> received_;
    std::set<std::string> readOnly_;
    std::map<std::string, unsigned> linkCounts_;
    std::set<std::string> lockedFolders_;
    std::map<std::string, unsigned> folderModes_;  ///< the folders makeFolder made, with their modes
    std::map<std::string, Obstacle> obstacles_;
    std::map<std::string, int> heldNames_;    ///< paths that name a descriptor of the run
    std::map<int, std::string> descriptors_;  ///< what each descriptor stands for
    std::map<Call, int> changeCounts_;        ///< the calls counted for changeAt()
    std::map<Call, std::pair<int, std::function<void()>>> changes_;
    std::map<FileHandle, std::string> open_;     ///< open files by handle: a path, or "" for an unnamed file
    std::map<FileHandle, std::string> unnamed_;  ///< the bytes of the unnamed files, by handle
    std::set<std::string> folderSeen_;           ///< the folders temporary files were made in
    FileHandle nextHandle_ = 3;
    int interruptHolds_ = 0;  ///< how deep holdInterrupts() calls nest now
    FaultPlan<Call> faults_;
    std::map<Call, SystemError> failureErrors_;  ///< the reason each planned failure gives
};

}  // namespace platform
