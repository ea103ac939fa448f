/*
 * Pins the exact wording of the store failure messages and of the folder sync warning. Each of the
 * two has a table of rows, a fixture and one test body that GoogleTest runs once per row,
 * comparing the whole string, so a changed blank or line end fails too. Outcomes and errors are
 * built by hand in the rows, and no file is opened or written.
 */
#include "storemessage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

namespace {

using platform::StoreOutcome;
using platform::StoreResult;
using platform::StoreStep;
using platform::SystemError;

// One row of the failure table. Rows are filled by position, so the order of the fields matters.
struct ReportCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // Given either as a bare StoreResult, which converts to an outcome, or as a braced result,
    // step and error.
    StoreOutcome outcome;
    const char* kind;
    const char* path;
    // The complete expected text with its closing "\nStop\n"; empty for a file that was written.
    const char* printed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReportCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class StoreFailureMessage : public testing::TestWithParam<ReportCase> {};

// Leaves keptCopy at its default, so a row whose message names the kept copy would need another
// field and a fourth argument here.
TEST_P(StoreFailureMessage, NamesTheKindThePathAndTheReason) {
    const ReportCase& c = GetParam();
    EXPECT_EQ(storeFailureMessage(c.outcome, c.kind, c.path), c.printed);
}

constexpr SystemError posix(int number) { return SystemError::posix(number); }

// Rows with a bare result expect no system reason; those with an errno value show it after the
// colon. FullDisk, for example, leaves the switch with no refusal, so ENOSPC supplies the ending.
// FullDiskAtALink differs in its step but expects the same wording, since the message doesn't
// depend on the step.
INSTANTIATE_TEST_SUITE_P(
    Table, StoreFailureMessage,
    testing::Values(
        ReportCase{"Written", StoreResult::written, "KML", "m.kml", ""},
        ReportCase{"CannotOpen", StoreResult::cannotOpen, "output", "a.asm", "Can't open output file a.asm\nStop\n"},
        ReportCase{"CannotWrite", StoreResult::cannotWrite, "SVG", "m.svg", "Can't write SVG file m.svg\nStop\n"},
        ReportCase{"ReadOnly", StoreResult::readOnly, "output", "a.asm",
                   "Can't write output file a.asm: the file is read-only\nStop\n"},
        ReportCase{"DanglingLink", StoreResult::danglingLink, "settings", "latmesh.ini",
                   "Can't write settings file latmesh.ini: the symbolic link points to no file\nStop\n"},
        ReportCase{"BlockDevice", StoreResult::blockDevice, "SVG", "/dev/sda",
                   "Can't write SVG file /dev/sda: it is a block device\nStop\n"},
        ReportCase{"Socket", StoreResult::socket, "KML", "s", "Can't write KML file s: it is a socket\nStop\n"},
        ReportCase{"NameTaken", StoreResult::nameTaken, "output", "new.asm",
                   "Can't write output file new.asm: another file took its name while it was written\nStop\n"},
        ReportCase{"MissingFolder",
                   {StoreResult::cannotOpen, StoreStep::none, posix(ENOENT)},
                   "output",
                   "nodir/g.asm",
                   "Can't open output file nodir/g.asm: No such file or directory\nStop\n"},
        ReportCase{"Folder",
                   {StoreResult::cannotOpen, StoreStep::none, posix(EISDIR)},
                   "output",
                   "adir",
                   "Can't open output file adir: Is a directory\nStop\n"},
        ReportCase{"NoPermission",
                   {StoreResult::cannotOpen, StoreStep::open, posix(EACCES)},
                   "GeoJSON",
                   "ro/m.json",
                   "Can't open GeoJSON file ro/m.json: Permission denied\nStop\n"},
        ReportCase{"FileAsFolder",
                   {StoreResult::cannotOpen, StoreStep::none, posix(ENOTDIR)},
                   "output",
                   "afile/g.asm",
                   "Can't open output file afile/g.asm: Not a directory\nStop\n"},
        ReportCase{"FullDisk",
                   {StoreResult::cannotWrite, StoreStep::write, posix(ENOSPC)},
                   "output",
                   "g_130_100.asm",
                   "Can't write output file g_130_100.asm: No space left on device\nStop\n"},
        ReportCase{"FullDiskAtALink",
                   {StoreResult::cannotWrite, StoreStep::name, posix(ENOSPC)},
                   "output",
                   "g.asm",
                   "Can't write output file g.asm: No space left on device\nStop\n"},
        ReportCase{"TooManyOpenFiles",
                   {StoreResult::cannotOpen, StoreStep::open, posix(EMFILE)},
                   "output",
                   "g.asm",
                   "Can't open output file g.asm: Too many open files (raise the limit of open files with "
                   "ulimit -n)\nStop\n"},
        // A refusal says what refused the file, not the system's word for it.
        ReportCase{"RefusalBeforeReason",
                   {StoreResult::changed, StoreStep::rename, posix(EIO)},
                   "output",
                   "g.asm",
                   "Can't write output file g.asm: it changed while the run was writing\nStop\n"}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// One row of the warning table, also filled by position; its name follows the same rules as in
// ReportCase.
struct WarningCase {
    const char* name;
    // The subject of the closing "is written", so it can be a path or a phrase.
    const char* what;
    // Printed as given, with its trailing slash.
    const char* folder;
    SystemError error;
    const char* printed;
};

void PrintTo(const WarningCase& c, std::ostream* out) { *out << c.name; }

// A fixture of its own, because a parameterized suite takes rows of a single type.
class FolderSyncWarning : public testing::TestWithParam<WarningCase> {};

TEST_P(FolderSyncWarning, NamesTheFolderTheReasonAndWhatIsNew) {
    const WarningCase& c = GetParam();
    EXPECT_EQ(folderSyncWarning(c.what, c.folder, c.error), c.printed);
}

// The rows cover the three forms of the reason: the system's text for EACCES and EIO, the
// replacement for EINVAL, and none for a default SystemError. CurrentFolder also checks that an
// empty folder prints as ".".
INSTANTIATE_TEST_SUITE_P(
    Table, FolderSyncWarning,
    testing::Values(
        WarningCase{"Unreadable", "wx/g.asm", "wx/", posix(EACCES),
                    "Warning: Can't sync the folder wx/ to the disk: Permission denied; wx/g.asm is written, but may "
                    "not survive a crash of the system\n"},
        WarningCase{"CurrentFolder", "every file of the region", "", posix(EIO),
                    "Warning: Can't sync the folder . to the disk: Input/output error; every file of the region is "
                    "written, but may not survive a crash of the system\n"},
        // "Invalid argument" would read as the run's own fault.
        WarningCase{"FileSystemCannot", "g.asm", "/mnt/", posix(EINVAL),
                    "Warning: Can't sync the folder /mnt/ to the disk: its file system cannot sync folders; g.asm is "
                    "written, but may not survive a crash of the system\n"},
        WarningCase{"NoReason", "g.asm", "out/", SystemError(),
                    "Warning: Can't sync the folder out/ to the disk; g.asm is written, but may not survive a crash "
                    "of the system\n"}),
    [](const testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });

}  // namespace
