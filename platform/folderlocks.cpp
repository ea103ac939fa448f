// The folder locking of the running system, over the lockSystemFolders of
// folderlocks_posix.cpp or folderlocks_win32.cpp.
#include "folderlocks.h"

namespace platform {
namespace {

class SystemFolderLocking final : public FolderLocking {
public:
    std::unique_ptr<FolderLocks> lockFolders(const std::vector<std::string>& files,
                                             const std::function<void(const std::string&)>& waiting) override {
        return lockSystemFolders(files, waiting);
    }
};

}  // namespace

FolderLocking& systemFolderLocking() {
    static SystemFolderLocking locking;
    return locking;
}

}  // namespace platform
