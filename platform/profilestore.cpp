#include "profilestore.h"

#include "atomicfile.h"
#include "profile.h"

namespace platform {

std::string TextProfileStore::readProfileString(const std::string& path, const std::string& section,
                                                const std::string& key, const std::string& fallback) {
    std::string text;
    if (!files_.readFile(path, text)) return fallback;
    return profile::findValue(text, section, key).value_or(fallback);
}

// One read of the file serves every key.
std::vector<std::string> TextProfileStore::readProfileStrings(const std::string& path, const std::string& section,
                                                              const std::vector<std::string>& keys) {
    std::string text;
    const bool read = files_.readFile(path, text);
    std::vector<std::string> values;
    values.reserve(keys.size());
    for (const std::string& key : keys)
        values.push_back(read ? profile::findValue(text, section, key).value_or("") : std::string());
    return values;
}

// A file that is not there yet is made; one that is there but cannot be
// read is not replaced by a file that would lose its other lines.
StoreResult TextProfileStore::writeProfileString(const std::string& path, const std::string& section,
                                                 const std::string& key, const std::string& value) {
    std::string text;
    if (!files_.readFile(path, text)) {
        if (files_.inspectTarget(path).kind != PathKind::missing) return StoreResult::cannotOpen;
        text.clear();
    }
    const std::optional<std::string> updated = profile::withValue(text, section, key, value);
    // A UTF-16 file cannot hold a value that is no UTF-8 text.
    if (!updated) return StoreResult::cannotWrite;
    return storeFile(files_, store_, syntax_, path, *updated);
}

}  // namespace platform
