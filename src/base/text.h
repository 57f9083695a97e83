// Text helpers on UTF-16 strings shared across the program, and the UTF-8
// conversions used at the edges (terminal output, file names on Linux).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo {

constexpr char16_t IDEOGRAPHIC_SPACE = 0x3000;

std::string toUtf8(std::u16string_view text);
// Invalid sequences become U+FFFD.
std::u16string fromUtf8(std::string_view text);

// Removes tabs, blanks and ideographic blanks.
std::u16string removeBlanks(std::u16string_view text);
// Removes leading and trailing tabs, line feeds, carriage returns, blanks and
// ideographic blanks.
std::u16string trimText(std::u16string_view text);
// Every run of blanks and ideographic blanks becomes one blank.
std::u16string collapseBlanks(std::u16string_view text);
// Cuts after a display width: ASCII printables, Latin U+00C0..U+017F,
// half-width katakana and each surrogate unit count 1, anything else 2. Never
// splits a surrogate pair.
std::u16string cutToWidth(std::u16string_view text, int width);
// UTF-16 units covered by `count` characters from the start, or for a
// negative count from the end.
size_t charsForCodePoints(std::u16string_view text, int count);

std::u16string decimal(int64_t value);

// A name as a menu item's text: "&" shown as itself, not as a mnemonic mark;
// and back from the item's text to the name.
std::u16string menuItemText(std::u16string_view name);
std::u16string nameFromMenuItem(std::u16string_view text);

// Path text in either system's form. With drive letters ("C:...", "\\..."
// and "/..." are absolute) or Unix style (only "/...").
bool isAbsolutePathText(std::u16string_view path, bool driveLetters);
// `folder` and `name` joined by `separator` unless the folder already ends
// with one (or with '/').
std::u16string joinPathText(std::u16string_view folder, std::u16string_view name, char16_t separator);

}  // namespace zelvo
