// Writing a file whole or not at all.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

/// The bytes go to a temporary file beside the target, which replaces the
/// target only when every byte has been written and the file has been closed
/// without error. Until then an existing target keeps its old bytes; a file
/// that is not committed is removed.
class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    /// Creates the temporary file for `target`. False when the target's
    /// folder cannot take a file, or `target` is a folder.
    bool open(const std::string& target);
    /// The open stream (binary mode), valid between open() and commit().
    std::FILE* stream() const { return stream_; }
    /// Records that a write to the stream failed.
    void markFailed() { failed_ = true; }
    /// Flushes, closes and renames the file over the target. False, with the
    /// temporary file removed and the target untouched, if any step failed.
    bool commit();

private:
    void discard();

    std::string target_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
    bool failed_ = false;
};

/// How storing a whole file ended.
enum class StoreResult { written, cannotOpen, cannotWrite };

/// Stores `bytes` as the whole of the file at `path` through an AtomicFile,
/// with one unbuffered write.
StoreResult storeFile(const std::string& path, std::string_view bytes);

/// Prints "Can't open <kind> file <path>" or "Can't write <kind> file <path>"
/// and "Stop" for a store that failed; nothing for one that was written.
void reportStoreFailure(StoreResult result, const char* kind, const std::string& path);
