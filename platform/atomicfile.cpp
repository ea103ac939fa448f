#include "atomicfile.h"

#include <cstdio>

#include "paths.h"

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const std::string& target) {
    discard();
    if (system_.probe(target) == platform::PathKind::directory) return false;
    const PathParts parts = splitPath(target, system_);
    if (!system_.createTemporary(parts.drive + parts.directory, temporary_, file_)) {
        temporary_.clear();
        return false;
    }
    open_ = true;
    finished_ = false;
    target_ = target;
    failed_ = false;
    return true;
}

void AtomicFile::write(std::string_view bytes) {
    if (!open_ || failed_ || bytes.empty()) return;
    if (!system_.write(file_, bytes)) failed_ = true;
}

bool AtomicFile::finish() {
    if (finished_) return true;
    if (!open_) return false;
    if (!failed_ && !system_.flush(file_)) failed_ = true;
    // Some errors of a write show only when the file is closed.
    if (!system_.close(file_)) failed_ = true;
    open_ = false;
    if (failed_) {
        discard();
        return false;
    }
    finished_ = true;
    return true;
}

bool AtomicFile::commit() {
    if (!finish()) return false;
    if (system_.rename(temporary_, target_)) {
        temporary_.clear();
        finished_ = false;
        return true;
    }
    discard();
    return false;
}

void AtomicFile::discard() {
    if (open_) system_.close(file_);
    open_ = false;
    finished_ = false;
    if (!temporary_.empty()) system_.remove(temporary_);
    temporary_.clear();
}

StoreResult storeFile(platform::Platform& system, const std::string& path, std::string_view bytes) {
    AtomicFile file(system);
    if (!file.open(path)) return StoreResult::cannotOpen;
    file.write(bytes);
    return file.commit() ? StoreResult::written : StoreResult::cannotWrite;
}

void reportStoreFailure(StoreResult result, const char* kind, const std::string& path) {
    if (result == StoreResult::cannotOpen) std::printf("Can't open %s file %s\nStop\n", kind, path.c_str());
    if (result == StoreResult::cannotWrite) std::printf("Can't write %s file %s\nStop\n", kind, path.c_str());
}
