// Every piece of the platform the program runs on, for the one function
// that hands each part of a run the pieces it uses.
#pragma once

#include "console.h"
#include "filestore.h"
#include "folderlocks.h"
#include "files.h"
#include "interrupthold.h"
#include "keptcopies.h"
#include "pathsyntax.h"
#include "profilestore.h"
#include "programs.h"

namespace platform {

struct System {
    Files& files;
    FileStore& store;
    KeptCopies& keptCopies;
    InterruptHold& interrupts;
    FolderLocking& folders;
    Programs& programs;
    Console& console;
    ProfileStore& profiles;
    PathSyntax syntax;
};

/// The pieces of the system the program runs on.
const System& runningSystem();

}  // namespace platform
