#include "platform/windows_command_line.h"

namespace zelvo {

std::u16string quoteWindowsArgument(std::u16string_view argument) {
  if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string_view::npos)
    return std::u16string(argument);
  // Backslashes are literal except before a double quote, where they have to
  // be doubled; the closing quote counts as such a place.
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, u'\\');
  out += u'"';
  return out;
}

std::u16string windowsCommandLine(std::u16string_view program, const std::vector<std::u16string>& arguments) {
  std::u16string line = u"\"";
  line += program;
  line += u'"';
  for (const auto& argument : arguments) {
    line += u' ';
    line += quoteWindowsArgument(argument);
  }
  return line;
}

}  // namespace zelvo
