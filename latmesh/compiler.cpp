/*
 * Prepares and starts the compiler for one output file, either directly or through Wine.
 * planCompilerStart decides on the program and its command line, or gives a message instead;
 * prepareCompiler prints that message, the macro file warnings and the trace, and flushes the
 * console. startCompiler and runCompiler both go through it and differ in whether they wait for
 * the compiler to end.
 */
#include "compiler.h"

#include <algorithm>
#include <vector>

#include "commandline.h"
#include "paths.h"
#include "settings.h"

// Only the first "%s" is replaced, and the file name goes in without quotes, so the arguments must
// bring any quotes they need. For a.asm, "-x %s" gives "-x a.asm", while "-x" gives /BGL "a.asm"
// -x.
std::string buildCompilerCommandLine(const std::string& outputfile, const std::string& bglc_arguments) {
    const std::size_t placeholder = bglc_arguments.find("%s");
    if (placeholder != std::string::npos) {
        std::string commandLine = bglc_arguments;
        commandLine.replace(placeholder, 2, outputfile);
        return commandLine;
    }
    return "/BGL \"" + outputfile + "\" " + bglc_arguments;
}

// Maps an absolute Unix path to Wine's Z: drive, which by default stands for the root folder:
// /home/a.asm becomes Z:\home\a.asm. An empty or relative path comes back as it is, with its
// slashes kept.
std::string wineFilePath(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

// The folder in a form fit for messages, without the closing separator: a directory of /opt/sdk/
// gives /opt/sdk. A directory of one character is the root and keeps its separator, since nothing
// would be left otherwise. Without a directory the drive alone is given, or "." when there is none
// either.
std::string compilerFolder(const platform::PathSyntax& syntax, const std::string& bglcpath) {
    const PathParts parts = splitPath(bglcpath, syntax);
    if (parts.directory.empty()) return parts.drive.empty() ? "." : parts.drive;
    // The directory ends with its separator, a single byte.
    const std::size_t kept = parts.directory.size() > 1 ? parts.directory.size() - 1 : 1;
    return parts.drive + parts.directory.substr(0, kept);
}

std::string warnOfMissingMacroFiles(platform::Files& files, const platform::PathSyntax& syntax,
                                    const std::string& bglcpath) {
    // The compiler looks for the files that the source includes beside its own file.
    static constexpr const char* macroFiles[] = {"TDFMacros.inc", "TDFHeaders.inc", "LatMesh.inc"};
    const PathParts parts = splitPath(bglcpath, syntax);
    const std::string folder = compilerFolder(syntax, bglcpath);
    std::string warnings;
    for (const char* name : macroFiles) {
        // The path is built from the split parts, not from `folder`, which has lost its closing
        // separator and may be "." for a bare file name.
        if (files.fileCanBeOpened(parts.drive + parts.directory + name)) continue;
        warnings += std::string("Warning: ") + name + " is not in " + folder + ": bglc.exe will not find it\n";
    }
    return warnings;
}

namespace {

/// True when the file at `path` begins as a Windows program does.
bool isWindowsProgram(platform::Files& files, const std::string& path) {
    std::string start;
    // A file that cannot be read counts as no Windows program, so it would be started directly.
    return files.readFileStart(path, 2, start) && start == "MZ";
}

}  // namespace

// Gives either a start with `message` left empty, or nullopt with the reason in `message`. The
// compiler's path is checked first, because the choice between a direct start and Wine reads the
// file's first bytes.
std::optional<CompilerStart> planCompilerStart(platform::Files& files, const platform::PathSyntax& syntax,
                                               platform::Programs& programs, const Compilation& compilation,
                                               std::string& message) {
    const std::string& bglcpath = compilation.bglcpath;
    message = checkCompilerPath(files, syntax, bglcpath);
    if (!message.empty()) return std::nullopt;
    if (programs.startsWindowsPrograms() || !isWindowsProgram(files, bglcpath))
        return CompilerStart{bglcpath, compilation.commandLine, bglcpath + " " + compilation.commandLine};

    std::string wine = compilation.wine;
    // A configured wine that fails the check ends the plan; the search for an installed one is
    // made only when none is configured.
    if (!wine.empty() && checkFile(files, syntax, wine.c_str()) < 1) {
        message = wine + " : Invalid path to wine\n";
        return std::nullopt;
    }
    if (wine.empty()) wine = programs.findProgram("wine");
    if (wine.empty()) {
        message = bglcpath + " : bglc.exe is a Windows program: install Wine or set wine in latmesh.ini\n";
        return std::nullopt;
    }
    // Wine takes the program and its arguments as a vector and builds the
    // Windows command line from them again.
    std::vector<std::string> arguments = splitCommandLine(compilation.wineCommandLine);
    // The compiler's path goes in as an argument of its own after the split, so spaces in it
    // cannot break it up. The last field of the result is joined plainly, as it is only the text
    // shown in the trace.
    arguments.insert(arguments.begin(), bglcpath);
    return CompilerStart{wine, joinCommandLine(arguments), wine + " " + bglcpath + " " + compilation.wineCommandLine};
}

// Makes the same choice as planCompilerStart but prints and reports nothing. nullopt means that
// Wine plays no part or the compiler's file fails its check; a configured wine is returned without
// being checked.
std::optional<std::string> wineProgram(platform::Files& files, const platform::PathSyntax& syntax,
                                       platform::Programs& programs, const Compilation& compilation) {
    if (checkFile(files, syntax, compilation.bglcpath.c_str()) < 1 || programs.startsWindowsPrograms() ||
        !isWindowsProgram(files, compilation.bglcpath))
        return std::nullopt;
    return compilation.wine.empty() ? programs.findProgram("wine") : compilation.wine;
}

namespace {

/// Plans the start, warns of the missing macro files and traces the command
/// at level 2; nothing after a message.
std::optional<CompilerStart> prepareCompiler(platform::Files& files, const platform::PathSyntax& syntax,
                                             platform::Programs& programs, platform::Console& console,
                                             const Compilation& compilation, Trace trace) {
    std::string message;
    std::optional<CompilerStart> start = planCompilerStart(files, syntax, programs, compilation, message);
    // The message is empty when the plan succeeded, so this shows text only for a failure.
    console.print(message);
    if (start && compilation.checkMacroFiles)
        console.print(warnOfMissingMacroFiles(files, syntax, compilation.bglcpath));
    if (start && trace.at(2)) trace.put("bglc-command: " + start->shown + "\n");
    // The compiler shares the console: what we printed comes before its
    // output. A failure shows again at the run's end, which tells it.
    static_cast<void>(console.flush());
    return start;
}

/// A compiler that never ran must not end the run as a success.
int reportNotStarted(platform::Console& console, const Compilation& compilation, const std::string& error) {
    console.print(compilation.bglcpath + " : Can't start bglc.exe: " + error + "\n");
    return -1;
}

}  // namespace

// Returns 0 as soon as the compiler has started; how its compilation ends is not seen here.
int startCompiler(platform::Files& files, const platform::PathSyntax& syntax, platform::Programs& programs,
                  platform::Console& console, const Compilation& compilation, Trace trace) {
    const std::optional<CompilerStart> start = prepareCompiler(files, syntax, programs, console, compilation, trace);
    if (!start) return -1;
    const platform::StartResult result = programs.startDetached(start->program, start->commandLine);
    if (!result.started) return reportNotStarted(console, compilation, result.error);
    return 0;
}

// Keeps two failures apart by sign, which compileEach relies on: -1 when the compiler did not
// start, 1 when it ran and ended with any status but 0. The exit status itself is only printed, so
// a negative one cannot be taken for a failed start.
int runCompiler(platform::Files& files, const platform::PathSyntax& syntax, platform::Programs& programs,
                platform::Console& console, const Compilation& compilation, Trace trace) {
    const std::optional<CompilerStart> start = prepareCompiler(files, syntax, programs, console, compilation, trace);
    if (!start) return -1;
    const platform::RunResult result = programs.runAndWait(start->program, start->commandLine);
    if (!result.started) return reportNotStarted(console, compilation, result.error);
    if (result.exitStatus != 0) {
        console.print(
            compilation.outputfile + " : bglc.exe ended with exit status " + std::to_string(result.exitStatus) + "\n");
        return 1;
    }
    return 0;
}
