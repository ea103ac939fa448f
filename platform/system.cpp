#include "system.h"

namespace platform {

const System& runningSystem() {
    static const System system{systemFiles(),         systemFileStore(), systemInterruptHold(),
                               systemFolderLocking(), systemPrograms(),  systemConsole(),
                               systemProfileStore(),  systemPathSyntax()};
    return system;
}

}  // namespace platform
