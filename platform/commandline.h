// Splitting a Windows command line into an argument vector, for starting a
// program on a system that passes arguments as a vector.
#pragma once

#include <string>
#include <vector>

/// The arguments that a Windows program's C runtime takes from `commandLine`
/// when it parses it as the text after the program name:
///  - blanks and tabs separate arguments; runs of them count as one, and
///    leading or trailing ones give no argument;
///  - double quotes group text that holds blanks and are themselves removed;
///    an unclosed quote runs to the end; `""` alone gives an empty argument;
///  - backslashes are literal except directly before a double quote, where 2n
///    of them give n backslashes and the quote groups, and 2n+1 give n
///    backslashes and a literal quote;
///  - `""` inside a quoted run gives one literal quote and ends the run (the
///    rule of the Visual C++ runtimes up to 2005 and of CommandLineToArgvW,
///    which programs of the compiler's age were built with; later runtimes
///    stay inside the run).
/// Every other byte, a line end included, is part of its argument.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

/// The command line that splitCommandLine splits into exactly `arguments`:
/// each argument as it is when it holds no blank, tab or double quote and is
/// not empty, else in double quotes with a backslash before each literal
/// quote and the backslashes that precede a quote or the closing quote
/// doubled; one blank between two arguments.
std::string joinCommandLine(const std::vector<std::string>& arguments);
