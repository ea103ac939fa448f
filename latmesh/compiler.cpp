/*
 * Turns a compilation into a program and a command line, then starts it detached or waits for its
 * end. Both kinds of start go through prepareCompiler, which plans, warns of missing macro files,
 * traces and flushes, in that order. The plan picks between the compiler itself and Wine, and each
 * refusal prints its message before it comes back as an empty optional.
 */
#include "compiler.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "commandline.h"
#include "paths.h"
#include "settings.h"

std::string buildCompilerCommandLine(const std::string& outputfile, const std::string& bglc_arguments) {
    const std::size_t placeholder = bglc_arguments.find("%s");
    if (placeholder != std::string::npos) {
        std::string commandLine = bglc_arguments;
        // The search ran before the path is put in, so a "%s" within the path stays text. Quotes
        // around a path with blanks must come from the arguments here.
        commandLine.replace(placeholder, 2, outputfile);
        return commandLine;
    }
    return "/BGL \"" + outputfile + "\" " + bglc_arguments;
}

std::string wineFilePath(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

std::string compilerFolder(const platform::PathSyntax& syntax, const std::string& bglcpath) {
    const PathParts parts = splitPath(bglcpath, syntax);
    // Without a directory the drive is all that can name the folder: "C:bglc.exe" gives "C:", and
    // "bglc.exe" gives ".".
    if (parts.directory.empty()) return parts.drive.empty() ? "." : parts.drive;
    // The directory ends with its separator, a single byte.
    const std::size_t kept = parts.directory.size() > 1 ? parts.directory.size() - 1 : 1;
    // Of "/fs/" three of the four bytes are kept; of "/" the single byte stays, since dropping it
    // would no longer name the root.
    return parts.drive + parts.directory.substr(0, kept);
}

void warnOfMissingMacroFiles(platform::Files& files, const platform::PathSyntax& syntax, const std::string& bglcpath) {
    // The compiler looks for the files that the source includes beside its own file.
    static constexpr const char* macroFiles[] = {"TDFMacros.inc", "TDFHeaders.inc", "LatMesh.inc"};
    const PathParts parts = splitPath(bglcpath, syntax);
    const std::string folder = compilerFolder(syntax, bglcpath);
    for (const char* name : macroFiles) {
        // The directory still ends with its separator, so the name is joined to it directly;
        // `folder`, which has lost it, serves the message only.
        if (files.fileCanBeOpened(parts.drive + parts.directory + name)) continue;
        std::printf("Warning: %s is not in %s: bglc.exe will not find it\n", name, folder.c_str());
    }
}

namespace {

/// True when the file at `path` begins as a Windows program does.
bool isWindowsProgram(platform::Files& files, const std::string& path) {
    std::string start;
    // A file of one byte cannot equal "MZ" and so counts as no Windows program.
    return files.readFileStart(path, 2, start) && start == "MZ";
}

}  // namespace

std::optional<CompilerStart> planCompilerStart(platform::Files& files, const platform::PathSyntax& syntax,
                                              platform::Programs& programs, const Compilation& compilation) {
    const std::string& bglcpath = compilation.bglcpath;
    if (!checkCompilerPath(files, syntax, bglcpath)) return std::nullopt;
    // The order of the two tests matters: the file's first bytes are read only where the system
    // cannot start Windows programs itself.
    if (programs.startsWindowsPrograms() || !isWindowsProgram(files, bglcpath))
        return CompilerStart{bglcpath, compilation.commandLine, bglcpath + " " + compilation.commandLine};

    std::string wine = compilation.wine;
    // A wine setting that is not a file ends the planning; it does not fall back to the search on
    // PATH.
    if (!wine.empty() && checkFile(files, syntax, wine.c_str()) < 1) {
        std::printf("%s : Invalid path to wine\n", wine.c_str());
        return std::nullopt;
    }
    if (wine.empty()) wine = programs.findProgram("wine");
    if (wine.empty()) {
        std::printf("%s : bglc.exe is a Windows program: install Wine or set wine in latmesh.ini\n",
                    bglcpath.c_str());
        return std::nullopt;
    }
    // Wine takes the program and its arguments as a vector and builds the
    // Windows command line from them again.
    std::vector<std::string> arguments = splitCommandLine(compilation.wineCommandLine);
    // The compiler's path goes in after the split, as one piece, so a blank in "/my fs/BGLC.EXE"
    // does not divide it. The text for the trace is plain joining and gets no such quoting.
    arguments.insert(arguments.begin(), bglcpath);
    return CompilerStart{wine, joinCommandLine(arguments), wine + " " + bglcpath + " " + compilation.wineCommandLine};
}

namespace {

/// Plans the start, warns of the missing macro files and traces the command
/// at level 2; nothing after a message.
std::optional<CompilerStart> prepareCompiler(platform::Files& files, const platform::PathSyntax& syntax,
                                            platform::Programs& programs, const Compilation& compilation,
                                            Trace trace) {
    std::optional<CompilerStart> start = planCompilerStart(files, syntax, programs, compilation);
    // The warning waits for a plan, so a compiler that was refused gives only its own message.
    if (start && compilation.checkMacroFiles) warnOfMissingMacroFiles(files, syntax, compilation.bglcpath);
    if (start && trace.at(2)) trace.put("bglc-command: " + start->shown + "\n");
    // The compiler shares the console: what we printed comes before its output.
    std::fflush(stdout);
    return start;
}

/// A compiler that never ran must not end the run as a success.
int reportNotStarted(const Compilation& compilation, const std::string& error) {
    std::printf("%s : Can't start bglc.exe: %s\n", compilation.bglcpath.c_str(), error.c_str());
    return -1;
}

}  // namespace

int startCompiler(platform::Files& files, const platform::PathSyntax& syntax, platform::Programs& programs,
                  const Compilation& compilation, Trace trace) {
    const std::optional<CompilerStart> start = prepareCompiler(files, syntax, programs, compilation, trace);
    if (!start) return -1;
    const platform::StartResult result = programs.startDetached(start->program, start->commandLine);
    // Only a failed start is seen here; how a detached compiler ends is not.
    if (!result.started) return reportNotStarted(compilation, result.error);
    return 0;
}

int runCompiler(platform::Files& files, const platform::PathSyntax& syntax, platform::Programs& programs,
                const Compilation& compilation, Trace trace) {
    const std::optional<CompilerStart> start = prepareCompiler(files, syntax, programs, compilation, trace);
    if (!start) return -1;
    const platform::RunResult result = programs.runAndWait(start->program, start->commandLine);
    if (!result.started) return reportNotStarted(compilation, result.error);
    // The result is 1 and not -1, because compileEach goes on to the next file after the one and
    // stops after the other.
    if (result.exitStatus != 0) {
        std::printf("%s : bglc.exe ended with exit status %d\n", compilation.outputfile.c_str(), result.exitStatus);
        return 1;
    }
    return 0;
}
