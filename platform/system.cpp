#include "system.h"

namespace platform {

const System& runningSystem() {
    static const System system{systemFiles(),         systemFileStore(),     systemKeptCopies(),
                               systemInterruptHold(), systemFolderLocking(), systemPrograms(),
                               systemConsole(),       systemProfileStore(),  systemPathSyntax()};
    return system;
}

}  // namespace platform
