/*
 * Turns the outcome of storing a file into the text a user reads. A failure is explained either by
 * a refusal worded here or by the system's own reason, which reaches the message through
 * withReason and reasonOf. The sync warning calls reasonOf directly, because its reason stands in
 * the middle of a sentence. These functions only build strings; printing is left to the caller.
 */
#include "storemessage.h"

#include <cerrno>

using platform::StoreResult;
using platform::SystemError;

std::string reasonOf(SystemError error) {
    std::string text = platform::reasonText(error);
    // A limit of the run, not of the file: say what lifts it (the number of
    // jobs already adapts to it).
    if (error.is(EMFILE)) text += " (raise the limit of open files with ulimit -n)";
    return text;
}

// Tests known() first, so that a text without a reason doesn't end in a bare colon.
std::string withReason(const std::string& text, SystemError error) {
    return error.known() ? text + ": " + reasonOf(error) : text;
}

std::string storeFailureMessage(const platform::StoreOutcome& outcome, const char* kind, const std::string& path,
                                const std::string& keptCopy) {
    // Stays empty for cannotWrite alone, which sends that case to the system's reason below. A new
    // StoreResult needs its own case, or it would be reported like cannotWrite.
    std::string refusal;
    switch (outcome.result) {
        case StoreResult::written: return "";
        case StoreResult::cannotOpen:
            return withReason(std::string("Can't open ") + kind + " file " + path, outcome.error) + "\nStop\n";
        case StoreResult::cannotWrite: break;
        case StoreResult::readOnly: refusal = "the file is read-only"; break;
        case StoreResult::danglingLink: refusal = "the symbolic link points to no file"; break;
        case StoreResult::blockDevice: refusal = "it is a block device"; break;
        case StoreResult::socket: refusal = "it is a socket"; break;
        case StoreResult::nameTooLong: refusal = "the name is too long for its folder"; break;
        case StoreResult::immutable: refusal = "the file is immutable"; break;
        case StoreResult::appendOnly: refusal = "the file is append-only"; break;
        case StoreResult::stickyFolder: refusal = "the file belongs to another user in a sticky folder"; break;
        case StoreResult::nameCharacter:
            refusal = "Windows takes none of < > : \" | ? * or a control character in a name; choose another name";
            break;
        case StoreResult::nameEnd:
            refusal =
                "Windows drops a dot or blank at the end of a name and would write another file; choose another name";
            break;
        case StoreResult::changed: refusal = "it changed while the run was writing"; break;
        case StoreResult::nameTaken: refusal = "another file took its name while it was written"; break;
        // This case and keptCopyInTheWay are the ones that use keptCopy; with its empty default
        // the sentence would name no file.
        case StoreResult::oldBytesKept:
            refusal = "its old bytes could not be put back and are kept in " + keptCopy;
            break;
        case StoreResult::keptCopyInTheWay:
            refusal = keptCopy + ", where its old bytes would be kept while it is written in place, holds another file";
            break;
    }
    const std::string start = std::string("Can't write ") + kind + " file " + path;
    // A refusal wins over outcome.error: changed with EIO prints only that the file changed.
    if (!refusal.empty()) return start + ": " + refusal + "\nStop\n";
    return withReason(start, outcome.error) + "\nStop\n";
}

std::string folderSyncWarning(const std::string& what, const std::string& folder, SystemError error) {
    // Asked to sync a folder, a file system that cannot answers "Invalid
    // argument" or "Operation not supported", which would read as the run's fault.
    const bool cannot = error.is(EINVAL) || error.is(EOPNOTSUPP);
    const std::string reason = cannot ? std::string("its file system cannot sync folders") : reasonOf(error);
    // An empty folder means the current one and prints as "."; an empty reason drops its colon
    // too, giving "to the disk; g.asm is written".
    return "Warning: Can't sync the folder " + (folder.empty() ? std::string(".") : folder) + " to the disk" +
           (reason.empty() ? std::string() : ": " + reason) + "; " + what +
           " is written, but may not survive a crash of the system\n";
}
