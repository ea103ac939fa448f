// The messages of a file that could not be stored, and of one stored whose
// folder could not be synced: the text a user has always read, then why.
#pragma once

#include <string>

#include "storeresult.h"
#include "systemerror.h"

/// The system's reason `error` as a message ends with it, after ": ": its
/// text, and where that alone would mislead, what to do; empty for none.
std::string reasonOf(platform::SystemError error);

/// `text`, then ": " and the reason `error` when one is known.
std::string withReason(const std::string& text, platform::SystemError error);

/// "Can't open <kind> file <path>" or "Can't write <kind> file <path>", then
/// ": " and why (what refused it, naming `keptCopy` where the old bytes of a
/// file written in place are kept there, or the system's reason), and
/// "Stop", each on a line; empty for a file that was written.
std::string storeFailureMessage(const platform::StoreOutcome& outcome, const char* kind, const std::string& path,
                                const std::string& keptCopy = {});

/// The warning for `what` (a file's path, or "every file of the region"),
/// stored in the folder `folder` whose sync failed for `error`: the files
/// are new, but their new entries may not survive a crash of the system.
std::string folderSyncWarning(const std::string& what, const std::string& folder, platform::SystemError error);
