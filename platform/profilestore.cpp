#include "profilestore.h"

#include "atomicfile.h"
#include "paths.h"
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

namespace {

/// Removes the temporary file it names, if any, when it goes.
struct RemovedAtEnd {
    FileStore& store;
    std::string path;
    ~RemovedAtEnd() {
        if (!path.empty()) store.remove(path);
    }
};

/// Writes `bytes` into the open temporary file `handle` and closes it:
/// the failure of the write, else of the close.
SystemResult writeAndClose(FileStore& store, FileHandle handle, const std::string& bytes) {
    const SystemResult written = store.write(handle, bytes);
    const SystemResult closed = store.close(handle);
    return written ? closed : written;
}

/// Why the profile function left a copy of `folder`'s settings file cut
/// short while saying it succeeded: the system's reason for a failed write
/// of `bytes`, the file as it should have come out, into a new temporary file
/// there (on a full disk, that the disk is full); none when that write works.
SystemError whyCutShort(FileStore& store, const std::string& folder, const std::string& bytes) {
    RemovedAtEnd probe{store, {}};
    FileHandle handle = 0;
    if (const SystemResult made = store.createTemporary(folder, TemporaryUse::replacement, probe.path, handle); !made)
        return made.error();
    return writeAndClose(store, handle, bytes).error();
}

}  // namespace

// The file's old bytes are read as TextProfileStore reads them: what is no
// regular file holds none, a regular file that cannot be read is not
// replaced by a copy that would lose its lines.
StoreOutcome writeThroughCopy(Files& files, FileStore& store, const PathSyntax& syntax, const std::string& path,
                              const std::string& section, const std::string& key, const std::string& value,
                              const std::function<SystemResult(const std::string& copy)>& writeCopy) {
    const WriteTarget target = files.inspectTarget(path);
    if (target.readOnly) return StoreResult::readOnly;
    std::string old;
    if (!files.readRegularFile(path, old)) {
        if (target.kind == PathKind::regular || target.kind == PathKind::directory) return StoreResult::cannotOpen;
        old.clear();
    }
    const PathParts parts = splitPath(target.file, syntax);
    RemovedAtEnd copy{store, {}};
    FileHandle handle = 0;
    if (!store.createTemporary(parts.drive + parts.directory, TemporaryUse::replacement, copy.path, handle) &&
        !store.createTemporary(parts.drive + parts.directory, TemporaryUse::buffer, copy.path, handle))
        return StoreResult::cannotOpen;
    // The profile function needs the copy's name: an unnamed buffer has none.
    if (copy.path.empty()) {
        store.close(handle);
        return StoreResult::cannotOpen;
    }
    if (const SystemResult copied = writeAndClose(store, handle, old); !copied)
        return {StoreResult::cannotWrite, StoreStep::write, copied.error()};
    if (const SystemResult written = writeCopy(copy.path); !written)
        return {StoreResult::cannotWrite, StoreStep::write, written.error()};
    std::string rewritten;
    if (!files.readRegularFile(copy.path, rewritten)) return StoreResult::cannotWrite;
    if (!profile::rewrittenWhole(old, rewritten, section, key, value)) {
        const std::optional<std::string> expected = profile::withValue(old, section, key, value);
        return {StoreResult::cannotWrite, StoreStep::write,
                expected ? whyCutShort(store, parts.drive + parts.directory, *expected) : SystemError{}};
    }
    return storeFile(files, store, syntax, path, rewritten);
}

}  // namespace platform
