/*
 * Builds and parses Windows command lines by CommandLineToArgvW's quoting rules.
 * quoteWindowsArgument leaves an argument bare unless it is empty or holds a blank, tab, newline,
 * vertical tab or quote; otherwise it wraps the argument in quotes and doubles each backslash that
 * ends up before a quote. windowsCommandLine quotes the program without escaping it and then joins
 * the quoted arguments, and splitWindowsCommandLine reverses this.
 */
#include "platform/windows_command_line.h"

namespace zelvo {

std::u16string quoteWindowsArgument(std::u16string_view argument) {
  // An empty argument must become "" or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string_view::npos)
    return std::u16string(argument);
  // Backslashes are literal except before a double quote, where they have to
  // be doubled; the closing quote counts as such a place.
  std::u16string out = u"\"";
  // A run of backslashes is held back until the next character shows whether it must be doubled.
  size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      // For a\"b the one backslash before the quote becomes three, giving a\\\"b.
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

namespace zelvo {

std::vector<std::u16string> splitWindowsCommandLine(std::u16string_view line) {
  std::vector<std::u16string> items;
  size_t i = 0;
  const size_t n = line.size();
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  while (i < n && blank(line[i])) ++i;
  if (i == n) return items;
  // The program: no escapes, quotes only group.
  std::u16string program;
  bool quoted = false;
  // Quotes only toggle grouping and are dropped, and the program ends at the first blank outside
  // quotes.
  for (; i < n && (quoted || !blank(line[i])); ++i) {
    if (line[i] == u'"')
      quoted = !quoted;
    else
      program += line[i];
  }
  items.push_back(std::move(program));
  for (;;) {
    while (i < n && blank(line[i])) ++i;
    if (i == n) break;
    std::u16string item;
    quoted = false;
    while (i < n && (quoted || !blank(line[i]))) {
      if (line[i] == u'\\') {
        size_t backslashes = 0;
        while (i < n && line[i] == u'\\') ++backslashes, ++i;
        // Three backslashes and a quote give one backslash and a literal quote, while two give one
        // backslash and the quote toggles quoting.
        if (i < n && line[i] == u'"') {
          item.append(backslashes / 2, u'\\');
          if (backslashes % 2) {
            item += u'"';
            ++i;
          }
        } else {
          item.append(backslashes, u'\\');
        }
        continue;
      }
      if (line[i] == u'"') {
        // Inside a quoted part, "" gives one quote and the part stays open.
        if (quoted && i + 1 < n && line[i + 1] == u'"') {
          item += u'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      item += line[i++];
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace zelvo
