/*
 * Binds the platform's pieces into one System on the first call; later calls return the same
 * object.
 */
#include "system.h"

namespace platform {

const System& runningSystem() {
    static const System system{systemFiles(),   systemFileStore(),    systemPrograms(),
                               systemConsole(), systemProfileStore(), systemPathSyntax()};
    return system;
}

}  // namespace platform
