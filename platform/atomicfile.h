// Writing a file whole or not at all, over the steps of the file store.
#pragma once

#include <string>
#include <string_view>

#include "filestore.h"
#include "files.h"
#include "pathsyntax.h"
#include "storeresult.h"

namespace platform {

/// How a target is written, as one inspection found it. The checks before a
/// run note it for each file; a file found in another shape when it is
/// written has been changed in between and is refused, not written blindly.
enum class TargetShape : unsigned char {
    unknown,     ///< not looked at: anything found is taken
    missing,     ///< no file yet: made through a temporary file
    file,        ///< a regular file with one name: replaced through a temporary file
    linkedFile,  ///< a symbolic link to such a file, which is replaced
    hardLinked,  ///< a regular file with more than one name, or mounted over its name (a link to one too):
                 ///< written in place
    stream,      ///< a FIFO or a character device: written into
    held,        ///< a descriptor the run holds: written into where it stands
    refused,     ///< anything else
};

/// The shape of a target that an inspection found as `found`.
TargetShape shapeOf(const WriteTarget& found);

/// Why a write to a target that an inspection found as `found` is refused;
/// written when nothing found stops it. What an inspection left out (see
/// WriteTarget) is found only when the write is tried.
StoreOutcome refusalOf(const platform::WriteTarget& found);

/// The bytes go to a temporary file beside the target, which replaces the
/// target only when every byte has been written, synced to the disk and the
/// file closed without error. Until then an existing target keeps its old
/// bytes; a file that is not committed is removed. A target that does not
/// exist yet is made from a file without a name where the system allows, so
/// that nothing is left of it however the program ends, and is given its
/// name only if no other file took it meanwhile. A symbolic link stays: the
/// file it finally points at is the one replaced. A FIFO or a character
/// device (a terminal, /dev/null) is not replaced but written straight into,
/// each write as it comes, so a stream takes a file of any size. A file with
/// more than one hard link, and a writable file in a folder that takes no new
/// file, are written in place at commit(), from a temporary file that holds
/// the bytes until then, through one opening proven to be the file that
/// open() inspected, with the old bytes kept until the new ones are whole (see
/// FileStore::writeInPlace). A descriptor that the run holds (/dev/stdout) is
/// written into where it stands, whatever file it stands for.
/// A read-only file, a dangling link, a block device and a socket are
/// refused, and so is a target that is found changed at commit(): a rename
/// would replace whatever the name holds then.
/// Many files may be pending at once; each is independent.
class AtomicFile {
public:
    /// A file that `files` inspects and `store` writes; `syntax` splits its path.
    AtomicFile(Files& files, FileStore& store, const PathSyntax& syntax)
        : files_(files), store_(store), syntax_(syntax) {}
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    /// Prepares the write of `target`: creates its temporary file, or checks
    /// that it can be written in place. False, with failure() telling why,
    /// when it cannot be written or is refused, or (StoreResult::changed)
    /// when it is not in the shape `expected` that an earlier look found.
    bool open(const std::string& target, TargetShape expected = TargetShape::unknown);
    /// Appends `bytes`; a failure is kept and makes commit() fail.
    void write(std::string_view bytes);
    /// Syncs the bytes to the disk unless `sync` is false, and closes the
    /// temporary file, leaving it beside the target for commit(). A caller
    /// that passes false syncs the files together with FileStore::syncFiles
    /// over their pendingPath() before committing them.
    /// False, with the temporary file removed, if any step failed.
    bool finish(bool sync = true);
    /// Finishes the file if that has not been done (syncing it) and renames
    /// it over the target, then syncs the target's folder unless
    /// `syncFolder` is false (a caller that commits many files then syncs
    /// their entries together with FileStore::syncFolderEntries over their finalPath()). A file
    /// written in place is written now, its folder synced alike. False, with the temporary file
    /// removed and the target untouched, if any step before the rename failed
    /// or the target is found changed just before it. A folder that cannot
    /// be synced leaves the commit true: see folderSync().
    bool commit(bool syncFolder = true);
    /// Removes the temporary file, if any; the target stays as it was.
    void discard();
    /// Makes nothing this file writes wait for the disk, a write in place
    /// included: for a run that syncs nothing, or syncs its files together.
    void skipSyncs() { syncs_ = false; }

    /// Why the last open(), finish() or commit() failed, with the step and
    /// the system's reason; written when none did.
    StoreOutcome failure() const { return failure_; }
    /// How the sync of the folder at the last commit() ended: failed when the
    /// file is in place, whole, but its new entry may not survive a crash of
    /// the system (a folder that may be written but not read, a file system
    /// that cannot sync folders, where no other way worked).
    platform::SystemResult folderSync() const { return folderSync_; }
    /// What FileStore::syncFiles is given for the bytes that wait for
    /// commit(): the temporary file, or the target itself for an unnamed one;
    /// empty when nothing waits to be renamed (the file is written in place
    /// or as a stream, or nothing is pending).
    const std::string& pendingPath() const;
    /// The file that commit() replaces or writes: a link's final target.
    const std::string& finalPath() const { return final_; }
    /// The copy that holds the old bytes of a file written in place, when
    /// failure() is StoreResult::oldBytesKept or keptCopyInTheWay.
    const std::string& keptCopy() const { return keptCopy_; }

private:
    bool fail(StoreOutcome why);
    /// Notes the first failure of a step of writing (`step`, with the store's `result`).
    void failWith(platform::StoreStep step, platform::SystemResult result);
    /// The target at commit(), looked at again just before it is given its
    /// bytes; written when it is still what open() found.
    StoreOutcome stillAsOpened();

    Files& files_;
    FileStore& store_;
    PathSyntax syntax_;
    std::string final_;
    std::string temporary_;  ///< the temporary file's name; empty for an unnamed one
    std::string identity_;   ///< the identity of a file written in place, as open() found it
    std::string keptCopy_;   ///< see keptCopy()
    bool syncs_ = true;      ///< a write in place waits for the disk
    FileHandle file_ = 0;
    /// How the target gets its bytes.
    enum class Way {
        replaced,  ///< through the temporary file, renamed over it at commit
        created,   ///< through the temporary file, given the target's name at commit: it did not exist
        stream,    ///< file_ is the target itself, a FIFO or a device, written as the bytes come
        inPlace,   ///< from the temporary file, copied over it at commit
    } way_ = Way::replaced;
    bool open_ = false;      ///< file_ (the temporary file, or the stream) is open
    bool finished_ = false;  ///< file_ is complete, and closed unless it has no name
    bool failed_ = false;
    StoreOutcome failure_;
    platform::SystemResult folderSync_;  ///< how the last commit's sync of the folder ended

    /// True when the temporary file has no name: file_ holds it until commit.
    bool unnamed() const { return temporary_.empty() && way_ != Way::stream; }
};

/// Stores `bytes` as the whole of the file at `path` through an AtomicFile.
/// Written, at StoreStep::syncFolder with the reason, when the file is
/// stored but its folder could not be synced.
StoreOutcome storeFile(platform::Files& files, platform::FileStore& store, const platform::PathSyntax& syntax,
                       const std::string& path, std::string_view bytes);

}  // namespace platform
