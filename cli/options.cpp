#include "options.h"

#include <string>
#include <string_view>

#include "assertion.h"
#include "atomicfile.h"
#include "help.h"
#include "longoptions.h"
#include "numtext.h"
#include "paths.h"
#include "profile.h"
#include "storemessage.h"

using platform::StoreOutcome;
using platform::StoreResult;

namespace {

/// Walks the arguments left to right; an option's separate value is taken
/// from the next argument, whatever it holds.
class Arguments {
public:
    Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {}

    /// Moves to the next argument; false after the last.
    bool next() { return ++index_ < argc_; }
    int index() const { return index_; }
    std::string_view current() const { return argv_[index_]; }

    /// The value of the current option: the rest of its argument when there
    /// is any, else the next argument (consumed); nothing at the end of the line.
    std::optional<std::string_view> value() {
        if (current().size() > 2) return current().substr(2);
        return following();
    }

    /// The next argument (consumed); nothing at the end of the line.
    std::optional<std::string_view> following() {
        if (index_ + 1 < argc_) return std::string_view(argv_[++index_]);
        return std::nullopt;
    }

private:
    int argc_;
    char** argv_;
    int index_ = 0;
};

/// `text` with each CR, LF and NUL shown as "\\r", "\\n" and "\\0", so that a
/// message that quotes it stays on its line.
std::string escapedLineBreaks(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (c == '\0') shown += "\\0";
        else shown += c;
    }
    return shown;
}

/// Prints the message of the settings file `path` stored as `result` says:
/// why it failed, or the warning of a folder that could not be synced.
void reportSettingsStore(StoreOutcome result, const std::string& path, const platform::PathSyntax& syntax,
                         platform::Console& console) {
    if (!result.written()) {
        // Whatever kept the file from being written, it was not written.
        if (result == StoreResult::cannotOpen) result.result = StoreResult::cannotWrite;
        console.print(storeFailureMessage(result, "settings", path));
    } else if (result.step == platform::StoreStep::syncFolder) {
        const PathParts parts = splitPath(path, syntax);
        console.print(folderSyncWarning(path, parts.drive + parts.directory, result.error));
    }
}

/// Makes the settings file that -b writes ready for its key: its missing
/// folders made, mode 0700, and a user's settings file that stands in for one
/// found beside the program started with that file's bytes, so that later
/// runs, which find it first, read the same values. False after a message
/// when that fails.
bool prepareSettingsStore(platform::Files& files, platform::FileStore& store, const platform::PathSyntax& syntax,
                          const SettingsFile& file, platform::Console& console) {
    for (const std::string& folder : file.folders) {
        const platform::SystemResult made = store.makeFolder(folder, 0700);
        if (made) continue;
        console.print(
            withReason("Can't write settings file " + file.storePath + ": the folder " + folder + " cannot be made",
                       made.error()) +
            "\nStop\n");
        return false;
    }
    // Only a file of its own is started with those bytes: whatever is there
    // already is the profile store's to keep or to refuse.
    if (file.storePath == file.path || files.inspectTarget(file.storePath).kind != platform::PathKind::missing)
        return true;
    std::string bytes;
    if (!files.readRegularFile(file.path, bytes)) {
        console.print(storeFailureMessage(StoreResult::cannotOpen, "settings", file.path));
        return false;
    }
    const StoreOutcome result = platform::storeFile(files, store, syntax, file.storePath, bytes);
    reportSettingsStore(result, file.storePath, syntax, console);
    return result.written();
}

/// Checks the compiler path of option -b and stores it in the settings file.
/// False after a message when the settings file could not give it back as
/// it is (a line break would end its line and start others; blanks at its
/// ends and enclosing quotes are dropped when it is read, so that a later
/// run would start another file than the one checked here), when it does
/// not name an existing file, or when the settings file could not be
/// written or is refused (it then keeps its old bytes).
bool storeCompilerPath(platform::Files& files, platform::FileStore& store, const platform::PathSyntax& syntax,
                       platform::ProfileStore& profiles, const std::string& bglcpath, const SettingsFile& file,
                       platform::Console& console) {
    const char* problem = nullptr;
    switch (profile::storedValueProblem(bglcpath)) {
        case profile::ValueProblem::none: break;
        case profile::ValueProblem::lineBreak: problem = "it holds a line break"; break;
        case profile::ValueProblem::blankAtAnEnd: problem = "it begins or ends with a blank"; break;
        case profile::ValueProblem::inDoubleQuotes: problem = "it is enclosed in double quotes"; break;
        case profile::ValueProblem::inSingleQuotes: problem = "it is enclosed in single quotes"; break;
    }
    if (problem != nullptr) {
        console.print(escapedLineBreaks(bglcpath) + " : Invalid path to bglc.exe: " + problem + "\n");
        return false;
    }
    if (const std::string invalid = checkCompilerPath(files, syntax, bglcpath); !invalid.empty()) {
        console.print(invalid);
        return false;
    }
    if (!prepareSettingsStore(files, store, syntax, file, console)) return false;
    const StoreOutcome result = profiles.writeProfileString(file.storePath, "latmesh", "bglcpath", bglcpath);
    reportSettingsStore(result, file.storePath, syntax, console);
    return result.written();
}

}  // namespace

std::optional<int> parseArguments(platform::Files& files, platform::FileStore& store,
                                  const platform::PathSyntax& syntax, platform::ProfileStore& profiles,
                                  platform::Console& console, int argc, char** argv, SettingsRead& read,
                                  RunRequest& request) {
    Settings& settings = read.settings;
    OptionUse use{read, request, console, "", nullptr, [&](const std::string& bglcpath) {
                      return storeCompilerPath(files, store, syntax, profiles, bglcpath, read.file, console);
                  }};
    bool optionsEnded = false;
    for (Arguments arguments(argc, argv); arguments.next();) {
        const std::string_view argument = arguments.current();
        if (optionsEnded || argument.empty() || argument[0] != '-') {
            use.source = "argument " + std::to_string(arguments.index());
            use.key = "inputfile";
            if (!setText(argument, use, settings.inputfile)) return -1;
            read.replaced("inputfile");
            continue;
        }
        if (argument == "--") {
            // What follows names the input file, even when it begins with "-".
            optionsEnded = true;
            continue;
        }
        if (argument.size() > 1 && argument[1] == '-') {
            if (const std::optional<int> ending = applyLongOption(
                    argument, [&arguments] { return arguments.following(); }, read, request, console))
                return *ending;
            continue;
        }
        // Only an option of the table is taken, and it takes a value when the table says so.
        const ShortOption* const option = argument.size() > 1 ? findShortOption(argument[1]) : nullptr;
        if (option == nullptr) {
            // A run that did nothing must not report success.
            console.print(std::string(argv[arguments.index()]) +
                          " : Unknown argument.\nPlease use -h for a list of supported arguments.\n");
            return -1;
        }
        const OptionValue value = option->synopsis != nullptr ? arguments.value() : OptionValue();
        if (const std::optional<int> ending = applyShortOption(*option, value, use)) return *ending;
    }
    if (settings.debug > 0) {
        for (int i = 1; i < argc; ++i) console.print("argv[" + std::to_string(i) + "] = " + argv[i] + "\n");
    }
    return std::nullopt;
}
