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

int startCompiler(const Settings& settings) {
    if (checkFile(settings.bglcpath.c_str()) < 1) {
        std::printf("%s : Invalid path to bglc.exe\n", settings.bglcpath.c_str());
        return -1;
    }
    const std::string commandLine = buildCompilerCommandLine(settings.outputfile, settings.bglc_arguments);
    if (DebugLevel > 1) std::printf("bglc-command: %s %s\n", settings.bglcpath.c_str(), commandLine.c_str());
    // The compiler shares the console: what we printed comes before its output.
    std::fflush(stdout);

    const platform::StartResult result = platform::startDetached(settings.bglcpath, commandLine);
    if (!result.started) {
        // A compiler that never ran must not end the run as a success.
        std::printf("%s : Can't start bglc.exe: %s\n", settings.bglcpath.c_str(), result.error.c_str());
        return -1;
    }
    return 0;
}
