// Starting the BGL compiler on a file just written.
#pragma once

#include <optional>
#include <string>

#include "console.h"
#include "files.h"
#include "pathsyntax.h"
#include "programs.h"
#include "tracesink.h"

/// The compiler's command line: `bglc_arguments` with its first "%s" replaced
/// by `outputfile` when it holds one (nothing else changed or added), else
/// "/BGL \"<outputfile>\" <bglc_arguments>" (with its trailing blank when the
/// arguments are empty). Built whole, never cut.
std::string buildCompilerCommandLine(const std::string& outputfile, const std::string& bglc_arguments);

/// `path` in the form a Windows program under Wine reads: an absolute path
/// on Wine's drive Z:, which stands for the root of the file system, with
/// backslashes ("/home/me/grid.asm" gives "Z:\\home\\me\\grid.asm"); a
/// relative path unchanged, since the program runs in the same folder.
std::string wineFilePath(const std::string& path);

/// One start of the compiler: its file and its command line.
struct Compilation {
    std::string bglcpath;         ///< the compiler's file
    std::string outputfile;       ///< the file it compiles
    std::string commandLine;      ///< from buildCompilerCommandLine
    std::string wineCommandLine;  ///< the same with the file as wineFilePath gives it
    std::string wine;             ///< the wine setting: Wine's file, or empty to find it on PATH
    bool checkMacroFiles = true;  ///< warn of the macro files missing beside the compiler before it starts
};

/// The folder of the compiler's file `bglcpath`, spelled as the path spells
/// it: the drive and the folders up to the last separator, without that
/// separator unless it is all there is after the drive ("/", "C:\\"); the
/// drive alone for "C:bglc.exe"; "." when the path names no folder.
std::string compilerFolder(const platform::PathSyntax& syntax, const std::string& bglcpath);

/// For each macro file that the scenery source includes (TDFMacros.inc,
/// TDFHeaders.inc, LatMesh.inc, in that order) and that cannot be opened
/// beside the compiler's file `bglcpath`, the line "Warning: <name> is not in
/// <compilerFolder>: bglc.exe will not find it"; empty when all are there.
/// Opens none of them for more than that, and reads none.
std::string warnOfMissingMacroFiles(platform::Files& files, const platform::PathSyntax& syntax,
                                    const std::string& bglcpath);

/// How the system is asked to start a compilation.
struct CompilerStart {
    std::string program;      ///< the file the system runs
    std::string commandLine;  ///< its command line (Windows form, without the program in front)
    std::string shown;        ///< the whole command, as the traces of level 2 show it
};

/// Decides how `compilation` starts. A compiler that is a Windows program
/// (its file begins with "MZ") on a system that cannot run one itself runs
/// under Wine: the program is Wine (the wine setting, else "wine" found on
/// PATH), and its arguments are the compiler's file followed by the pieces of
/// wineCommandLine as a Windows program splits it. Any other compiler is the
/// program itself, with commandLine. Nothing, with `message` set to why, when
/// the compiler path or the wine setting is not an existing file, or when
/// Wine is needed and not found.
std::optional<CompilerStart> planCompilerStart(platform::Files& files, const platform::PathSyntax& syntax,
                                               platform::Programs& programs, const Compilation& compilation,
                                               std::string& message);

/// The Wine program that `compilation` would run under, as planCompilerStart
/// finds it, without a message: nothing when the compiler runs without Wine
/// (its file cannot be opened, it is no Windows program, or the system
/// starts Windows programs itself); an empty text when Wine is needed and
/// none is found.
std::optional<std::string> wineProgram(platform::Files& files, const platform::PathSyntax& syntax,
                                       platform::Programs& programs, const Compilation& compilation);

/// Starts the compilation as planCompilerStart decides, as a detached
/// process, and returns at once without waiting for it. Returns 0 when it
/// was started; -1 after a message when it cannot be planned or the system
/// could not start it. Once it is planned, and before it starts, warns of
/// the missing macro files (when `checkMacroFiles`) and traces the command at
/// level 2. Messages and warnings go to `console`, which is flushed before
/// the compiler starts, so that they come before what the compiler prints.
int startCompiler(platform::Files& files, const platform::PathSyntax& syntax, platform::Programs& programs,
                  platform::Console& console, const Compilation& compilation, Trace trace);

/// Runs the compilation as startCompiler starts it, and waits until it has
/// ended. Returns 0 when it ended with exit status 0; 1 after a message naming
/// the file when it ended with another; -1 after a message when it could not
/// be started at all. Traces the command at level 2.
int runCompiler(platform::Files& files, const platform::PathSyntax& syntax, platform::Programs& programs,
                platform::Console& console, const Compilation& compilation, Trace trace);
