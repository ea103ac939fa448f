// Writing a file whole or not at all, over the platform's steps.
#pragma once

#include <string>
#include <string_view>

#include "platform.h"

/// The bytes go to a temporary file beside the target, which replaces the
/// target only when every byte has been written, handed to the system and
/// the file closed without error. Until then an existing target keeps its
/// old bytes; a file that is not committed is removed.
class AtomicFile {
public:
    explicit AtomicFile(platform::Platform& system) : system_(system) {}
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    /// Creates the temporary file for `target`. False when the target's
    /// folder cannot take a file, or `target` is a folder.
    bool open(const std::string& target);
    /// Appends `bytes`; a failure is kept and makes commit() fail.
    void write(std::string_view bytes);
    /// Hands every byte to the system and closes the temporary file, leaving
    /// it beside the target for commit(). False, with the temporary file
    /// removed, if any step failed.
    bool finish();
    /// Finishes the file if that has not been done and renames it over the
    /// target. False, with the temporary file removed and the target
    /// untouched, if any step failed.
    bool commit();
    /// Removes the temporary file, if any; the target stays as it was.
    void discard();

private:
    platform::Platform& system_;
    std::string target_;
    std::string temporary_;
    platform::FileHandle file_ = 0;
    bool open_ = false;      ///< the temporary file is open for writing
    bool finished_ = false;  ///< the temporary file is complete and closed
    bool failed_ = false;
};

/// How storing a whole file ended.
enum class StoreResult { written, cannotOpen, cannotWrite };

/// Stores `bytes` as the whole of the file at `path` through an AtomicFile.
StoreResult storeFile(platform::Platform& system, const std::string& path, std::string_view bytes);

/// Prints "Can't open <kind> file <path>" or "Can't write <kind> file <path>"
/// and "Stop" for a store that failed; nothing for one that was written.
void reportStoreFailure(StoreResult result, const char* kind, const std::string& path);
