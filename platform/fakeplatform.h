// Every piece of the platform faked, for the tests that run latmesh whole:
// files in memory, programs recorded, a console that is told, and the
// program's own profile store over the fake files.
#pragma once

#include "fakeconsole.h"
#include "fakefiles.h"
#include "fakeprograms.h"
#include "pathsyntax.h"
#include "profilestore.h"
#include "system.h"

namespace platform {

struct FakePlatform {
    FakeFileSystem disk;  ///< the files, the file store and its kept copies, the interrupt hold and the folder locks
    FakePrograms programs;
    FakeConsole console;
    PathSyntax syntax;  ///< POSIX paths
    TextProfileStore profiles{disk, disk, syntax};

    /// The pieces as the program takes them.
    System system() { return {disk, disk, disk, disk, disk, programs, console, profiles, syntax}; }
};

}  // namespace platform
