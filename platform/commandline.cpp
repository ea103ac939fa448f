/*
 * Turns a Windows command line into an argument vector and back. splitCommandLine walks the text
 * once with one index and reads each quote by the parity of the backslashes before it.
 * joinCommandLine writes quoting that this walk undoes, so a change to the rules of one has to be
 * matched in the other.
 */
#include "commandline.h"

#include "textscan.h"

std::vector<std::string> splitCommandLine(const std::string& commandLine) {
    std::vector<std::string> arguments;
    const std::size_t end = commandLine.size();
    std::size_t i = 0;
    for (;;) {
        while (i < end && isBlank(commandLine[i])) ++i;
        if (i == end) break;

        // One argument: runs until a blank outside quotes or the end.
        std::string argument;
        bool inQuotes = false;
        for (;;) {
            // The run is held back until the next character shows whether it must be halved.
            std::size_t backslashes = 0;
            while (i < end && commandLine[i] == '\\') {
                ++backslashes;
                ++i;
            }
            bool copy = true;
            if (i < end && commandLine[i] == '"') {
                if (backslashes % 2 == 0) {
                    if (inQuotes && i + 1 < end && commandLine[i + 1] == '"') {
                        ++i;  // "" inside quotes: the second one is literal
                    } else {
                        copy = false;  // a grouping quote is dropped
                    }
                    inQuotes = !inQuotes;
                }
                // Three backslashes and a quote leave 3 / 2 = 1 backslash, and copy stays true, so
                // the quote is text.
                backslashes /= 2;
            }
            argument.append(backslashes, '\\');
            // Tested after the append, so backslashes at the end of an argument are kept.
            if (i == end || (!inQuotes && isBlank(commandLine[i]))) break;
            if (copy) argument += commandLine[i];
            ++i;
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::string joinCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (i > 0) line += ' ';
        // An empty argument left bare would vanish when split.
        if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
            line += argument;
            continue;
        }
        line += '"';
        std::size_t backslashes = 0;
        for (const char c : argument) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes before a quote are doubled, and the quote escaped.
            line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(2 * backslashes, '\\');
        line += '"';
    }
    return line;
}
