// The settings (profile, INI) files, read and written by key. On POSIX, and
// in the tests, TextProfileStore reads and writes their text with the rules
// of profile.h over the file pieces, storing through AtomicFile; the Windows
// build hands them to GetPrivateProfileStringA and WritePrivateProfileStringA
// (profilestore_win32.cpp), which read the same files the same way.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "filestore.h"
#include "files.h"
#include "pathsyntax.h"
#include "storeresult.h"

namespace platform {

class ProfileStore {
public:
    virtual ~ProfileStore() = default;

    /// The value of `key` in `section` of the profile file at `path`, whole
    /// and uncut, as GetPrivateProfileStringA reads it; `fallback` when the
    /// file, the section or the key (or the key's value) is missing. A file
    /// that is no regular file (a FIFO, a device, a folder) reads as a missing
    /// one, at once: it is not waited on, nor read without end.
    virtual std::string readProfileString(const std::string& path, const std::string& section, const std::string& key,
                                          const std::string& fallback) = 0;
    /// The values of `keys` in `section` of the profile file at `path`, in the
    /// order of `keys`, each as readProfileString gives it with an empty fallback.
    virtual std::vector<std::string> readProfileStrings(const std::string& path, const std::string& section,
                                                        const std::vector<std::string>& keys) = 0;
    /// Writes `value` under `key` in `section` of the profile file at `path`,
    /// creating the file or the section when missing, as
    /// WritePrivateProfileStringA does; how the file's store ended.
    virtual StoreOutcome writeProfileString(const std::string& path, const std::string& section, const std::string& key,
                                            const std::string& value) = 0;
};

/// Profile files as text over `files` and `store`: read once per call, and
/// written whole through an AtomicFile, so that a failure at any step leaves
/// the old file as it was; every byte the change does not touch is kept.
class TextProfileStore final : public ProfileStore {
public:
    TextProfileStore(Files& files, FileStore& store, const PathSyntax& syntax)
        : files_(files), store_(store), syntax_(syntax) {}

    std::string readProfileString(const std::string& path, const std::string& section, const std::string& key,
                                  const std::string& fallback) override;
    std::vector<std::string> readProfileStrings(const std::string& path, const std::string& section,
                                                const std::vector<std::string>& keys) override;
    StoreOutcome writeProfileString(const std::string& path, const std::string& section, const std::string& key,
                                    const std::string& value) override;

private:
    Files& files_;
    FileStore& store_;
    PathSyntax syntax_;
};

/// Writes `value` under `key` in `section` of the profile file at `path`
/// through a copy: the file's bytes go to a temporary file beside it (or in
/// the system's temporary folder when its folder takes none), `writeCopy`
/// (the system's profile function) writes the key into that copy by its
/// path, and the copy's bytes replace the file through an AtomicFile only
/// when `writeCopy` succeeded and the copy is whole (profile::rewrittenWhole):
/// a profile function that rewrites a file in place and cuts it short on a
/// full disk leaves the file as it was. A failed `writeCopy` gives its
/// reason. The copy is removed whatever happens.
StoreOutcome writeThroughCopy(Files& files, FileStore& store, const PathSyntax& syntax, const std::string& path,
                              const std::string& section, const std::string& key, const std::string& value,
                              const std::function<SystemResult(const std::string& copy)>& writeCopy);

/// The profile store of the system the program runs on.
ProfileStore& systemProfileStore();

}  // namespace platform
