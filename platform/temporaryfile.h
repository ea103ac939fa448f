// The names of the program's temporary files, and the one loop that finds a
// free one, for every file store.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace platform {

/// How many names makeTemporaryFile tries before it gives up. A name is
/// taken only by a file that an earlier process of the same id left.
constexpr int temporaryNameTries = 1000;

/// The longest name makeTemporaryFile gives a file, whatever the process id
/// and the count (each at most 20 digits): a folder that takes no name this
/// long takes no temporary file, so no file in it can be replaced.
constexpr std::size_t longestTemporaryName = sizeof("~latmesh-") - 1 + 20 + 1 + 20 + sizeof(".tmp") - 1;

/// What trying to make the file of one name gave.
enum class NameTry { made, taken, failed };

/// Makes a new file named "~latmesh-<processId>-<n>.tmp" in `folder` (a
/// prefix: empty or ending with a separator), so that the name says which
/// run it belongs to; n is taken from `count`, which counts every name
/// tried. `make(path)` makes the file of that path, or tells that the name
/// is taken or that no file can be made there. A taken name moves on to the
/// next count, up to temporaryNameTries names. The path of the file made;
/// nothing when none was.
std::optional<std::string> makeTemporaryFile(const std::string& folder, unsigned long processId,
                                             std::atomic<unsigned long>& count,
                                             const std::function<NameTry(const std::string& path)>& make);

}  // namespace platform
