#include "temporaryfile.h"

namespace platform {

std::optional<std::string> makeTemporaryFile(const std::string& folder, unsigned long processId,
                                             std::atomic<unsigned long>& count,
                                             const std::function<NameTry(const std::string& path)>& make) {
    const std::string start = folder + "~latmesh-" + std::to_string(processId) + "-";
    for (int attempt = 0; attempt < temporaryNameTries; ++attempt) {
        std::string candidate = start + std::to_string(count++) + ".tmp";
        switch (make(candidate)) {
            case NameTry::made: return candidate;
            case NameTry::taken: break;
            case NameTry::failed: return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace platform
