/*
 * Carries a store through open, writes and commit, with discard as the one cleanup path for a
 * failed commit, a reopened object and the destructor. A null stream_ means nothing is open; a
 * non-empty temporary_ names a file still to be removed.
 */
#include "atomicfile.h"

#include "paths.h"
#include "platform.h"

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const std::string& target) {
    discard();
    if (platform::isDirectory(target)) return false;
    const PathParts parts = splitPath(target);
    stream_ = platform::createTemporaryFile(parts.drive + parts.directory, temporary_);
    if (stream_ == nullptr) return false;
    target_ = target;
    failed_ = false;
    return true;
}

bool AtomicFile::commit() {
    if (stream_ == nullptr) return false;
    // Buffered bytes may fail only here or in fclose, as on a full disk, so both results count
    // before the target is replaced.
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) failed_ = true;
    if (std::fclose(stream_) != 0) failed_ = true;
    stream_ = nullptr;
    if (!failed_ && platform::replaceFile(temporary_, target_)) {
        // With the name cleared, the destructor has nothing to remove.
        temporary_.clear();
        return true;
    }
    discard();
    return false;
}

StoreResult storeFile(const std::string& path, std::string_view bytes) {
    AtomicFile file;
    if (!file.open(path)) return StoreResult::cannotOpen;
    // One write of the whole text: through a stream buffer smaller than the
    // file, the bytes would be copied and written piece by piece.
    std::setvbuf(file.stream(), nullptr, _IONBF, 0);
    // A short count makes commit fail; empty bytes give 0 == 0 and store an empty file.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) file.markFailed();
    return file.commit() ? StoreResult::written : StoreResult::cannotWrite;
}

void reportStoreFailure(StoreResult result, const char* kind, const std::string& path) {
    if (result == StoreResult::cannotOpen) std::printf("Can't open %s file %s\nStop\n", kind, path.c_str());
    if (result == StoreResult::cannotWrite) std::printf("Can't write %s file %s\nStop\n", kind, path.c_str());
}

void AtomicFile::discard() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
}
