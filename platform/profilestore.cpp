#include "profilestore.h"

#include "atomicfile.h"
#include "profile.h"

namespace platform {

// A profile file that is no regular file reads as a missing one: a FIFO is
// not waited on, and a device such as /dev/zero is not read without end.
std::string TextProfileStore::readProfileString(const std::string& path, const std::string& section,
                                                const std::string& key, const std::string& fallback) {
    std::string text;
    if (!files_.readRegularFile(path, text)) return fallback;
    return profile::findValue(text, section, key).value_or(fallback);
}

// One read of the file serves every key.
std::vector<std::string> TextProfileStore::readProfileStrings(const std::string& path, const std::string& section,
                                                              const std::vector<std::string>& keys) {
    std::string text;
    const bool read = files_.readRegularFile(path, text);
    std::vector<std::string> values;
    values.reserve(keys.size());
    for (const std::string& key : keys)
        values.push_back(read ? profile::findValue(text, section, key).value_or("") : std::string());
    return values;
}

// A file that is not there yet is made; a regular file that is there but
// cannot be read (or a folder) is not replaced by a file that would lose its
// other lines. What is no regular file holds no lines: it is given the new
// text as a missing file would be, and the store writes a FIFO or a device
// as a stream and refuses the rest with its reason.
StoreOutcome TextProfileStore::writeProfileString(const std::string& path, const std::string& section,
                                                 const std::string& key, const std::string& value) {
    std::string text;
    if (!files_.readRegularFile(path, text)) {
        const PathKind kind = files_.inspectTarget(path).kind;
        if (kind == PathKind::regular || kind == PathKind::directory) return StoreResult::cannotOpen;
        text.clear();
    }
    const std::optional<std::string> updated = profile::withValue(text, section, key, value);
    // A UTF-16 file cannot hold a value that is no UTF-8 text.
    if (!updated) return StoreResult::cannotWrite;
    return storeFile(files_, store_, syntax_, path, *updated);
}

}  // namespace platform
