/*
 * Keeps files, folders, links and nodes in memory under normalised absolute paths and carries out
 * file and process calls on them, so nothing reaches the disk and no program is started. A path is
 * made absolute, then led along its links by resolve(), and the result is the key into the maps.
 * Calls that can be made to fail go through proceed() first, which counts them and applies the
 * failure or exception planned for that count. createTemporary() and openStream() give out handles
 * that write(), flush(), sync() and close() look up in open_. Methods call one another with the
 * lock held, so mutex_ has to be one that the same thread can lock again.
 */
#include "fakeplatform.h"

#include <new>
#include <vector>

#include "atomicfile.h"
#include "paths.h"
#include "profile.h"

namespace platform {
namespace {

/// The folder part of a normalised absolute path ("/" for a file at the root).
std::string folderOf(const std::string& resolved) {
    // Expects at least one slash: "/work/a.txt" gives "/work", while "/a.txt" has its slash at 0
    // and would give an empty string without the special case.
    const std::size_t slash = resolved.rfind('/');
    return slash == 0 ? "/" : resolved.substr(0, slash);
}

}  // namespace

// Without this folder a temporary file with no directory given would be refused. A test that
// changes workingDirectory later has to add the new folder itself.
FakePlatform::FakePlatform() { addFolder(workingDirectory); }

const char* FakePlatform::callName(Call call) {
    switch (call) {
        case Call::createTemporary: return "createTemporary";
        case Call::write: return "write";
        case Call::flush: return "flush";
        case Call::sync: return "sync";
        case Call::close: return "close";
        case Call::rename: return "rename";
        case Call::syncFolder: return "syncFolder";
        case Call::syncFiles: return "syncFiles";
        case Call::writeInPlace: return "writeInPlace";
        case Call::openStream: return "openStream";
        case Call::readFile: return "readFile";
        case Call::startDetached: return "startDetached";
        case Call::runAndWait: return "runAndWait";
    }
    // Reached only by a value that is none of the enumerators above.
    return "?";
}

// Leaves links alone, for callers that mean the name itself; resolve() is for those that mean what
// it leads to.
std::string FakePlatform::absolute(const std::string& path) const {
    return normalisedAbsolute(path, workingDirectory);
}

std::string FakePlatform::resolve(const std::string& path) const {
    const Lock lock(mutex_);
    std::string resolved = absolute(path);
    // A chain of links is followed to its end; a loop stops after a while.
    for (int hops = 0; hops < 40; ++hops) {
        // The whole path is looked up, so a link to a folder does not redirect the names beneath
        // it.
        const auto link = links_.find(resolved);
        if (link == links_.end()) break;
        resolved = link->second;
    }
    return resolved;
}

bool FakePlatform::isLink(const std::string& path) const {
    const Lock lock(mutex_);
    return links_.count(absolute(path)) > 0;
}

void FakePlatform::addFile(const std::string& path, const std::string& bytes) {
    const Lock lock(mutex_);
    const std::string resolved = resolve(path);
    // Keeps the rule that a file's folder exists, which rename() and createTemporary() check for
    // their targets.
    addFolder(folderOf(resolved));
    files_[resolved] = bytes;
}

void FakePlatform::addFolder(const std::string& path) {
    const Lock lock(mutex_);
    // Climbs towards the root and stops at the first folder already present, since that one was
    // added with its parents. For "/a/b" in an empty set it inserts "/a/b", "/a" and "/".
    for (std::string folder = resolve(path); folders_.insert(folder).second && folder != "/";)
        folder = folderOf(folder);
}

void FakePlatform::addLink(const std::string& alias, const std::string& target) {
    const Lock lock(mutex_);
    // The target is made absolute now, so a later change of workingDirectory does not move it. It
    // need not exist; a link added at the target afterwards is still followed by resolve().
    links_[resolve(alias)] = resolve(target);
}

void FakePlatform::addNode(const std::string& path, PathKind kind) {
    const Lock lock(mutex_);
    const std::string resolved = resolve(path);
    addFolder(folderOf(resolved));
    nodes_[resolved] = kind;
}

std::string FakePlatform::received(const std::string& path) const {
    const Lock lock(mutex_);
    const auto found = received_.find(resolve(path));
    // A node that got nothing and a path that was never a node both give an empty string.
    return found == received_.end() ? std::string() : found->second;
}

void FakePlatform::setReadOnly(const std::string& path) {
    const Lock lock(mutex_);
    readOnly_.insert(resolve(path));
}

void FakePlatform::setLinkCount(const std::string& path, unsigned links) {
    const Lock lock(mutex_);
    linkCounts_[resolve(path)] = links;
}

void FakePlatform::lockFolder(const std::string& path) {
    const Lock lock(mutex_);
    lockedFolders_.insert(resolve(path));
}

std::optional<std::string> FakePlatform::file(const std::string& path) const {
    const Lock lock(mutex_);
    const auto found = files_.find(resolve(path));
    if (found == files_.end()) return std::nullopt;
    return found->second;
}

void FakePlatform::failAt(Call call, int nth) {
    const Lock lock(mutex_);
    // The count runs from the construction of the object, not from here: after three writes, a
    // failure planned for write 2 never comes. A second plan for the same call replaces the first.
    failures_[call] = nth;
}

void FakePlatform::throwAt(Call call, int nth) {
    const Lock lock(mutex_);
    throws_[call] = nth;
}

int FakePlatform::count(Call call) const {
    const Lock lock(mutex_);
    const auto found = counts_.find(call);
    return found == counts_.end() ? 0 : found->second;
}

bool FakePlatform::proceed(Call call) {
    const Lock lock(mutex_);
    // Counted before the plans are consulted, so a call that fails or throws counts too. With a
    // failure planned at 2, the first call passes, the second fails and the third passes again. If
    // both plans name the same count, the exception wins.
    const int n = ++counts_[call];
    const auto throwing = throws_.find(call);
    if (throwing != throws_.end() && throwing->second == n) throw std::bad_alloc();
    const auto failing = failures_.find(call);
    return failing == failures_.end() || failing->second != n;
}

bool FakePlatform::hasFolder(const std::string& resolved) const {
    const Lock lock(mutex_);
    return folders_.count(resolved) > 0;
}

bool FakePlatform::fileCanBeOpened(const std::string& path) {
    const Lock lock(mutex_);
    return files_.count(resolve(path)) > 0;
}

PathKind FakePlatform::probe(const std::string& path) {
    const Lock lock(mutex_);
    const std::string resolved = resolve(path);
    if (files_.count(resolved) > 0) return PathKind::regular;
    if (hasFolder(resolved)) return PathKind::directory;
    const auto node = nodes_.find(resolved);
    // A link whose target does not exist ends here as missing; inspectTarget() tells it apart with
    // isLink().
    return node == nodes_.end() ? PathKind::missing : node->second;
}

WriteTarget FakePlatform::inspectTarget(const std::string& path) {
    // The answer is filled in before afterInspect runs, so changes made by that hook do not show
    // in it. The inner block gives back the lock taken here first, so that a hook which waits does
    // not itself keep other threads out.
    WriteTarget target;
    {
        const Lock lock(mutex_);
        target.kind = probe(path);
        const std::string resolved = resolve(path);
        // Only a link is replaced by its end; any other path goes back as the caller spelt it,
        // relative or not.
        target.file = isLink(path) ? resolved : path;
        target.danglingLink = target.kind == PathKind::missing && isLink(path);
        target.readOnly = readOnly_.count(resolved) > 0;
        target.writable = target.kind != PathKind::missing && !target.readOnly;
        const auto links = linkCounts_.find(resolved);
        if (links != linkCounts_.end()) target.links = links->second;
        target.folderTakesFiles = lockedFolders_.count(folderOf(resolved)) == 0;
    }
    if (afterInspect) afterInspect(path);
    return target;
}

FileIdentity FakePlatform::identify(const std::string& path) {
    const Lock lock(mutex_);
    const std::string resolved = resolve(path);
    // Two names that lead to one file compare equal: with "/work/b" linked to "/work/a", both give
    // "file:/work/a". The prefix changes once the file exists, so an identity taken before it was
    // made does not match one taken after.
    return {(files_.count(resolved) > 0 ? "file:" : "path:") + resolved};
}

bool FakePlatform::readFile(const std::string& path, std::string& bytes) {
    const Lock lock(mutex_);
    if (!proceed(Call::readFile)) return false;
    const auto found = files_.find(resolve(path));
    if (found == files_.end()) return false;
    // Adds to what `bytes` already holds, and leaves it alone on failure.
    bytes += found->second;
    return true;
}

bool FakePlatform::readFileStart(const std::string& path, std::size_t count, std::string& bytes) {
    const Lock lock(mutex_);
    // Shares its counter with readFile(), so a planned failure counts both kinds of read together.
    if (!proceed(Call::readFile)) return false;
    const auto found = files_.find(resolve(path));
    if (found == files_.end()) return false;
    // A file shorter than `count` is given whole, and that is still a success.
    bytes += found->second.substr(0, count);
    return true;
}

bool FakePlatform::createTemporary(const std::string& directory, std::string& path, FileHandle& file) {
    const Lock lock(mutex_);
    if (!proceed(Call::createTemporary)) return false;
    const std::string folder = resolve(directory.empty() ? "." : directory);
    // Refused before any number or handle is used up, with `path` and `file` left as they were.
    if (!hasFolder(folder) || lockedFolders_.count(folder) > 0) return false;
    const std::string name = "~latmesh-" + std::to_string(nextTemporary_++) + ".tmp";
    // `directory` is joined as it stands, so it has to end in a slash. The path stays relative if
    // the directory was, while files_ and open_ hold the resolved one.
    path = (directory.empty() ? "./" : directory) + name;
    files_[resolve(path)] = "";
    file = nextHandle_++;
    open_[file] = resolve(path);
    return true;
}

bool FakePlatform::write(FileHandle file, std::string_view bytes) {
    const Lock lock(mutex_);
    if (!proceed(Call::write)) return false;
    // The handle leads to a path, and the bytes are added at the end of whatever that path names;
    // an unknown or closed handle fails.
    const auto found = open_.find(file);
    if (found == open_.end()) return false;
    // A stream keeps what it received; a file, its bytes.
    (nodes_.count(found->second) > 0 ? received_ : files_)[found->second].append(bytes.data(), bytes.size());
    return true;
}

bool FakePlatform::flush(FileHandle file) {
    const Lock lock(mutex_);
    return proceed(Call::flush) && open_.count(file) > 0;
}

bool FakePlatform::sync(FileHandle file) {
    const Lock lock(mutex_);
    if (!proceed(Call::sync)) return false;
    const auto found = open_.find(file);
    if (found == open_.end()) return false;
    synced.push_back(found->second);
    return true;
}

bool FakePlatform::close(FileHandle file) {
    const Lock lock(mutex_);
    // Kept apart from the erase so that a close made to fail still gives up the handle; a second
    // close of it then fails as unknown. A planned exception leaves the handle open.
    const bool ok = proceed(Call::close);
    const bool known = open_.erase(file) > 0;
    return ok && known;
}

// As a real rename, it replaces the name `to` itself: a link there would be
// replaced by the file, not followed.
bool FakePlatform::rename(const std::string& from, const std::string& to) {
    const Lock lock(mutex_);
    if (!proceed(Call::rename)) return false;
    const std::string source = resolve(from);
    // Made absolute only, whereas the source is followed through its links.
    const std::string target = absolute(to);
    const auto found = files_.find(source);
    if (found == files_.end() || hasFolder(target) || !hasFolder(folderOf(target))) return false;
    // The bytes are taken out before the old entry goes, so renaming a file onto itself keeps its
    // content.
    std::string bytes = std::move(found->second);
    files_.erase(found);
    links_.erase(target);
    nodes_.erase(target);
    files_[target] = std::move(bytes);
    return true;
}

bool FakePlatform::syncFolder(const std::string& path) {
    const Lock lock(mutex_);
    if (!proceed(Call::syncFolder)) return false;
    // `path` is a name inside the folder to sync: "/work/a.txt" records "/work/". The closing
    // slash tells folders from files in `synced`.
    synced.push_back(folderOf(absolute(path)) + "/");
    return true;
}

bool FakePlatform::syncFiles(const std::vector<std::string>& paths) {
    const Lock lock(mutex_);
    // The whole list counts as one call, so a planned failure records none of its files.
    if (!proceed(Call::syncFiles)) return false;
    for (const std::string& path : paths)
        if (!path.empty()) synced.push_back(resolve(path));
    return true;
}

bool FakePlatform::openStream(const std::string& path, FileHandle& file) {
    const Lock lock(mutex_);
    if (!proceed(Call::openStream)) return false;
    const std::string resolved = resolve(path);
    // Only nodes open this way; a regular file or a missing name is refused.
    if (nodes_.count(resolved) == 0) return false;
    file = nextHandle_++;
    open_[file] = resolved;
    return true;
}

bool FakePlatform::writeInPlace(const std::string& path, std::string_view bytes) {
    const Lock lock(mutex_);
    if (!proceed(Call::writeInPlace)) return false;
    const std::string resolved = resolve(path);
    // A node adds the bytes to what it received, while a file has its whole content replaced. A
    // missing file is not created.
    if (nodes_.count(resolved) > 0) {
        received_[resolved].append(bytes.data(), bytes.size());
        return true;
    }
    const auto found = files_.find(resolved);
    if (found == files_.end() || readOnly_.count(resolved) > 0) return false;
    found->second.assign(bytes.data(), bytes.size());
    return true;
}

void FakePlatform::remove(const std::string& path) {
    const Lock lock(mutex_);
    files_.erase(resolve(path));
}

std::string FakePlatform::readProfileString(const std::string& path, const std::string& section,
                                            const std::string& key, const std::string& fallback) {
    const Lock lock(mutex_);
    const auto found = files_.find(resolve(path));
    if (found == files_.end()) return fallback;
    // The fallback serves for a missing file as well as for a value that is not found.
    return profile::findValue(found->second, section, key).value_or(fallback);
}

StoreResult FakePlatform::writeProfileString(const std::string& path, const std::string& section,
                                             const std::string& key, const std::string& value) {
    const Lock lock(mutex_);
    const auto found = files_.find(resolve(path));
    // A missing file counts as empty text, so the first value written can create it.
    const std::string text = found == files_.end() ? std::string() : found->second;
    // Passes this object as the store, with the lock held from the reading of the old text until
    // the new text is stored, so no other thread's change falls between.
    return storeFile(*this, path, profile::withValue(text, section, key, value));
}

std::string FakePlatform::findProgram(const std::string& name) {
    const Lock lock(mutex_);
    const auto found = onPath.find(name);
    return found == onPath.end() ? std::string() : found->second;
}

StartResult FakePlatform::startDetached(const std::string& program, const std::string& commandLine) {
    const Lock lock(mutex_);
    StartResult result;
    result.started = proceed(Call::startDetached);
    // Only a start that succeeded is recorded; the last field is false here and true in
    // runAndWait().
    if (result.started) starts.push_back({program, commandLine, false});
    if (!result.started) result.error = "No such file or directory";
    return result;
}

RunResult FakePlatform::runAndWait(const std::string& program, const std::string& commandLine) {
    const Lock lock(mutex_);
    RunResult result;
    result.started = proceed(Call::runAndWait);
    if (result.started) {
        starts.push_back({program, commandLine, true});
        // The status is the one set beforehand in the member exitStatus; when the start fails, the
        // result keeps its default.
        result.exitStatus = exitStatus;
    } else {
        result.error = "No such file or directory";
    }
    return result;
}

}  // namespace platform
