/*
 * Builds and reads back the names of temporary files, and searches for a name that is still free.
 * A host name is first reduced to a plain part, which goes into the name with the process id and a
 * random number. The parser takes the same layout apart from both ends, and the test for leftover
 * files rests on it. Creating the file and asking whether a process runs are left to callbacks.
 * The seed and the counter behind the random numbers are shared by the whole process.
 */
#include "temporaryfile.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace platform {
namespace {

// longestTemporaryName in the header spells out this prefix, the suffix and the 16 digits again,
// so they must change together.
constexpr std::string_view namePrefix = "~latmesh-";
constexpr std::string_view nameSuffix = ".tmp";
constexpr std::size_t randomDigits = 16;

bool keptInHostPart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

/// FNV-1a, 32 bits.
std::uint32_t hashOf(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        // Without the cast, a byte such as 0xc3 would be sign-extended where char is signed, and
        // the hash would differ between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::string hexadecimal(std::uint64_t value, std::size_t digits) {
    std::string text(digits, '0');
    // Fills from the right, four bits a digit, so small values keep their leading zeros: 1 in 16
    // digits is 0000000000000001.
    for (std::size_t i = digits; i-- > 0; value >>= 4) text[i] = "0123456789abcdef"[value & 15];
    return text;
}

/// The finaliser of splitmix64: a bijection of 64-bit numbers that mixes every bit.
std::uint64_t mixed(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::uint64_t randomSeed() {
    // Without random bits, the clock and an address still differ from run to run.
    std::uint64_t seed = systemRandomBits().value_or(0);
    static const int here = 0;
    seed ^= static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    seed ^= mixed(reinterpret_cast<std::uintptr_t>(&here));
    return seed;
}

}  // namespace

std::string temporaryHostPart(std::string_view host) {
    if (host.empty()) return "unknown";
    std::string part;
    bool changed = host.size() > temporaryHostLength;
    for (const char c : host) {
        part += keptInHostPart(c) ? c : '_';
        changed = changed || !keptInHostPart(c);
    }
    if (!changed) return part;
    // Nine bytes are kept free for '_' and eight digits: a host of 36 letters is cut to 23, giving
    // 32 in all.
    part.resize(std::min(part.size(), temporaryHostLength - 9));
    return part + "_" + shortHash(host);
}

std::string shortHash(std::string_view text) { return hexadecimal(hashOf(text), 8); }

std::string temporaryFileName(std::string_view hostPart, unsigned long processId, std::uint64_t random) {
    std::string name(namePrefix);
    name += hostPart;
    name += '-';
    name += std::to_string(processId);
    name += '-';
    name += hexadecimal(random, randomDigits);
    name += nameSuffix;
    return name;
}

std::optional<unsigned long> temporaryFileProcess(std::string_view name, std::string_view hostPart) {
    const std::size_t fixed = namePrefix.size() + hostPart.size() + 1;
    // The length comes first, as the later indexing relies on it. For "vm", fixed is 12 and the
    // least length 34, which leaves room for one digit and a '-' before the random part.
    if (name.size() < fixed + 2 + randomDigits + nameSuffix.size() || name.substr(0, namePrefix.size()) != namePrefix ||
        name.substr(namePrefix.size(), hostPart.size()) != hostPart || name[fixed - 1] != '-' ||
        name.substr(name.size() - nameSuffix.size()) != nameSuffix)
        return std::nullopt;
    // What is left is "<process id>-<random digits>".
    std::string_view rest = name.substr(fixed, name.size() - fixed - nameSuffix.size());
    const std::string_view random = rest.substr(rest.size() - randomDigits);
    for (const char c : random)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    rest.remove_suffix(randomDigits);
    if (rest.back() != '-') return std::nullopt;
    rest.remove_suffix(1);
    // A process id has at most ten digits (4294967295), and no leading zero.
    if (rest.empty() || rest.size() > 10 || rest[0] == '0') return std::nullopt;
    std::uint64_t id = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Ten digits cannot overflow 64 bits, but 4294967296 still gets this far.
    if (id > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<unsigned long>(id);
}

bool leftByEndedProcess(std::string_view name, std::string_view hostPart, unsigned long processId,
                        const std::function<bool(unsigned long pid)>& running) {
    const std::optional<unsigned long> maker = temporaryFileProcess(name, hostPart);
    // running is asked only about a parsed id that is not this process's own.
    return maker && *maker != processId && !running(*maker);
}

std::uint64_t temporaryNameRandom() {
    // Distinct counts give distinct numbers: the step is odd and the mixing a bijection.
    static const std::uint64_t seed = randomSeed();
    // Each caller, on any thread, takes a different count; relaxed order is enough because no
    // other data depends on it.
    static std::atomic<std::uint64_t> count{0};
    return mixed(seed + count.fetch_add(1, std::memory_order_relaxed) * 0x9e3779b97f4a7c15ull);
}

std::optional<std::string> makeTemporaryFile(const std::string& folder, std::string_view hostPart,
                                             unsigned long processId,
                                             const std::function<NameTry(const std::string& path)>& make) {
    for (int attempt = 0; attempt < temporaryNameTries; ++attempt) {
        std::string candidate = folder + temporaryFileName(hostPart, processId, temporaryNameRandom());
        // Nothing here checks whether the path exists, so make itself must detect a taken name as
        // it creates the file.
        switch (make(candidate)) {
            case NameTry::made: return candidate;
            case NameTry::taken: break;
            case NameTry::failed: return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace platform
