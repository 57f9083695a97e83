// Small text conversions for star-command parameters: hexadecimal data with
// automatic Roland checksums for system-exclusive messages, and the backquote
// escapes of parameter texts with their 127-character limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/report.h"
#include "model/song.h"

namespace zelvo {

// Parses "41,10,(40,00,7F)" into bytes, a checksum after each parenthesised
// region. Blanks are removed by the caller. Returns the byte count, or -2
// after reporting an error.
int parseHexData(Song& song, Reporter& reporter, std::u16string_view text, std::vector<uint8_t>& out);

// A backquote and `@` give a backquote, two backquotes a double quote, a lone
// backquote a double quote. Converts in place; returns the new length.
size_t unescapeText(std::u16string& text);

// Unescapes in place; reports the length limit (254) when the result has 128
// or more characters, else 0.
int checkTextLength(Song& song, Reporter& reporter, std::u16string& text);

}  // namespace zelvo
