#include "inplacewrite.h"

#include "temporaryfile.h"

namespace platform {
namespace {

/// Where the name part of `path` starts: after its last '/' or '\'.
std::size_t nameStart(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

/// The folder of `path` as a prefix: empty, or ending with its separator.
std::string folderPrefix(const std::string& path) { return path.substr(0, nameStart(path)); }

/// The longest header: the name, two numbers and an identity, which for a
/// file that exists is two numbers too.
constexpr std::size_t longestHeader = 512;

/// A kept copy of old bytes, as one was made or found.
struct Copy {
    std::string path;
    KeptCopyHeader header;
};

/// Reads the header of the kept copy `path`: true when the copy is whole
/// (the header and every old byte it announces, nothing more) and, when
/// `identity` is not empty, was taken of that file.
bool wholeCopy(InPlaceFiles& files, const std::string& path, const std::string& identity, KeptCopyHeader& header) {
    InPlaceFiles::Handle file = 0;
    std::uint64_t size = 0;
    if (!files.openForReading(path, file, size)) return false;
    std::string start;
    const bool read = files.readAt(file, 0, longestHeader, start);
    files.close(file);
    return read && readKeptCopyHeader(start, header) && size == header.length + header.oldSize &&
           (identity.empty() || header.identity == identity);
}

/// What keeping the old bytes came to.
enum class Kept { kept, inTheWay, failed };

/// Keeps the `oldSize` old bytes of `target` (the file `write.path`) in a
/// copy: beside the file, else in the system's folder for temporary files.
/// A whole copy of this file that is there already, left by a write that
/// was cut off, is kept as it is: the file may hold a mix since then.
Kept keepOldBytes(InPlaceFiles& files, const InPlaceWrite& write, InPlaceFiles::Handle target, std::uint64_t oldSize,
                  Copy& copy) {
    const std::string elsewhere = files.temporaryFolder();
    for (const bool beside : {true, false}) {
        if (!beside && elsewhere.empty()) break;
        copy.path = keptCopyPath(write.path, write.identity, beside ? std::string() : elsewhere);
        if (files.exists(copy.path))
            return wholeCopy(files, copy.path, write.identity, copy.header) ? Kept::kept : Kept::inTheWay;
        std::string temporary;
        InPlaceFiles::Handle file = 0;
        // A folder that takes no new file (or has no room for one) sends the copy elsewhere.
        if (!files.makeTemporary(folderPrefix(copy.path), temporary, file)) continue;
        const std::string header = keptCopyHeader(oldSize, write.identity);
        bool made = files.writeAt(file, 0, header) && files.copy(target, 0, file, header.size(), oldSize) &&
                    (!write.sync || files.sync(file));
        made = files.close(file) && made;
        // Only a whole copy that is on the disk has the copy's name, so that
        // whatever has it after a crash holds every old byte.
        const Naming named = made ? files.giveName(temporary, copy.path) : Naming::failed;
        if (named != Naming::named) {
            files.remove(temporary);
            return named == Naming::taken ? Kept::inTheWay : Kept::failed;
        }
        if (write.sync && !files.syncFolderOf(copy.path)) {
            files.remove(copy.path);
            return Kept::failed;
        }
        copy.header = {header.size(), oldSize, write.identity};
        return Kept::kept;
    }
    return Kept::failed;
}

/// Writes the old bytes of `copy` back into `target` as its whole.
bool putBack(InPlaceFiles& files, const Copy& copy, InPlaceFiles::Handle target, bool sync) {
    InPlaceFiles::Handle file = 0;
    std::uint64_t size = 0;
    if (!files.openForReading(copy.path, file, size)) return false;
    const bool back = files.copy(file, copy.header.length, target, 0, copy.header.oldSize) &&
                      files.setLength(target, copy.header.oldSize) && (!sync || files.sync(target));
    files.close(file);
    return back;
}

}  // namespace

std::string keptCopyPath(const std::string& path, const std::string& identity, const std::string& elsewhere) {
    if (elsewhere.empty()) return path + std::string(keptCopySuffix);
    return elsewhere + path.substr(nameStart(path)) + "." + shortHash(identity) + std::string(keptCopySuffix);
}

std::string keptCopyHeader(std::uint64_t oldSize, const std::string& identity) {
    return "latmesh-old " + std::to_string(oldSize) + " " + identity + "\n";
}

bool readKeptCopyHeader(std::string_view text, KeptCopyHeader& header) {
    const std::string_view start = "latmesh-old ";
    const std::size_t end = text.find('\n');
    if (text.substr(0, start.size()) != start || end == std::string_view::npos) return false;
    std::size_t at = start.size();
    std::uint64_t size = 0;
    const std::size_t digits = at;
    for (; at < end && text[at] >= '0' && text[at] <= '9'; ++at) {
        const unsigned digit = static_cast<unsigned>(text[at] - '0');
        if (size > (UINT64_MAX - digit) / 10) return false;
        size = size * 10 + digit;
    }
    if (at == digits || at >= end || text[at] != ' ' || at + 1 == end) return false;
    header = {end + 1, size, std::string(text.substr(at + 1, end - at - 1))};
    return true;
}

StoreResult writeThroughKeptCopy(InPlaceFiles& files, const InPlaceWrite& write, InPlaceFiles::Handle bytes,
                                 std::uint64_t size, std::string& keptCopy) {
    InPlaceFiles::Handle target = 0;
    std::uint64_t oldSize = 0;
    switch (files.openTarget(write.path, write.identity, target, oldSize)) {
        case Opened::opened: break;
        case Opened::changed: return StoreResult::changed;
        case Opened::failed: return StoreResult::cannotWrite;
    }
    Copy copy;
    switch (keepOldBytes(files, write, target, oldSize, copy)) {
        case Kept::kept: break;
        case Kept::inTheWay:
            files.close(target);
            keptCopy = copy.path;
            return StoreResult::keptCopyInTheWay;
        case Kept::failed: files.close(target); return StoreResult::cannotWrite;
    }
    // Room for every new byte, whatever the old size: a file system that
    // writes a changed block elsewhere (copy-on-write) needs it too.
    const bool written = files.reserve(target, size) && files.copy(bytes, 0, target, 0, size) &&
                         files.setLength(target, size) && (!write.sync || files.sync(target));
    if (written) {
        // Once synced, the new bytes are on the disk whatever closing says;
        // unsynced, an error that only closing shows may have lost some, and
        // the old bytes are put back through a new opening.
        if (files.close(target) || write.sync) {
            files.remove(copy.path);
            // A copy that came back after a power cut would take the new bytes
            // away again. The caller syncs the file's folder, as after a rename
            // (a region's together); a copy elsewhere is synced away here.
            if (write.sync && copy.path != keptCopyPath(write.path, write.identity)) files.syncFolderOf(copy.path);
            return StoreResult::written;
        }
        if (files.openTarget(write.path, write.identity, target, oldSize) != Opened::opened) {
            keptCopy = copy.path;
            return StoreResult::oldBytesKept;
        }
    }
    const bool back = putBack(files, copy, target, write.sync);
    const bool closed = files.close(target);
    if (back && closed) {
        files.remove(copy.path);
        return StoreResult::cannotWrite;
    }
    keptCopy = copy.path;
    return StoreResult::oldBytesKept;
}

std::vector<KeptCopy> recoverKeptCopies(InPlaceFiles& files, const std::string& folder, bool sync) {
    std::vector<KeptCopy> found;
    for (const std::string& name : files.keptCopiesIn(folder)) {
        if (name.size() <= keptCopySuffix.size()) continue;
        KeptCopy kept{folder + name, folder + name.substr(0, name.size() - keptCopySuffix.size()),
                      KeptCopyFate::leftAlone};
        Copy copy{kept.copy, {}};
        InPlaceFiles::Handle target = 0;
        std::uint64_t size = 0;
        if (wholeCopy(files, copy.path, {}, copy.header)) {
            switch (files.openTarget(kept.file, copy.header.identity, target, size)) {
                case Opened::opened: {
                    const bool back = putBack(files, copy, target, sync);
                    kept.fate = files.close(target) && back ? KeptCopyFate::putBack : KeptCopyFate::notPutBack;
                    if (kept.fate == KeptCopyFate::putBack) files.remove(copy.path);
                    break;
                }
                case Opened::changed: break;
                case Opened::failed: kept.fate = KeptCopyFate::notPutBack; break;
            }
        }
        found.push_back(std::move(kept));
    }
    return found;
}

}  // namespace platform
