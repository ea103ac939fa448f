// The profile store on POSIX: our own reader and writer of the profile text.
#include "profilestore.h"

namespace platform {

ProfileStore& systemProfileStore() {
    static TextProfileStore profiles(systemFiles(), systemFileStore(), systemPathSyntax());
    return profiles;
}

}  // namespace platform
