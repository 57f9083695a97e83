// Score texts that reach the LilyPond source. LilyPond hands everything after
// `#` or `$` to its Scheme interpreter, which can run any program, and
// `\include` reads other files, so a score from someone else must not carry
// such text into the file unless the user trusts it. Notation passes: words,
// backslash commands, strings, and `#` followed by a plain value (a number,
// a string, `#t`/`#f`, a quoted symbol or a quoted list of such values).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo {

// The most characters of a finger's pass-through text the writer places.
constexpr size_t LILYPOND_PASS_THROUGH_LIMIT = 1024;

// The offset of the first piece of `text` that is not plain notation, or
// npos when the whole text is.
size_t unsafeLilyPondPiece(std::u16string_view text);

// The compile error for a text refused at `at`, naming the piece.
std::u16string refusedLilyPondText(std::u16string_view text, size_t at);

// Text for inside `\markup { }` that LilyPond shows as it stands: complete
// strings stay as they are, everything between them becomes strings.
std::u16string markupAsStrings(std::u16string_view text);

}  // namespace zelvo
