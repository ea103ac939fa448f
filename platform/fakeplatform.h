// A platform for tests: files and folders kept in memory, programs recorded
// instead of started, and any chosen call made to fail or to throw. Paths
// are POSIX paths; a relative one is taken from the current directory. The
// calls may come from several threads at once.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform.h"

namespace platform {

class FakePlatform final : public Platform {
public:
    /// The calls that can be made to fail.
    enum class Call {
        createTemporary,
        write,
        flush,
        sync,
        close,
        rename,
        syncFolder,
        syncFiles,
        writeInPlace,
        openStream,
        readFile,
        startDetached,
        runAndWait
    };

    /// A program start that was asked for.
    struct Start {
        std::string program;
        std::string commandLine;
        bool waited;  ///< runAndWait rather than startDetached
    };

    FakePlatform();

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
    /// True when `path` itself is a symbolic link.
    bool isLink(const std::string& path) const;
    /// The bytes of the file `path`, if there is one.
    std::optional<std::string> file(const std::string& path) const;
    /// Every file, by normalised absolute path.
    const std::map<std::string, std::string>& files() const { return files_; }

    /// The name of `call`, as the code names it.
    static const char* callName(Call call);

    /// Makes the `nth` call (counted from 1) of `call` fail.
    void failAt(Call call, int nth);
    /// Makes the `nth` call (counted from 1) of `call` throw std::bad_alloc.
    void throwAt(Call call, int nth);
    /// How often `call` was made.
    int count(Call call) const;

    std::vector<Start> starts;      ///< the programs asked to start, in order
    int exitStatus = 0;             ///< what every waited program ends with
    bool terminal = false;          ///< whether standard error is a terminal
    std::string workingDirectory = "/work";
    std::string program = "/opt/latmesh/latmesh";
    bool windows = false;                          ///< whether it starts Windows programs itself
    std::map<std::string, std::string> onPath;     ///< what findProgram finds, by name
    /// Called, outside the fake's lock, after inspectTarget has looked at
    /// `path` and before it answers, on the thread that asked: a test holds a
    /// thread there to make the threads of a run meet in the order it chooses.
    std::function<void(const std::string& path)> afterInspect;

    std::string currentDirectory() override { return workingDirectory; }
    std::string programPath(const char*) override { return program; }
    char pathSeparator() const override { return '/'; }
    bool isLeadByte(char) const override { return false; }
    bool fileCanBeOpened(const std::string& path) override;
    PathKind probe(const std::string& path) override;
    WriteTarget inspectTarget(const std::string& path) override;
    FileIdentity identify(const std::string& path) override;
    bool readFile(const std::string& path, std::string& bytes) override;
    bool readFileStart(const std::string& path, std::size_t count, std::string& bytes) override;
    bool createTemporary(const std::string& directory, std::string& path, FileHandle& file) override;
    bool write(FileHandle file, std::string_view bytes) override;
    bool flush(FileHandle file) override;
    bool sync(FileHandle file) override;
    bool close(FileHandle file) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool syncFolder(const std::string& path) override;
    bool syncFiles(const std::vector<std::string>& paths) override;
    bool openStream(const std::string& path, FileHandle& file) override;
    bool writeInPlace(const std::string& path, std::string_view bytes) override;
    void remove(const std::string& path) override;
    std::string readProfileString(const std::string& path, const std::string& section, const std::string& key,
                                  const std::string& fallback) override;
    StoreResult writeProfileString(const std::string& path, const std::string& section, const std::string& key,
                                   const std::string& value) override;
    bool startsWindowsPrograms() const override { return windows; }
    std::string findProgram(const std::string& name) override;
    StartResult startDetached(const std::string& program, const std::string& commandLine) override;
    RunResult runAndWait(const std::string& program, const std::string& commandLine) override;
    bool standardErrorIsTerminal() override { return terminal; }

    /// `path` as a normalised absolute path, links followed.
    std::string resolve(const std::string& path) const;
    /// `path` as a normalised absolute path, as it is spelled.
    std::string absolute(const std::string& path) const;

    std::vector<std::string> synced;  ///< the files and folders synced, in order

private:
    /// Counts the call; false when it is to fail; throws when it is to throw.
    bool proceed(Call call);
    bool hasFolder(const std::string& resolved) const;

    /// Every call takes it, so that the threads of a run can share the fake;
    /// recursive, because writing a profile stores the file through the platform.
    using Lock = std::lock_guard<std::recursive_mutex>;
    mutable std::recursive_mutex mutex_;
    std::map<std::string, std::string> files_;
    std::set<std::string> folders_;
    std::map<std::string, std::string> links_;  ///< symbolic links and what they point at
    std::map<std::string, PathKind> nodes_;     ///< FIFOs, devices and sockets
    std::map<std::string, std::string> received_;
    std::set<std::string> readOnly_;
    std::map<std::string, unsigned> linkCounts_;
    std::set<std::string> lockedFolders_;
    std::map<FileHandle, std::string> open_;  ///< open files by handle
    FileHandle nextHandle_ = 3;
    int nextTemporary_ = 1;
    std::map<Call, int> counts_;
    std::map<Call, int> failures_;
    std::map<Call, int> throws_;
};

}  // namespace platform
