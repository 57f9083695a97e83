// The bytes of a text file as the program writes its own: a UTF-16LE mark,
// then the text as UTF-16LE. Built here, apart from the program's writer, so
// that tests check the writer against it.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::testing {

inline std::string utf16File(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

}  // namespace zelvo::testing
