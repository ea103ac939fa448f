// How storing a whole file ended: the result of AtomicFile and of the profile store.
#pragma once

#include "systemerror.h"

namespace platform {

enum class StoreResult {
    written,
    cannotOpen,        ///< no file could be made or opened there
    cannotWrite,       ///< the bytes could not all be written, synced or put in place
    readOnly,          ///< refused: the file is read-only
    danglingLink,      ///< refused: a symbolic link that points to no file
    blockDevice,       ///< refused: a block device
    socket,            ///< refused: a socket
    nameTooLong,       ///< refused: the name is longer than its folder takes
    immutable,         ///< refused: the file is immutable
    appendOnly,        ///< refused: the file is append-only
    stickyFolder,      ///< refused: another user's file in a sticky folder
    nameCharacter,     ///< refused: the path holds a character the system takes in no name
    nameEnd,           ///< refused: the system would drop the end of a name, making another file
    changed,           ///< refused: the target is no longer what it was when the run looked at it
    nameTaken,         ///< not made: another file took the name of a new file while it was written
    oldBytesKept,      ///< a write in place failed and its old bytes could not be put back: they are in its kept copy
    keptCopyInTheWay,  ///< not written in place: the name of its kept copy holds another file
};

/// The step of a store that failed.
enum class StoreStep : unsigned char {
    none,        ///< nothing failed, or the target was refused as it was found
    open,        ///< making the temporary file, or opening the stream
    write,       ///< writing the bytes
    sync,        ///< syncing the bytes to the disk
    close,       ///< closing the file
    rename,      ///< renaming the new file over the old one
    name,        ///< giving a new file its name
    inPlace,     ///< writing the bytes over a file in place
    syncFolder,  ///< syncing the entry of the file in its folder
};

/// How storing a file ended, and why it failed: the step and the system's
/// reason, where a call of the system failed.
struct StoreOutcome {
    StoreResult result = StoreResult::written;
    StoreStep step = StoreStep::none;
    SystemError error;  ///< the system's reason; none for a refusal of what a look found

    constexpr StoreOutcome() = default;
    /// `result`, found without a failed call of the system.
    constexpr StoreOutcome(StoreResult result) : result(result) {}  // NOLINT: a result is an outcome
    /// `result` at `step`, for the system's reason `error`.
    constexpr StoreOutcome(StoreResult result, StoreStep step, SystemError error)
        : result(result), step(step), error(error) {}

    /// True when the file was stored.
    constexpr bool written() const { return result == StoreResult::written; }
    constexpr bool operator==(StoreResult other) const { return result == other; }
};

}  // namespace platform
