#include "atomicfile.h"

#include <cerrno>
#include <utility>

#include "console.h"
#include "paths.h"

namespace platform {

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : files_(other.files_),
      store_(other.store_),
      syntax_(other.syntax_),
      final_(std::move(other.final_)),
      temporary_(std::move(other.temporary_)),
      identity_(std::move(other.identity_)),
      keptCopy_(std::move(other.keptCopy_)),
      syncs_(other.syncs_),
      file_(other.file_),
      way_(other.way_),
      open_(other.open_),
      finished_(other.finished_),
      failed_(other.failed_),
      failure_(other.failure_),
      folderSync_(other.folderSync_) {
    other.temporary_.clear();
    other.open_ = false;
    other.finished_ = false;
    other.way_ = Way::replaced;
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::fail(StoreOutcome why) {
    discard();
    failure_ = why;
    return false;
}

TargetShape shapeOf(const WriteTarget& found) {
    if (found.held) return TargetShape::held;
    if (found.danglingLink) return TargetShape::refused;
    switch (found.kind) {
        case PathKind::missing: return TargetShape::missing;
        case PathKind::regular:
            return !found.renamedOver() ? TargetShape::hardLinked
                   : found.link         ? TargetShape::linkedFile
                                        : TargetShape::file;
        case PathKind::fifo:
        case PathKind::characterDevice: return TargetShape::stream;
        case PathKind::directory:
        case PathKind::blockDevice:
        case PathKind::socket:
        case PathKind::other: break;
    }
    return TargetShape::refused;
}

namespace {

/// True when a target expected in the shape `expected` may be written as
/// one found in the shape `found`: the same, or a file that another writer
/// made or removed meanwhile, which is replaced alike.
bool writtenAlike(TargetShape expected, TargetShape found) {
    if (expected == TargetShape::unknown || expected == found) return true;
    const auto replacedAlike = [](TargetShape shape) {
        return shape == TargetShape::missing || shape == TargetShape::file;
    };
    return replacedAlike(expected) && replacedAlike(found);
}

}  // namespace

StoreOutcome refusalOf(const platform::WriteTarget& found) {
    // A descriptor the run holds is written into whatever it stands for,
    // if it is open for writing.
    if (found.held) return found.writable ? StoreResult::written : StoreResult::cannotOpen;
    if (found.danglingLink) return StoreResult::danglingLink;
    switch (found.kind) {
        case PathKind::directory: return {StoreResult::cannotOpen, StoreStep::none, SystemError::posix(EISDIR)};
        case PathKind::other: return StoreResult::cannotOpen;
        case PathKind::blockDevice: return StoreResult::blockDevice;
        case PathKind::socket: return StoreResult::socket;
        case PathKind::missing:
        case PathKind::regular:
        case PathKind::fifo:
        case PathKind::characterDevice: break;
    }
    if (found.readOnly) return StoreResult::readOnly;
    switch (found.obstacle) {
        case Obstacle::none: break;
        case Obstacle::nameTooLong: return StoreResult::nameTooLong;
        case Obstacle::immutable: return StoreResult::immutable;
        case Obstacle::appendOnly: return StoreResult::appendOnly;
        case Obstacle::stickyFolder: return StoreResult::stickyFolder;
        case Obstacle::nameCharacter: return StoreResult::nameCharacter;
        case Obstacle::nameEnd: return StoreResult::nameEnd;
    }
    // A file that is not replaced is written where it is, which it must allow.
    const bool replaced = found.kind == PathKind::missing || found.renamedOver();
    if (!replaced && !found.writable) return {StoreResult::cannotOpen, StoreStep::none, found.writeError};
    // Replacing needs a folder that takes the new file; a file that may be
    // written is written in place instead.
    if (!found.folderTakesFiles && found.kind == PathKind::missing)
        return {StoreResult::cannotOpen, StoreStep::none, found.folderError};
    if (!found.folderTakesFiles && !found.writable)
        return {StoreResult::cannotOpen, StoreStep::none,
                found.folderError.known() ? found.folderError : found.writeError};
    return StoreResult::written;
}

bool AtomicFile::open(const std::string& target, TargetShape expected) {
    discard();
    failed_ = false;
    failure_ = StoreResult::written;
    folderSync_ = SystemResult();
    keptCopy_.clear();
    WriteTarget found = files_.inspectTarget(target);
    if (!writtenAlike(expected, shapeOf(found))) return fail(StoreResult::changed);
    if (const StoreOutcome refused = refusalOf(found); !refused.written()) return fail(refused);
    final_ = found.file;
    if (found.held || found.kind == PathKind::fifo || found.kind == PathKind::characterDevice) {
        if (const SystemResult opened = store_.openStream(final_, file_); !opened)
            return fail({StoreResult::cannotOpen, StoreStep::open, opened.error()});
        way_ = Way::stream;
        open_ = true;
        return true;
    }
    const PathParts parts = splitPath(final_, syntax_);
    const std::string folder = parts.drive + parts.directory;
    // Replacing the name of a file with more than one would cut it off from
    // its other names; a mount point cannot be renamed over.
    const bool missing = found.kind == PathKind::missing;
    const bool replaceable = missing || found.renamedOver();
    SystemError whyNot;
    if (replaceable && found.folderTakesFiles) {
        const SystemResult made = store_.createTemporary(
            folder, missing ? TemporaryUse::newFile : TemporaryUse::replacement, temporary_, file_);
        if (made) {
            way_ = missing ? Way::created : Way::replaced;
            open_ = true;
            return true;
        }
        temporary_.clear();
        whyNot = made.error();
        // Where only trying told that the folder takes no new file, the file
        // is looked at again, to be written in place if it may be.
        const platform::WriteTarget again = files_.inspectTargetFully(target);
        if (again.folderTakesFiles) return fail({StoreResult::cannotOpen, StoreStep::open, whyNot});
        found.writable = again.writable;
        found.writeError = again.writeError;
    }
    // A file that may be written, in a folder that takes no new file, is
    // written in place, as a redirection of the shell would write it.
    if (missing) return fail({StoreResult::cannotOpen, StoreStep::open, whyNot.known() ? whyNot : found.folderError});
    if (found.kind == PathKind::regular && !found.writable)
        return fail({StoreResult::cannotOpen, StoreStep::open, found.writeError});
    // Its bytes wait in a temporary file, not in memory: a region may hold
    // thousands of such files, a map gigabytes.
    if (const SystemResult made = store_.createTemporary(folder, TemporaryUse::buffer, temporary_, file_); !made) {
        temporary_.clear();
        return fail({StoreResult::cannotOpen, StoreStep::open, made.error()});
    }
    // The file written is to be this one, found again by its identity.
    identity_ = files_.identify(final_).key;
    way_ = Way::inPlace;
    open_ = true;
    return true;
}

StoreOutcome AtomicFile::stillAsOpened() {
    const platform::WriteTarget now = files_.inspectTarget(final_);
    const TargetShape shape = shapeOf(now);
    // A file replaced by a rename must still be a plain file or no file: a
    // rename would put the new file in place of a link, a FIFO or a file
    // that was given a second name meanwhile. A file written in place must
    // still be a regular file.
    const bool alike = way_ == Way::inPlace ? now.kind == PathKind::regular
                                            : shape == TargetShape::missing || shape == TargetShape::file;
    if (!alike) return StoreResult::changed;
    return refusalOf(now);
}

void AtomicFile::write(std::string_view bytes) {
    if (failed_ || bytes.empty() || !open_ || finished_) return;
    // What this program printed before comes first on a shared stream
    // such as /dev/stdout.
    if (way_ == Way::stream) platform::flushStandardOutput();
    if (const SystemResult written = store_.write(file_, bytes); !written) failWith(StoreStep::write, written);
}

void AtomicFile::failWith(StoreStep step, SystemResult result) {
    if (failed_) return;
    failed_ = true;
    failure_ = {StoreResult::cannotWrite, step, result.error()};
}

bool AtomicFile::finish(bool sync) {
    if (finished_) return true;
    if (!open_) return fail(StoreResult::cannotOpen);
    // A stream has no disk to sync to, and a buffer's bytes are synced where they go.
    if (!failed_ && sync && way_ != Way::stream && way_ != Way::inPlace) {
        if (const SystemResult synced = store_.sync(file_); !synced) failWith(StoreStep::sync, synced);
    }
    // An unnamed file stays open until it is used: closing it would drop it.
    if (!unnamed()) {
        // Some errors of a write show only when the file is closed.
        if (const SystemResult closed = store_.close(file_); !closed) failWith(StoreStep::close, closed);
        open_ = false;
    }
    if (failed_) return fail(failure_);
    finished_ = true;
    return true;
}

bool AtomicFile::commit(bool syncFolder) {
    if (!finish()) return false;
    // A target that is no longer what open() found is refused: a rename, a
    // new name or a write in place would hit whatever the name holds now.
    if (way_ != Way::stream) {
        if (const StoreOutcome refused = stillAsOpened(); !refused.written()) return fail(refused);
    }
    switch (way_) {
        case Way::stream:
            way_ = Way::replaced;
            finished_ = false;
            return true;
        case Way::inPlace: {
            const StoreOutcome written = store_.writeInPlace({final_, identity_, syncs_}, temporary_, file_, keptCopy_);
            // The buffer is gone with the call.
            open_ = false;
            temporary_.clear();
            if (!written.written()) return fail(written);
            break;
        }
        case Way::created: {
            const bool unnamedFile = unnamed();
            const platform::NameResult named = store_.nameFile(temporary_, file_, final_);
            // An unnamed file is linked and closed, or gone.
            if (unnamedFile) open_ = false;
            if (named.naming == Naming::taken) return fail(StoreResult::nameTaken);
            if (named.naming != Naming::named) return fail({StoreResult::cannotWrite, StoreStep::name, named.error});
            break;
        }
        case Way::replaced:
            if (const SystemResult renamed = store_.rename(temporary_, final_); !renamed)
                return fail({StoreResult::cannotWrite, StoreStep::rename, renamed.error()});
            break;
    }
    temporary_.clear();
    finished_ = false;
    way_ = Way::replaced;
    // The file is in place, written whole. A folder that cannot be synced
    // leaves it there without the promise that its new entry (or, after a
    // write in place, the removal of the copy of its old bytes) survives a
    // crash of the system: not a failure of the file, but told.
    if (syncFolder) folderSync_ = store_.syncFolder(final_);
    return true;
}

void AtomicFile::discard() {
    if (open_) static_cast<void>(store_.close(file_));
    open_ = false;
    finished_ = false;
    if (!temporary_.empty()) store_.remove(temporary_);
    temporary_.clear();
    way_ = Way::replaced;
}

const std::string& AtomicFile::pendingPath() const {
    static const std::string none;
    if (!finished_ || way_ == Way::stream || way_ == Way::inPlace) return none;
    return unnamed() ? final_ : temporary_;
}

StoreOutcome storeFile(platform::Files& files, platform::FileStore& store, const platform::PathSyntax& syntax,
                       const std::string& path, std::string_view bytes) {
    AtomicFile file(files, store, syntax);
    if (!file.open(path)) return file.failure();
    file.write(bytes);
    if (!file.commit()) return file.failure();
    if (const SystemResult synced = file.folderSync(); !synced)
        return {StoreResult::written, StoreStep::syncFolder, synced.error()};
    return StoreResult::written;
}

}  // namespace platform
