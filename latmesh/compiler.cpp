#include "compiler.h"

#include <cstdio>

#include "debuglevel.h"
#include "paths.h"
#include "platform.h"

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

/// Checks the compiler path and builds the command line for `settings.outputfile`;
/// false after a message when the path is not an existing file.
bool prepareCompiler(const Settings& settings, std::string& commandLine) {
    if (checkFile(settings.bglcpath.c_str()) < 1) {
        std::printf("%s : Invalid path to bglc.exe\n", settings.bglcpath.c_str());
        return false;
    }
    commandLine = buildCompilerCommandLine(settings.outputfile, settings.bglc_arguments);
    if (DebugLevel > 1) std::printf("bglc-command: %s %s\n", settings.bglcpath.c_str(), commandLine.c_str());
    // The compiler shares the console: what we printed comes before its output.
    std::fflush(stdout);
    return true;
}

/// A compiler that never ran must not end the run as a success.
int reportNotStarted(const Settings& settings, const std::string& error) {
    std::printf("%s : Can't start bglc.exe: %s\n", settings.bglcpath.c_str(), error.c_str());
    return -1;
}

}  // namespace

int startCompiler(const Settings& settings) {
    std::string commandLine;
    if (!prepareCompiler(settings, commandLine)) return -1;
    const platform::StartResult result = platform::startDetached(settings.bglcpath, commandLine);
    if (!result.started) return reportNotStarted(settings, result.error);
    return 0;
}

int runCompiler(const Settings& settings) {
    std::string commandLine;
    if (!prepareCompiler(settings, commandLine)) return -1;
    const platform::RunResult result = platform::runAndWait(settings.bglcpath, commandLine);
    if (!result.started) return reportNotStarted(settings, result.error);
    if (result.exitStatus != 0) {
        std::printf("%s : bglc.exe ended with exit status %d\n", settings.outputfile.c_str(), result.exitStatus);
        return 1;
    }
    return 0;
}
