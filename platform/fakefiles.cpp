/*
 * Keeps a disk in memory for tests: maps of files, folders, links and nodes, keyed by absolute
 * path, with open handles that lead to those paths. Public calls take the lock, turn the path into
 * a key, then read or change the maps; the private helpers expect the lock to be held. Most store
 * calls first run a change the test planned and then ask `faults_` whether they may proceed, so a
 * test can alter or fail a chosen step. What was synced, renamed or written in place is recorded
 * in `synced` and `journal`. Writes in place and the recovery of kept copies run the shared
 * algorithms through an adapter that works on the same maps.
 */
#include "fakefiles.h"

#include <algorithm>
#include <cerrno>

#include "inplacewrite.h"
#include "paths.h"
#include "temporaryfile.h"

namespace platform {

/// The calls of a write in place on the fake's files: each takes the fake's
/// lock, and the steps of FakeFileSystem::Call fail where the test says.
class FakeInPlaceFiles final : public InPlaceFiles {
public:
    using Call = FakeFileSystem::Call;
    explicit FakeInPlaceFiles(FakeFileSystem& disk) : disk_(disk) {}

    /// A handle for the bytes of a buffer, read only.
    Handle addBuffer(std::string bytes) {
        // Buffers get negative handles, the first -1, the second -2. The sign alone tells
        // bytesOf() and copy() to look in `buffers_` rather than among the disk's open files.
        const Handle handle = -static_cast<Handle>(buffers_.size()) - 1;
        buffers_[handle] = std::move(bytes);
        return handle;
    }

    // As O_NOFOLLOW: the name itself may be no link.
    Opened openTarget(const std::string& path, const std::string& identity, Handle& file,
                      std::uint64_t& size) override {
        const FakeFileSystem::Lock lock(disk_.mutex_);
        const std::string real = disk_.resolved(path);
        // A link counts as changed even when it leads to a regular file; a missing path, a folder
        // or a node does too.
        if (disk_.linked(path) || disk_.kindOf(real) != PathKind::regular) return Opened::changed;
        // An empty identity skips this check. Otherwise the key must equal the one identityOf()
        // gives now, such as "file:/w/a" for that regular file.
        if (!identity.empty() && disk_.identityOf(path).key != identity) return Opened::changed;
        // The file is the expected one but refuses writing, hence failed and not changed.
        if (disk_.readOnly_.count(real) > 0 || disk_.obstacles_.count(real) > 0) return Opened::failed;
        file = disk_.nextHandle_++;
        // The handle holds the path, not the bytes. Once the file is renamed or removed, the
        // handle finds nothing under the old path.
        disk_.open_[file] = real;
        size = disk_.files_.at(real).size();
        return Opened::opened;
    }

    // The same test for links and regular files as openTarget(), but a read-only file or one with
    // an obstacle still opens, and no identity is compared.
    bool openForReading(const std::string& path, Handle& file, std::uint64_t& size) override {
        const FakeFileSystem::Lock lock(disk_.mutex_);
        const std::string real = disk_.resolved(path);
        if (disk_.linked(path) || disk_.kindOf(real) != PathKind::regular) return false;
        file = disk_.nextHandle_++;
        disk_.open_[file] = real;
        size = disk_.files_.at(real).size();
        return true;
    }

    // Goes straight to the disk's helper, so Call::createTemporary is neither counted nor failed
    // here. Asking for a replacement gives the file a name, which giveName() needs later.
    bool makeTemporary(const std::string& folder, std::string& path, Handle& file) override {
        const FakeFileSystem::Lock lock(disk_.mutex_);
        FileHandle made = 0;
        if (!disk_.makeTemporary(folder.empty() ? std::string("./") : folder, TemporaryUse::replacement, path, made))
            return false;
        file = made;
        return true;
    }

    // Reading past the end succeeds with fewer bytes: from a file of 8 bytes, offset 6 and count 4
    // give 2 bytes, and offset 10 gives none. Only a handle without bytes behind it fails.
    bool readAt(Handle file, std::uint64_t offset, std::size_t count, std::string& bytes) override {
        const FakeFileSystem::Lock lock(disk_.mutex_);
        const std::string* from = bytesOf(file);
        if (from == nullptr) return false;
        bytes = offset < from->size() ? from->substr(static_cast<std::size_t>(offset), count) : std::string();
        return true;
    }

    // Asks `faults_` nothing: of the calls that place bytes in a file here, only copy() can be
    // made to fail by the test.
    bool writeAt(Handle file, std::uint64_t offset, std::string_view bytes) override {
        const FakeFileSystem::Lock lock(disk_.mutex_);
        std::string* to = filesBytes(file);
        if (to == nullptr) return false;
        place(*to, offset, bytes);
        return true;
    }

    // Copying from the file is keeping its old bytes, from a buffer writing
    // the new ones, from a kept copy putting the old ones back; the last two
    // write half of their bytes when they fail, as a full disk would.
    bool copy(Handle from, std::uint64_t fromOffset, Handle to, std::uint64_t toOffset, std::uint64_t size) override {
        const FakeFileSystem::Lock lock(disk_.mutex_);
        const std::string* source = bytesOf(from);
        std::string* target = filesBytes(to);
        // A range beyond the source's end fails before the call is counted, so it does not use up
        // a failure the test planned.
        if (source == nullptr || target == nullptr || fromOffset + size > source->size()) return false;
        // A copy of its own, because place() may resize the target, which would move the source's
        // bytes if both handles lead to the same file.
        const std::string bytes = source->substr(static_cast<std::size_t>(fromOffset), static_cast<std::size_t>(size));
        // The source alone decides which step this is: a negative handle is the buffer with the
        // new bytes, a path ending in the kept copy's suffix is the old bytes on their way back,
        // and any other file is the target being saved. at() finds the handle, since bytesOf() has
        // just found it open.
        const Call call = from < 0                               ? Call::writeNewBytes
                          : endsWithSuffix(disk_.open_.at(from)) ? Call::putBack
                                                                 : Call::keepOldBytes;
        // When a step fails, half of the bytes, rounded down, still land: of 5 bytes, 2 are
        // written. A failed keepOldBytes leaves the kept copy as it was.
        if (!disk_.faults_.proceed(call)) {
            if (call != Call::keepOldBytes)
                place(*target, toOffset, std::string_view(bytes).substr(0, bytes.size() / 2));
            return false;
        }
        place(*target, toOffset, bytes);
        return true;
    }

    // Changes no file: it exists to be counted and to fail on demand. The length seen afterwards
    // is the one from before.
    bool reserve(Handle, std::uint64_t) override {
        const FakeFileSystem::Lock lock(disk_.mutex_);
        return disk_.faults_.proceed(Call::reserve);
    }

    bool setLength(Handle file, std::uint64_t size) override {
        const FakeFileSystem::Lock lock(disk_.mutex_);
        std::string* bytes = filesBytes(file);
        // An unknown handle returns before `faults_` is asked, so it is not counted. The resize
        // below cuts the file or fills it up with zero bytes.
        if (bytes == nullptr || !disk_.faults_.proceed(Call::setLength)) return false;
        bytes->resize(static_cast<std::size_t>(size));
        return true;
    }

    bool sync(Handle file) override {
        const FakeFileSystem::Lock lock(disk_.mutex_);
        const auto found = disk_.open_.find(file);
        if (found == disk_.open_.end() || !disk_.faults_.proceed(Call::syncInPlace)) return false;
        // Syncing leaves the bytes alone; the path is noted so that a test can check what was
        // synced and in which order.
        disk_.synced.push_back(found->second);
        return true;
    }

    bool close(Handle file) override {
        const FakeFileSystem::Lock lock(disk_.mutex_);
        return disk_.open_.erase(file) > 0;
    }

    Naming giveName(const std::string& temporary, const std::string& to) override {
        const FakeFileSystem::Lock lock(disk_.mutex_);
        // absolute() and not resolved(): a link standing at `to` takes the name, even one that
        // leads nowhere, and must not be followed to another file.
        const std::string target = disk_.absolute(to);
        if (disk_.kindOf(target) != PathKind::missing || disk_.links_.count(target) > 0) return Naming::taken;
        const auto found = disk_.files_.find(disk_.resolved(temporary));
        if (found == disk_.files_.end()) return Naming::failed;
        std::string bytes = std::move(found->second);
        // The bytes move to the new name, but `open_` is left as it is: a handle still open on the
        // temporary holds the old path and no longer reaches them.
        disk_.files_.erase(found);
        disk_.files_[target] = std::move(bytes);
        return Naming::named;
    }

    bool exists(const std::string& path) override {
        const FakeFileSystem::Lock lock(disk_.mutex_);
        // The name itself is asked about, so a dangling link exists too. kindOf() knows nothing of
        // links, hence the second test.
        const std::string name = disk_.absolute(path);
        return disk_.kindOf(name) != PathKind::missing || disk_.links_.count(name) > 0;
    }

    void remove(const std::string& path) override {
        const FakeFileSystem::Lock lock(disk_.mutex_);
        disk_.files_.erase(disk_.resolved(path));
    }

    bool syncFolderOf(const std::string& path) override {
        const FakeFileSystem::Lock lock(disk_.mutex_);
        // The slash at the end tells a synced folder from a synced file in `synced`.
        disk_.synced.push_back(folderOf(disk_.absolute(path)) + "/");
        return true;
    }

    std::vector<std::string> keptCopiesIn(const std::string& folder) override {
        const FakeFileSystem::Lock lock(disk_.mutex_);
        // An empty folder means the working directory. Files in subfolders are left out, since
        // their folderOf() differs, and the names come back without their folder.
        const std::string real = disk_.resolved(folder.empty() ? std::string(".") : folder);
        std::vector<std::string> names;
        for (const auto& [path, bytes] : disk_.files_)
            if (folderOf(path) == real && endsWithSuffix(path)) names.push_back(path.substr(path.rfind('/') + 1));
        return names;
    }

    std::string temporaryFolder() override { return disk_.temporaryFolder + "/"; }

private:
    static bool endsWithSuffix(const std::string& path) {
        // Strictly longer: a path that is nothing but the suffix is no kept copy.
        return path.size() > keptCopySuffix.size() &&
               path.compare(path.size() - keptCopySuffix.size(), keptCopySuffix.size(), keptCopySuffix) == 0;
    }
    /// Writes `bytes` into `to` from `offset` on, growing it as a file grows.
    static void place(std::string& to, std::uint64_t offset, std::string_view bytes) {
        // The string grows when needed and is never shortened: 3 bytes at offset 5 of a 4-byte
        // file make it 8 long, with byte 4 a zero. Bytes beyond the written range keep their
        // values.
        const std::size_t at = static_cast<std::size_t>(offset);
        if (to.size() < at + bytes.size()) to.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), to.begin() + static_cast<std::ptrdiff_t>(at));
    }
    /// The bytes of the open file or buffer `file`; the lock held.
    const std::string* bytesOf(Handle file) {
        // at() throws for a negative handle that addBuffer() did not give out, whereas an unknown
        // file handle gives null.
        if (file < 0) return &buffers_.at(file);
        return filesBytes(file);
    }
    /// The bytes of the open file `file`; the lock held.
    std::string* filesBytes(Handle file) {
        // Two lookups, handle to path and path to bytes; null when the handle is closed or the
        // path no longer has a file. The pointer leads into the map, so it may be used only while
        // the lock is held.
        const auto open = disk_.open_.find(file);
        if (open == disk_.open_.end()) return nullptr;
        const auto found = disk_.files_.find(open->second);
        return found == disk_.files_.end() ? nullptr : &found->second;
    }

    // Refers to the disk and does not own it: the disk must outlive this object. The buffers
    // belong to this object and go with it.
    FakeFileSystem& disk_;
    std::map<Handle, std::string> buffers_;
};

// No default case, so that a compiler which checks switches over enums can point out a Call that
// has no name here. The "?" is for a value outside the enum.
const char* FakeFileSystem::callName(Call call) {
    switch (call) {
        case Call::readFile: return "readFile";
        case Call::createTemporary: return "createTemporary";
        case Call::write: return "write";
        case Call::sync: return "sync";
        case Call::close: return "close";
        case Call::rename: return "rename";
        case Call::nameFile: return "nameFile";
        case Call::syncFolder: return "syncFolder";
        case Call::syncFiles: return "syncFiles";
        case Call::syncFolderEntries: return "syncFolderEntries";
        case Call::writeInPlace: return "writeInPlace";
        case Call::openStream: return "openStream";
        case Call::makeFolder: return "makeFolder";
        case Call::keepOldBytes: return "keepOldBytes";
        case Call::reserve: return "reserve";
        case Call::writeNewBytes: return "writeNewBytes";
        case Call::setLength: return "setLength";
        case Call::syncInPlace: return "syncInPlace";
        case Call::putBack: return "putBack";
        case Call::recoverKeptCopies: return "recoverKeptCopies";
    }
    return "?";
}

// Creating temporaries, renaming and naming require the folder to be there, so these three exist
// from the start. A path assigned to one of these members later gets no folder from here.
FakeFileSystem::FakeFileSystem() {
    makeFolders(absolute(workingDirectory));
    makeFolders(absolute(home));
    makeFolders(temporaryFolder);
}

// Does not consult `links_`. Use it where the name itself matters, as for the target of a rename,
// and resolved() where the file at the end of the links does.
std::string FakeFileSystem::absolute(const std::string& path) const {
    return normalisedAbsolute(path, workingDirectory);
}

// Only a link for the whole path is followed: with /a leading to /b and /b to /c, /a gives /c, but
// /a/x stays /a/x. The result need not exist. In a loop it is one of the loop's names.
std::string FakeFileSystem::resolved(const std::string& path) const {
    std::string result = absolute(path);
    // A chain of links is followed to its end; a loop stops after a while.
    for (int hops = 0; hops < 40; ++hops) {
        const auto link = links_.find(result);
        if (link == links_.end()) break;
        result = link->second;
    }
    return result;
}

// Asks for the absolute name, because resolved() would already have walked past the link.
bool FakeFileSystem::linked(const std::string& path) const { return links_.count(absolute(path)) > 0; }

bool FakeFileSystem::hasFolder(const std::string& resolved) const { return folders_.count(resolved) > 0; }

void FakeFileSystem::makeFolders(const std::string& resolved) {
    // Climbs from the folder towards the root and stops at the first one already known, relying on
    // a known folder having all its parents. With /a there, /a/b/c adds /a/b/c and /a/b and ends
    // at /a.
    for (std::string folder = resolved; folders_.insert(folder).second && folder != "/";) folder = folderOf(folder);
}

// Whether new entries can be made in the folder: ENOENT when nothing is there, ENOTDIR when a file
// or node is, EACCES when the test locked it.
SystemResult FakeFileSystem::takesEntries(const std::string& resolved) const {
    if (!hasFolder(resolved))
        return SystemResult::failed(SystemError::posix(kindOf(resolved) == PathKind::missing ? ENOENT : ENOTDIR));
    if (lockedFolders_.count(resolved) > 0) return SystemResult::failed(SystemError::posix(EACCES));
    return {};
}

// Expects a resolved path. A link's own name gives missing, which is why callers that need a free
// name also look in `links_`. A file hides a node of the same path.
PathKind FakeFileSystem::kindOf(const std::string& resolved) const {
    if (files_.count(resolved) > 0) return PathKind::regular;
    if (hasFolder(resolved)) return PathKind::directory;
    const auto node = nodes_.find(resolved);
    return node == nodes_.end() ? PathKind::missing : node->second;
}

// ---- Setting up and looking ----------------------------------------------------------

std::string FakeFileSystem::resolve(const std::string& path) const {
    // The public form of resolved(): it takes the lock, which code inside this class holds already
    // when it calls resolved().
    const Lock lock(mutex_);
    return resolved(path);
}

std::optional<unsigned> FakeFileSystem::folderMode(const std::string& path) const {
    const Lock lock(mutex_);
    // Only makeFolder() records a mode, so a folder set up with addFolder() or by the constructor
    // gives nothing.
    const auto found = folderModes_.find(resolved(path));
    if (found == folderModes_.end()) return std::nullopt;
    return found->second;
}

bool FakeFileSystem::isLink(const std::string& path) const {
    const Lock lock(mutex_);
    return linked(path);
}

void FakeFileSystem::addFile(const std::string& path, const std::string& bytes) {
    const Lock lock(mutex_);
    // Through a link, the bytes go to the file at its end. Missing parents are made, and bytes
    // already there are replaced, whether or not the file is read-only or its folder locked.
    const std::string target = resolved(path);
    makeFolders(folderOf(target));
    files_[target] = bytes;
}

void FakeFileSystem::addFolder(const std::string& path) {
    const Lock lock(mutex_);
    makeFolders(resolved(path));
}

void FakeFileSystem::addLink(const std::string& alias, const std::string& target) {
    const Lock lock(mutex_);
    // Both names are resolved now, when the link is added. The target need not exist; that is how
    // a test makes a dangling link.
    links_[resolved(alias)] = resolved(target);
}

void FakeFileSystem::addNode(const std::string& path, PathKind kind) {
    const Lock lock(mutex_);
    const std::string target = resolved(path);
    makeFolders(folderOf(target));
    // A node holds no bytes: what is written to it gathers in `received_`, and the reading calls,
    // which look in `files_`, do not find it.
    nodes_[target] = kind;
}

std::string FakeFileSystem::received(const std::string& path) const {
    const Lock lock(mutex_);
    const auto found = received_.find(resolved(path));
    // Empty both for a stream that received nothing and for a path that is no stream.
    return found == received_.end() ? std::string() : found->second;
}

void FakeFileSystem::setReadOnly(const std::string& path) {
    const Lock lock(mutex_);
    // Opening in place then fails and an inspection reports EACCES, but rename() still replaces
    // the file, as on POSIX, where the folder's permissions decide.
    readOnly_.insert(resolved(path));
}

void FakeFileSystem::setLinkCount(const std::string& path, unsigned links) {
    const Lock lock(mutex_);
    linkCounts_[resolved(path)] = links;
}

void FakeFileSystem::lockFolder(const std::string& path) {
    const Lock lock(mutex_);
    // Refuses new temporaries and new folders there with EACCES; files in it can still be read and
    // written.
    lockedFolders_.insert(resolved(path));
}

void FakeFileSystem::setObstacle(const std::string& path, Obstacle why) {
    const Lock lock(mutex_);
    // The reason is handed out by an inspection; rename() onto the path gives EPERM, and opening
    // it in place fails.
    obstacles_[resolved(path)] = why;
}

void FakeFileSystem::holdDescriptor(const std::string& path, int descriptor, const std::string& standsFor) {
    const Lock lock(mutex_);
    // The name is not followed through links, but what it stands for is. With /dev/stdout held as
    // descriptor 1 for /w/out, an inspection gives /dev/fd/1, and writing to the stream opened
    // there appends to /w/out.
    heldNames_[absolute(path)] = descriptor;
    descriptors_[descriptor] = resolved(standsFor);
}

void FakeFileSystem::changeAt(Call call, int nth, std::function<void()> action) {
    const Lock lock(mutex_);
    // One change at most is pending for each call: a second one replaces the first. `nth` counts
    // from 1 over the object's whole life, so a number already passed does not come again.
    changes_[call] = {nth, std::move(action)};
}

// Must run before the caller takes the lock, since it takes the lock itself and the action usually
// calls public methods that do so too.
void FakeFileSystem::changeBefore(Call call) {
    std::function<void()> action;
    {
        const Lock lock(mutex_);
        const int n = ++changeCounts_[call];
        const auto change = changes_.find(call);
        if (change != changes_.end() && change->second.first == n) {
            // Moved out and erased under the lock, then run after it is released, so the action
            // runs once, even if it leads to the same call again.
            action = std::move(change->second.second);
            changes_.erase(change);
        }
    }
    if (action) action();
}

std::optional<std::string> FakeFileSystem::file(const std::string& path) const {
    const Lock lock(mutex_);
    const auto found = files_.find(resolved(path));
    if (found == files_.end()) return std::nullopt;
    return found->second;
}

void FakeFileSystem::failAt(Call call, int nth, SystemError error) {
    const Lock lock(mutex_);
    faults_.failAt(call, nth);
    // The error is kept for the call, not for its nth time: planning a second failure of the same
    // call changes the error of both.
    failureErrors_[call] = error;
}

// The error planned for the call, or EIO when none was recorded. Called with the lock held.
SystemResult FakeFileSystem::failure(Call call) const {
    const auto found = failureErrors_.find(call);
    return SystemResult::failed(found == failureErrors_.end() ? SystemError::posix(EIO) : found->second);
}

void FakeFileSystem::throwAt(Call call, int nth) {
    const Lock lock(mutex_);
    faults_.throwAt(call, nth);
}

int FakeFileSystem::count(Call call) const {
    const Lock lock(mutex_);
    return faults_.count(call);
}

std::size_t FakeFileSystem::unnamedOpen() const {
    const Lock lock(mutex_);
    // Counts unnamed files not yet used up: close(), nameFile() and writeInPlace() each take
    // theirs out, so a remainder at the end of a test shows one left open.
    return unnamed_.size();
}

// ---- The files ---------------------------------------------------------------------

std::optional<std::string> FakeFileSystem::environmentVariable(const std::string& name) {
    const Lock lock(mutex_);
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

bool FakeFileSystem::folderTakesFiles(const std::string& folder) {
    const Lock lock(mutex_);
    const std::string real = resolved(folder);
    return hasFolder(real) && lockedFolders_.count(real) == 0;
}

bool FakeFileSystem::fileCanBeOpened(const std::string& path) {
    const Lock lock(mutex_);
    // Looks for regular files only; a folder or a node gives false.
    return files_.count(resolved(path)) > 0;
}

WriteTarget FakeFileSystem::inspected(const std::string& path, bool fully) const {
    WriteTarget target;
    const auto held = heldNames_.find(absolute(path));
    // A held name is answered from its descriptor alone: links, read-only marks, obstacles and the
    // folder are not looked at. at() finds the descriptor because holdDescriptor() sets both maps.
    if (held != heldNames_.end()) {
        target.held = true;
        target.file = "/dev/fd/" + std::to_string(held->second);
        target.kind = kindOf(descriptors_.at(held->second));
        target.writable = true;
        return target;
    }
    const std::string real = resolved(path);
    target.kind = kindOf(real);
    target.link = linked(path);
    // The caller's spelling is kept unless the path is a link; then the file at its end is the one
    // to write, so that the link survives a rename.
    target.file = target.link ? real : path;
    target.danglingLink = target.kind == PathKind::missing && target.link;
    target.readOnly = readOnly_.count(real) > 0;
    target.writable = target.kind != PathKind::missing && !target.readOnly;
    const auto links = linkCounts_.find(real);
    if (links != linkCounts_.end()) target.links = links->second;
    // As on the system, only a full look tells a folder that is not there;
    // otherwise trying to make the temporary file tells it.
    target.folderTakesFiles = lockedFolders_.count(folderOf(real)) == 0 && (!fully || hasFolder(folderOf(real)));
    // Without a full look only a locked folder gets here, hence EACCES. A full look adds ENOENT
    // for a missing parent and ENOTDIR for one that is not a folder.
    if (!target.folderTakesFiles)
        target.folderError = SystemError::posix(lockedFolders_.count(folderOf(real)) > 0      ? EACCES
                                                : kindOf(folderOf(real)) == PathKind::missing ? ENOENT
                                                                                              : ENOTDIR);
    if (target.readOnly) target.writeError = SystemError::posix(EACCES);
    const auto obstacle = obstacles_.find(real);
    if (obstacle != obstacles_.end()) target.obstacle = obstacle->second;
    return target;
}

FileIdentity FakeFileSystem::identityOf(const std::string& path) const {
    const auto held = heldNames_.find(absolute(path));
    const std::string real = held != heldNames_.end() ? descriptors_.at(held->second) : resolved(path);
    // Two names for one file give the same key: with /a linked to /b, both give "file:/b". While
    // nothing is there, the key is "path:/b", so a file that appears later changes it.
    return {(kindOf(real) != PathKind::missing ? "file:" : "path:") + real};
}

WriteTarget FakeFileSystem::inspectTarget(const std::string& path) {
    // Both hooks run outside the lock, so a test can change the disk just before the look or
    // between it and the write that follows.
    if (beforeInspect) beforeInspect(path);
    WriteTarget target;
    {
        const Lock lock(mutex_);
        target = inspected(path, false);
    }
    if (afterInspect) afterInspect(path);
    return target;
}

WriteTarget FakeFileSystem::inspectTargetFully(const std::string& path) {
    const Lock lock(mutex_);
    // The look and the identity are taken under one lock, so they describe the same moment. The
    // hooks of inspectTarget() are not run here.
    WriteTarget target = inspected(path, true);
    target.identity = identityOf(path);
    return target;
}

FileIdentity FakeFileSystem::identify(const std::string& path) {
    const Lock lock(mutex_);
    return identityOf(path);
}

// The bytes are handed over outside the lock, in pieces of chunkSize, so that
// a reader's handling of a piece's edges can be tested. Every file kept is a
// regular file and the nodes (FIFOs, devices) are never read, so `reading`
// changes nothing.
bool FakeFileSystem::readPieces(const std::string& path, Reading, const std::function<bool(std::string_view)>& take) {
    std::string bytes;
    // With chunkSize 0 the pieces are one byte long; a size of 0 would keep the loop below from
    // advancing.
    std::size_t size = 1;
    {
        const Lock lock(mutex_);
        if (!faults_.proceed(Call::readFile)) return false;
        const auto found = files_.find(resolved(path));
        if (found == files_.end()) return false;
        // A copy, so that `take` may change or remove the file without disturbing the pieces still
        // to come.
        bytes = found->second;
        if (chunkSize > 0) size = chunkSize;
    }
    // With chunkSize 4, 10 bytes come as 4, 4 and 2. For an empty file `take` is not called, and
    // the result is still true.
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        const std::string_view piece = std::string_view(bytes).substr(at, size);
        {
            const Lock lock(mutex_);
            // Counted before the piece is handed over, so a piece that `take` refuses counts too.
            // Refusing ends the reading but is no failure.
            bytesHanded += piece.size();
        }
        if (!take(piece)) break;
    }
    return true;
}

bool FakeFileSystem::readFileStart(const std::string& path, std::size_t count, std::string& bytes) {
    const Lock lock(mutex_);
    if (!faults_.proceed(Call::readFile)) return false;
    const auto found = files_.find(resolved(path));
    if (found == files_.end()) return false;
    // Appends to `bytes` rather than replacing it; a file shorter than `count` gives what it has.
    // Counted as the same call as readPieces(), but `bytesHanded` stays as it is.
    bytes += found->second.substr(0, count);
    return true;
}

// ---- The store ---------------------------------------------------------------------

SystemResult FakeFileSystem::createTemporary(const std::string& directory, TemporaryUse use, std::string& path,
                                             FileHandle& file) {
    changeBefore(Call::createTemporary);
    const Lock lock(mutex_);
    if (!faults_.proceed(Call::createTemporary)) return failure(Call::createTemporary);
    const std::string folder = directory.empty() ? std::string("./") : directory;
    const SystemResult made = makeTemporary(folder, use, path, file);
    if (made) return made;
    // A buffer goes where temporary files are kept when its target's folder takes none.
    if (use == TemporaryUse::buffer && makeTemporary(temporaryFolder + "/", use, path, file)) return {};
    // When the second place fails too, the error told is the first one, that of the target's own
    // folder.
    return made;
}

SystemResult FakeFileSystem::makeTemporary(const std::string& folder, TemporaryUse use, std::string& path,
                                           FileHandle& file) {
    const std::string real = resolved(folder);
    if (const SystemResult takes = takesEntries(real); !takes) return takes;
    // The first temporary in a folder clears away those that ended processes left there; later
    // ones skip the search.
    if (folderSeen_.insert(real).second) removeLeftTemporaries(real);
    // A replacement needs a name to be renamed from, so it is never unnamed. Others are, until
    // `unnamedFiles` of them are open at once; the next one gets a name.
    if (use != TemporaryUse::replacement && unnamed_.size() < unnamedFiles) {
        path.clear();
        file = nextHandle_++;
        // An empty path in `open_` marks an unnamed file: write() and sync() test for it, and its
        // bytes are in `unnamed_`. The empty `path` tells the caller the same.
        open_[file] = "";
        unnamed_[file] = "";
        return {};
    }
    std::optional<std::string> made =
        makeTemporaryFile(folder, temporaryHostPart(hostName), processId, [this](const std::string& candidate) {
            // A name counts as taken whatever holds it: file, folder, node or link. Otherwise the
            // empty file is made at once, under the lock, so no other call can take the name in
            // between.
            const std::string name = resolved(candidate);
            if (kindOf(name) != PathKind::missing || links_.count(name) > 0) return NameTry::taken;
            files_[name] = "";
            return NameTry::made;
        });
    if (!made) return SystemResult::failed(SystemError::posix(EEXIST));
    path = std::move(*made);
    file = nextHandle_++;
    // The caller gets the path as it was built from `folder`; the handle keeps the resolved one,
    // which is the key in `files_`.
    open_[file] = resolved(path);
    return {};
}

void FakeFileSystem::removeLeftTemporaries(const std::string& folder) {
    const std::string host = temporaryHostPart(hostName);
    // The map is sorted, so all paths below the folder lie together, and the loop ends at the
    // first without the prefix. For /w it visits /w/a and /w/s/b and stops at /w2/c; /w/s/b stays,
    // as it lies in a subfolder.
    for (auto file = files_.lower_bound(folder + "/");
         file != files_.end() && file->first.rfind(folder + "/", 0) == 0;) {
        const std::string name = file->first.substr(folder.size() + 1);
        const bool left =
            name.find('/') == std::string::npos && leftByEndedProcess(name, host, processId, [this](unsigned long pid) {
                return runningProcesses.count(pid) > 0;
            });
        // erase() gives the next entry, which keeps the iterator valid.
        file = left ? files_.erase(file) : std::next(file);
    }
}

SystemResult FakeFileSystem::write(FileHandle file, std::string_view bytes) {
    changeBefore(Call::write);
    const Lock lock(mutex_);
    if (!faults_.proceed(Call::write)) return failure(Call::write);
    const auto found = open_.find(file);
    if (found == open_.end()) return SystemResult::failed(SystemError::posix(EBADF));
    // A stream keeps what it received; a file, its bytes.
    if (found->second.empty()) {
        unnamed_[file].append(bytes.data(), bytes.size());
    } else {
        (nodes_.count(found->second) > 0 ? received_ : files_)[found->second].append(bytes.data(), bytes.size());
    }
    return {};
}

SystemResult FakeFileSystem::sync(FileHandle file) {
    const Lock lock(mutex_);
    if (!faults_.proceed(Call::sync)) return failure(Call::sync);
    const auto found = open_.find(file);
    if (found == open_.end()) return SystemResult::failed(SystemError::posix(EBADF));
    synced.push_back(found->second.empty() ? "(unnamed)" : found->second);
    return {};
}

SystemResult FakeFileSystem::close(FileHandle file) {
    changeBefore(Call::close);
    const Lock lock(mutex_);
    const bool ok = faults_.proceed(Call::close);
    // The handle is gone even when the close is made to fail, so closing it again gives EBADF.
    const bool known = open_.erase(file) > 0;
    unnamed_.erase(file);
    if (!ok) return failure(Call::close);
    return SystemResult::of(known, SystemError::posix(EBADF));
}

// As a real rename, it replaces the name `to` itself: a link there would be
// replaced by the file, not followed.
SystemResult FakeFileSystem::rename(const std::string& from, const std::string& to) {
    changeBefore(Call::rename);
    const Lock lock(mutex_);
    if (!faults_.proceed(Call::rename)) return failure(Call::rename);
    // The source is followed through links, the target is not.
    const std::string source = resolved(from);
    const std::string target = absolute(to);
    const auto found = files_.find(source);
    if (found == files_.end() || !hasFolder(folderOf(target))) return SystemResult::failed(SystemError::posix(ENOENT));
    if (hasFolder(target)) return SystemResult::failed(SystemError::posix(EISDIR));
    if (obstacles_.count(target) > 0) return SystemResult::failed(SystemError::posix(EPERM));
    // The bytes are taken out before they are put in, so renaming a file onto itself keeps them.
    std::string bytes = std::move(found->second);
    files_.erase(found);
    // A link left at the target would lead resolved() away from the new file, and a node left
    // there would send later writes to `received_`.
    links_.erase(target);
    nodes_.erase(target);
    files_[target] = std::move(bytes);
    journal.push_back("rename " + target);
    return {};
}

NameResult FakeFileSystem::nameFile(const std::string& temporary, FileHandle file, const std::string& to) {
    changeBefore(Call::nameFile);
    const Lock lock(mutex_);
    const bool unnamed = temporary.empty();
    std::string bytes;
    if (unnamed) {
        const auto found = unnamed_.find(file);
        if (found == unnamed_.end()) return {Naming::failed, SystemError::posix(EBADF)};
        // An unnamed file is used up before anything can fail, so the caller must not close it
        // afterwards: that would give EBADF. A named temporary stays in place until every check
        // has passed.
        bytes = std::move(found->second);
        // The file is linked and closed, or gone, whatever comes of it.
        unnamed_.erase(found);
        open_.erase(file);
    }
    if (!faults_.proceed(Call::nameFile)) return {Naming::failed, failure(Call::nameFile).error()};
    const std::string target = absolute(to);
    // A folder at the target is an error, not a taken name, so it is tested before the general
    // check below.
    if (hasFolder(target)) return {Naming::failed, SystemError::posix(EISDIR)};
    if (!hasFolder(folderOf(target))) return {Naming::failed, SystemError::posix(ENOENT)};
    if (kindOf(target) != PathKind::missing || links_.count(target) > 0) return {Naming::taken};
    if (!unnamed) {
        const auto found = files_.find(resolved(temporary));
        if (found == files_.end()) return {Naming::failed, SystemError::posix(ENOENT)};
        bytes = std::move(found->second);
        files_.erase(found);
    }
    files_[target] = std::move(bytes);
    journal.push_back("nameFile " + target);
    return {Naming::named};
}

SystemResult FakeFileSystem::syncFolder(const std::string& path) {
    const Lock lock(mutex_);
    if (!faults_.proceed(Call::syncFolder)) return failure(Call::syncFolder);
    synced.push_back(folderOf(absolute(path)) + "/");
    return {};
}

SystemResult FakeFileSystem::syncFiles(const std::vector<std::string>& paths) {
    changeBefore(Call::syncFiles);
    const Lock lock(mutex_);
    if (!faults_.proceed(Call::syncFiles)) return failure(Call::syncFiles);
    for (const std::string& path : paths)
        if (!path.empty()) synced.push_back(resolved(path));
    return {};
}

// Each folder once, in the order its first file comes.
SystemResult FakeFileSystem::syncFolderEntries(const std::vector<std::string>& paths) {
    changeBefore(Call::syncFolderEntries);
    const Lock lock(mutex_);
    if (!faults_.proceed(Call::syncFolderEntries)) return failure(Call::syncFolderEntries);
    // For /a/x, /b/y and /a/z, `synced` gets "/a/" and then "/b/".
    std::set<std::string> folders;
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        const std::string folder = folderOf(absolute(path)) + "/";
        if (folders.insert(folder).second) synced.push_back(folder);
    }
    return {};
}

SystemResult FakeFileSystem::openStream(const std::string& path, FileHandle& file) {
    changeBefore(Call::openStream);
    const Lock lock(mutex_);
    if (!faults_.proceed(Call::openStream)) return failure(Call::openStream);
    // The path is compared as text with the form that inspected() gives for a held name. The
    // stream may then be a regular file, whereas a path opened directly must be a node, or the
    // result is ENXIO.
    for (const auto& [descriptor, standsFor] : descriptors_) {
        if (path != "/dev/fd/" + std::to_string(descriptor)) continue;
        file = nextHandle_++;
        open_[file] = standsFor;
        return {};
    }
    const std::string real = resolved(path);
    if (nodes_.count(real) == 0) return SystemResult::failed(SystemError::posix(ENXIO));
    file = nextHandle_++;
    open_[file] = real;
    return {};
}

StoreOutcome FakeFileSystem::writeInPlace(const InPlaceWrite& write, const std::string& temporary, FileHandle file,
                                          std::string& keptCopy) {
    changeBefore(Call::writeInPlace);
    std::optional<std::string> bytes;
    {
        const Lock lock(mutex_);
        // The buffer has served, whatever comes of it.
        if (temporary.empty()) {
            const auto found = unnamed_.find(file);
            if (found != unnamed_.end()) bytes = std::move(found->second);
            unnamed_.erase(file);
            open_.erase(file);
        } else {
            const auto found = files_.find(resolved(temporary));
            if (found != files_.end()) bytes = std::move(found->second);
            files_.erase(resolved(temporary));
        }
        // Asked after the buffer was taken, so a planned failure uses it up as well. A handle or
        // path without bytes gives EBADF.
        if (!faults_.proceed(Call::writeInPlace))
            return {StoreResult::cannotWrite, StoreStep::inPlace, failure(Call::writeInPlace).error()};
        if (!bytes) return {StoreResult::cannotWrite, StoreStep::inPlace, SystemError::posix(EBADF)};
    }
    // The lock is released by now, because each call of the adapter takes it for itself.
    FakeInPlaceFiles files(*this);
    // Read before the bytes are moved into the buffer, since the string's size cannot be relied on
    // after that.
    const std::size_t size = bytes->size();
    const StoreResult result = writeThroughKeptCopy(files, write, files.addBuffer(std::move(*bytes)), size, keptCopy);
    const Lock lock(mutex_);
    // Only a completed write enters the journal. The lock is taken again for it.
    if (result == StoreResult::written) journal.push_back("writeInPlace " + resolved(write.path));
    return result;
}

std::vector<KeptCopy> FakeFileSystem::recoverKeptCopies(const std::string& folder, bool sync) {
    changeBefore(Call::recoverKeptCopies);
    {
        const Lock lock(mutex_);
        // A planned failure gives an empty list, the same as finding nothing to recover.
        if (!faults_.proceed(Call::recoverKeptCopies)) return {};
    }
    FakeInPlaceFiles files(*this);
    // Qualified, because the member's own name hides the free function. As in writeInPlace(), the
    // lock must not be held here.
    return platform::recoverKeptCopies(files, folder, sync);
}

// As mkdir: the parent must be a folder that takes new entries.
SystemResult FakeFileSystem::makeFolder(const std::string& path, unsigned mode) {
    const Lock lock(mutex_);
    if (!faults_.proceed(Call::makeFolder)) return failure(Call::makeFolder);
    const std::string real = resolved(path);
    // Unlike mkdir, a folder already there is a success, and its recorded mode stays as it was.
    if (hasFolder(real)) return {};
    const std::string parent = folderOf(real);
    if (kindOf(real) != PathKind::missing) return SystemResult::failed(SystemError::posix(EEXIST));
    if (const SystemResult takes = takesEntries(parent); !takes) return takes;
    folders_.insert(real);
    folderModes_[real] = mode;
    // The new entry belongs to the parent, so that is what is noted as synced: "/a/" for /a/b, and
    // "/" for /a without doubling the slash.
    synced.push_back(parent + (parent == "/" ? "" : "/"));
    return {};
}

void FakeFileSystem::remove(const std::string& path) {
    const Lock lock(mutex_);
    // Takes away files only; folders and nodes stay, and a path without a file is no error.
    files_.erase(resolved(path));
}

std::unique_ptr<FolderLocks> FakeFileSystem::lockFolders(const std::vector<std::string>& files,
                                                         const std::function<void(const std::string&)>&) {
    const Lock lock(mutex_);
    // Nothing is really locked: the paths are noted for the test, and the callback is not called,
    // as there is no waiting.
    locked.insert(locked.end(), files.begin(), files.end());
    return std::make_unique<FolderLocks>();
}

void FakeFileSystem::holdInterrupts() {
    const Lock lock(mutex_);
    // Holds may nest, and only the outermost pair is noted: hold, hold, release, release leaves
    // one "hold" and one "release" in the journal. Each hold needs its release, or the count does
    // not return to 0.
    if (interruptHolds_++ == 0) journal.push_back("hold");
}

void FakeFileSystem::takeInterruptsOnThread() {
    const Lock lock(mutex_);
    interruptsOnThread = true;
}

void FakeFileSystem::releaseInterrupts() {
    const Lock lock(mutex_);
    if (--interruptHolds_ == 0) journal.push_back("release");
}

}  // namespace platform
