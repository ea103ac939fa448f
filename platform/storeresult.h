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
    nameTaken,     ///< not made: another file took the name of a new file while it was written
};

}  // namespace platform
