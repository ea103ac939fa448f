// Writing an existing file in place so that no failure and no crash loses
// its old bytes, for every file store: the old bytes are kept first in a
// synced copy beside the file (a rollback journal of one file), which is
// removed only once the new bytes are whole on the disk; a failure puts them
// back, and a later run puts back what a run that was cut off left. Each
// store gives the few calls on open files that this is made of.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filestore.h"
#include "storeresult.h"

namespace platform {

/// What ends the name of a kept copy: "g.asm" keeps its old bytes in
/// "g.asm.latmesh-old" while it is written in place.
inline constexpr std::string_view keptCopySuffix = ".latmesh-old";

/// Where the file `path` keeps its old bytes: beside it, or, when `elsewhere`
/// (the system's folder for temporary files, ending with a separator) is
/// given, there, under a name that holds a hash of the file's `identity`.
std::string keptCopyPath(const std::string& path, const std::string& identity, const std::string& elsewhere = {});

/// The first line of a kept copy, before the old bytes:
/// "latmesh-old <size of the old bytes> <identity of the file>\n".
std::string keptCopyHeader(std::uint64_t oldSize, const std::string& identity);

/// What the first line of a kept copy tells.
struct KeptCopyHeader {
    std::size_t length = 0;     ///< the bytes of the line, its line end included
    std::uint64_t oldSize = 0;  ///< the old bytes that follow it
    std::string identity;       ///< the FileIdentity::key of the file they were taken of
};

/// Reads the header at the start of `text`; false when it holds none.
bool readKeptCopyHeader(std::string_view text, KeptCopyHeader& header);

/// What opening a file to be written in place found.
enum class Opened { opened, changed, failed };

/// The calls on open files that a write in place and its recovery are made of.
class InPlaceFiles {
public:
    using Handle = std::intptr_t;
    virtual ~InPlaceFiles() = default;

    /// Opens the existing regular file `path` for reading and writing without
    /// following a link and proves by the open file that it is `identity`
    /// (any, when empty); sets `size`. `changed` when the name holds no such
    /// file, a link or another file; `failed` when it cannot be opened.
    virtual Opened openTarget(const std::string& path, const std::string& identity, Handle& file,
                              std::uint64_t& size) = 0;
    /// Opens the existing file `path` for reading; sets `size`. False when it cannot be.
    virtual bool openForReading(const std::string& path, Handle& file, std::uint64_t& size) = 0;
    /// Makes a new file with a temporary name in `folder` ("" or ending with
    /// a separator) for writing; sets `path`. False when none can be made there.
    virtual bool makeTemporary(const std::string& folder, std::string& path, Handle& file) = 0;
    /// Up to `count` bytes from `offset` of `file` in place of `bytes`; false on an error.
    virtual bool readAt(Handle file, std::uint64_t offset, std::size_t count, std::string& bytes) = 0;
    /// Writes `bytes` into `file` from `offset` on; false when not all were written.
    virtual bool writeAt(Handle file, std::uint64_t offset, std::string_view bytes) = 0;
    /// Copies `size` bytes of `from` from `fromOffset` into `to` from `toOffset`.
    virtual bool copy(Handle from, std::uint64_t fromOffset, Handle to, std::uint64_t toOffset, std::uint64_t size) = 0;
    /// Reserves room on the disk for the first `size` bytes of `file`; true
    /// where the file system cannot reserve (the write then tells).
    virtual bool reserve(Handle file, std::uint64_t size) = 0;
    /// Ends `file` after `size` bytes.
    virtual bool setLength(Handle file, std::uint64_t size) = 0;
    /// Makes the bytes and length of `file` durable.
    virtual bool sync(Handle file) = 0;
    /// Closes `file`; false when the system reports an error that only closing shows.
    virtual bool close(Handle file) = 0;
    /// Gives the closed temporary file `temporary` the new name `to`, never over a file there.
    virtual Naming giveName(const std::string& temporary, const std::string& to) = 0;
    /// True when anything has the name `path`.
    virtual bool exists(const std::string& path) = 0;
    /// Removes the file `path`, if it can.
    virtual void remove(const std::string& path) = 0;
    /// Makes the entry of `path` in its folder durable; false when the system fails to.
    virtual bool syncFolderOf(const std::string& path) = 0;
    /// The names in the folder `folder` ("" or ending with a separator) that end with keptCopySuffix, sorted.
    virtual std::vector<std::string> keptCopiesIn(const std::string& folder) = 0;
    /// The system's folder for temporary files, ending with a separator; empty when there is none.
    virtual std::string temporaryFolder() = 0;
};

/// Writes the `size` bytes of `bytes` (open for reading) as the whole of the
/// file `write.path`, as FileStore::writeInPlace tells; sets `keptCopy` for
/// `oldBytesKept` and `keptCopyInTheWay`.
StoreResult writeThroughKeptCopy(InPlaceFiles& files, const InPlaceWrite& write, InPlaceFiles::Handle bytes,
                                 std::uint64_t size, std::string& keptCopy);

/// KeptCopies::recoverKeptCopies over `files`.
std::vector<KeptCopy> recoverKeptCopies(InPlaceFiles& files, const std::string& folder, bool sync);

}  // namespace platform
