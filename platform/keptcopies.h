// The copies of old bytes that a write in place keeps beside its file until
// the new bytes are whole (FileStore::writeInPlace), as a run that was cut off
// left them: put back before a run writes into their folder. The system's file
// stores are this piece too; the fake one keeps them in memory (test-only library).
#pragma once

#include <string>
#include <vector>

#include "filestore.h"

namespace platform {

class KeptCopies {
public:
    virtual ~KeptCopies() = default;

    /// Puts back, into each file of the folder `folder` ("" is the current
    /// directory, otherwise it ends with a separator) whose kept copy a run
    /// that was cut off left beside it, the old bytes that copy holds, and
    /// removes the copy; a copy that is not whole, or whose file is no longer
    /// the file it was taken of, is left as it is. Synced unless `sync` is
    /// false. What was found, in the order of the copies' names.
    virtual std::vector<KeptCopy> recoverKeptCopies(const std::string& folder, bool sync) = 0;
};

/// The kept copies of the system the program runs on: its file store's.
KeptCopies& systemKeptCopies();

}  // namespace platform
