// How storing a whole file ended: the result of AtomicFile and of the profile store.
#pragma once

namespace platform {

enum class StoreResult {
    written,
    cannotOpen,    ///< no file could be made or opened there
    cannotWrite,   ///< the bytes could not all be written, synced or put in place
    readOnly,      ///< refused: the file is read-only
    danglingLink,  ///< refused: a symbolic link that points to no file
    blockDevice,   ///< refused: a block device
    socket,        ///< refused: a socket
    nameTooLong,   ///< refused: the name is longer than its folder takes
    immutable,     ///< refused: the file is immutable
    appendOnly,    ///< refused: the file is append-only
    stickyFolder,  ///< refused: another user's file in a sticky folder
    nameCharacter, ///< refused: the path holds a character the system takes in no name
    nameEnd,       ///< refused: the system would drop the end of a name, making another file
    changed,       ///< refused: the target is no longer what it was when the run looked at it
    nameTaken,     ///< not made: another file took the name of a new file while it was written
    oldBytesKept,  ///< a write in place failed and its old bytes could not be put back: they are in its kept copy
    keptCopyInTheWay,  ///< not written in place: the name of its kept copy holds another file
};

}  // namespace platform
