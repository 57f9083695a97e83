// A Windows command line from a program and its arguments, quoted so that the
// program's runtime (CommandLineToArgvW rules) splits it back into exactly
// these arguments. Portable, so that it is tested on every build.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// One argument as it must stand on the command line.
std::u16string quoteWindowsArgument(std::u16string_view argument);

// The program in double quotes (a program path cannot contain them), then
// each argument quoted as needed, separated by blanks.
std::u16string windowsCommandLine(std::u16string_view program, const std::vector<std::u16string>& arguments);

// Splits a command line back into the program and its arguments by the same
// rules: the program item ends at its closing quote or the first blank;
// after it, 2n backslashes before a quote give n backslashes and the quote
// opens or closes a quoted part, 2n+1 give n and a literal quote, other
// backslashes stand for themselves, and "" inside a quoted part is a quote.
std::vector<std::u16string> splitWindowsCommandLine(std::u16string_view line);

}  // namespace zelvo
