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
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) failed_ = true;
    if (std::fclose(stream_) != 0) failed_ = true;
    stream_ = nullptr;
    if (!failed_ && platform::replaceFile(temporary_, target_)) {
        temporary_.clear();
        return true;
    }
    discard();
    return false;
}

void AtomicFile::discard() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
}
