// The locks that keep two runs from writing into one folder at once, for the
// file stores of the running system (FileStore::lockFolders).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

/// The locks that FileStore::lockFolders() took, held until this goes.
class FolderLocks {
public:
    virtual ~FolderLocks() = default;
};

/// The name of the file that stands for a folder's lock where the folder
/// itself cannot be locked (a folder one may write but not read).
constexpr const char* folderLockName = "~latmesh.lock";

/// FileStore::lockFolders for the system the program runs on.
std::unique_ptr<FolderLocks> lockSystemFolders(const std::vector<std::string>& files,
                                               const std::function<void(const std::string&)>& waiting);

}  // namespace platform
