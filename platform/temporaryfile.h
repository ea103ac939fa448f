// The names of the program's temporary files, for every file store: each
// says which machine and which process made it, as an editor's swap file
// does, so that a later run can tell the files a killed run left from those
// of a run that goes on, and has a random part, so that no name left by an
// earlier process stands in the way of a new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// How many names makeTemporaryFile tries before it gives up. A random name
/// is taken only by chance, so one try nearly always does.
constexpr int temporaryNameTries = 100;

/// The longest machine part that temporaryHostPart makes.
constexpr std::size_t temporaryHostLength = 32;

/// The machine part of the names from the host name `host`: the bytes A-Z,
/// a-z, 0-9, '.', '_' and '-' as they are and any other as '_', at most
/// temporaryHostLength bytes. A name that had to be changed ends with '_'
/// and eight hexadecimal digits of a hash of the whole, so that two hosts
/// whose names differ keep parts that differ; "unknown" for an empty one.
std::string temporaryHostPart(std::string_view host);

/// Eight hexadecimal digits of a hash of `text` (FNV-1a), to tell texts apart in a few bytes.
std::string shortHash(std::string_view text);

/// "~latmesh-<hostPart>-<processId>-<random as 16 hexadecimal digits>.tmp".
std::string temporaryFileName(std::string_view hostPart, unsigned long processId, std::uint64_t random);

/// The process id in `name` when it is a name of temporaryFileName with the
/// machine part `hostPart`; nothing for any other name, another machine's
/// among them.
std::optional<unsigned long> temporaryFileProcess(std::string_view name, std::string_view hostPart);

/// True when `name` is a temporary file that a process of this machine
/// (`hostPart`) other than this one (`processId`) made and `running(pid)`
/// says no longer runs: a file a run left that ended without removing it.
bool leftByEndedProcess(std::string_view name, std::string_view hostPart, unsigned long processId,
                        const std::function<bool(unsigned long pid)>& running);

/// A random number for a name; no two calls in one process give the same.
std::uint64_t temporaryNameRandom();

/// Random bits of the system, for the seed of temporaryNameRandom: given by
/// each system's file store (filestore_posix.cpp, filestore_win32.cpp);
/// nothing when the system has none to give.
std::optional<std::uint64_t> systemRandomBits();

/// The longest name makeTemporaryFile gives a file: a machine part of
/// temporaryHostLength bytes and the most a store adds to it (".ns" and a
/// namespace of up to 20 digits), a process id of up to 20 digits and the
/// random part. A folder that takes no name this long takes no temporary
/// file, so no file in it can be replaced.
constexpr std::size_t longestTemporaryName =
    sizeof("~latmesh-") - 1 + temporaryHostLength + 3 + 20 + 1 + 20 + 1 + 16 + sizeof(".tmp") - 1;

/// What trying to make the file of one name gave.
enum class NameTry { made, taken, failed };

/// Makes a new file with a name of temporaryFileName in `folder` (a
/// prefix: empty or ending with a separator). `make(path)` makes the file of
/// that path, or tells that the name is taken or that no file can be made
/// there. A taken name moves on to another random one, up to
/// temporaryNameTries names. The path of the file made; nothing when none was.
std::optional<std::string> makeTemporaryFile(const std::string& folder, std::string_view hostPart,
                                             unsigned long processId,
                                             const std::function<NameTry(const std::string& path)>& make);

}  // namespace platform
