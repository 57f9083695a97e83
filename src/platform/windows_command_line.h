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

}  // namespace zelvo
