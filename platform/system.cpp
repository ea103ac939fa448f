#include "system.h"

namespace platform {

const System& runningSystem() {
    static const System system{systemFiles(),    systemFileStore(), systemInterruptHold(), systemPrograms(),
                               systemConsole(),  systemProfileStore(), systemPathSyntax()};
    return system;
}

}  // namespace platform
