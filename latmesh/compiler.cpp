#include "compiler.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "commandline.h"
#include "debuglevel.h"
#include "paths.h"

std::string buildCompilerCommandLine(const std::string& outputfile, const std::string& bglc_arguments) {
    const std::size_t placeholder = bglc_arguments.find("%s");
    if (placeholder != std::string::npos) {
        std::string commandLine = bglc_arguments;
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

namespace {

/// True when the file at `path` begins as a Windows program does.
bool isWindowsProgram(platform::Files& files, const std::string& path) {
    std::string start;
    return files.readFileStart(path, 2, start) && start == "MZ";
}

}  // namespace

std::optional<CompilerStart> planCompilerStart(platform::Files& files, const platform::PathSyntax& syntax,
                                              platform::Programs& programs, const Compilation& compilation) {
    const std::string& bglcpath = compilation.bglcpath;
    if (checkFile(files, syntax, bglcpath.c_str()) < 1) {
        std::printf("%s : Invalid path to bglc.exe\n", bglcpath.c_str());
        return std::nullopt;
    }
    if (programs.startsWindowsPrograms() || !isWindowsProgram(files, bglcpath))
        return CompilerStart{bglcpath, compilation.commandLine, bglcpath + " " + compilation.commandLine};

    std::string wine = compilation.wine;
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
    arguments.insert(arguments.begin(), bglcpath);
    return CompilerStart{wine, joinCommandLine(arguments), wine + " " + bglcpath + " " + compilation.wineCommandLine};
}

std::optional<std::string> wineProgram(platform::Files& files, const platform::PathSyntax& syntax,
                                       platform::Programs& programs, const Compilation& compilation) {
    if (checkFile(files, syntax, compilation.bglcpath.c_str()) < 1 || programs.startsWindowsPrograms() ||
        !isWindowsProgram(files, compilation.bglcpath))
        return std::nullopt;
    return compilation.wine.empty() ? programs.findProgram("wine") : compilation.wine;
}

namespace {

/// Plans the start and shows the command at DebugLevel > 1; nothing after a message.
std::optional<CompilerStart> prepareCompiler(platform::Files& files, const platform::PathSyntax& syntax,
                                            platform::Programs& programs, const Compilation& compilation) {
    std::optional<CompilerStart> start = planCompilerStart(files, syntax, programs, compilation);
    if (start && DebugLevel > 1) std::printf("bglc-command: %s\n", start->shown.c_str());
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
                  const Compilation& compilation) {
    const std::optional<CompilerStart> start = prepareCompiler(files, syntax, programs, compilation);
    if (!start) return -1;
    const platform::StartResult result = programs.startDetached(start->program, start->commandLine);
    if (!result.started) return reportNotStarted(compilation, result.error);
    return 0;
}

int runCompiler(platform::Files& files, const platform::PathSyntax& syntax, platform::Programs& programs,
                const Compilation& compilation) {
    const std::optional<CompilerStart> start = prepareCompiler(files, syntax, programs, compilation);
    if (!start) return -1;
    const platform::RunResult result = programs.runAndWait(start->program, start->commandLine);
    if (!result.started) return reportNotStarted(compilation, result.error);
    if (result.exitStatus != 0) {
        std::printf("%s : bglc.exe ended with exit status %d\n", compilation.outputfile.c_str(), result.exitStatus);
        return 1;
    }
    return 0;
}
