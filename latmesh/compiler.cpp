#include "compiler.h"

#include <cstdio>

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

namespace {

/// Checks the compiler path; false after a message when it is not an existing file.
bool prepareCompiler(platform::Platform& system, const Compilation& compilation) {
    if (checkFile(system, compilation.bglcpath.c_str()) < 1) {
        std::printf("%s : Invalid path to bglc.exe\n", compilation.bglcpath.c_str());
        return false;
    }
    if (DebugLevel > 1)
        std::printf("bglc-command: %s %s\n", compilation.bglcpath.c_str(), compilation.commandLine.c_str());
    // The compiler shares the console: what we printed comes before its output.
    std::fflush(stdout);
    return true;
}

/// A compiler that never ran must not end the run as a success.
int reportNotStarted(const Compilation& compilation, const std::string& error) {
    std::printf("%s : Can't start bglc.exe: %s\n", compilation.bglcpath.c_str(), error.c_str());
    return -1;
}

}  // namespace

int startCompiler(platform::Platform& system, const Compilation& compilation) {
    if (!prepareCompiler(system, compilation)) return -1;
    const platform::StartResult result = system.startDetached(compilation.bglcpath, compilation.commandLine);
    if (!result.started) return reportNotStarted(compilation, result.error);
    return 0;
}

int runCompiler(platform::Platform& system, const Compilation& compilation) {
    if (!prepareCompiler(system, compilation)) return -1;
    const platform::RunResult result = system.runAndWait(compilation.bglcpath, compilation.commandLine);
    if (!result.started) return reportNotStarted(compilation, result.error);
    if (result.exitStatus != 0) {
        std::printf("%s : bglc.exe ended with exit status %d\n", compilation.outputfile.c_str(), result.exitStatus);
        return 1;
    }
    return 0;
}
