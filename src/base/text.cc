/*
 * Converts between UTF-16 and UTF-8, replacing broken sequences with U+FFFD in both directions so
 * that neither output holds a lone surrogate. It also provides small UTF-16 helpers for trimming
 * and collapsing blanks, display-width cutting, counting code points in units, escaping menu
 * ampersands and testing path text. All functions are stateless and take string views, returning
 * new strings or sizes. The width and code-point helpers step over a high surrogate followed by a
 * low one as a single character, so they never split a pair.
 */
#include "base/text.h"

namespace zelvo {

namespace {

// isBlank covers space, tab and the ideographic space; isTrimmed adds CR and LF, which only
// trimText removes.
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == IDEOGRAPHIC_SPACE; }
bool isTrimmed(char16_t c) { return isBlank(c) || c == u'\n' || c == u'\r'; }
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Picks 1 to 4 bytes by range, with the top bits marking the lead byte. For example U+30C9 is
// below 0x10000 and becomes E3 83 89. Callers pass at most 0x10FFFF.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string toUtf8(std::u16string_view text) {
  std::string out;
  // Only a lower bound, because any unit above 0x7F takes two or more bytes.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A valid pair combines into one code point: D834 DD1E gives 0x10000 + (0x34 << 10) + 0x11E =
    // 0x1D11E. The low unit is then skipped.
    if (isHighSurrogate(static_cast<char16_t>(c)) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::u16string fromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    uint32_t cp;
    int extra;
    // Lead bytes C0 and C1 only start overlong two-byte forms, and F5 to FF or a stray
    // continuation byte (80 to BF) start nothing, so all of these fall to the else branch.
    if (b < 0x80) {
      cp = b;
      extra = 0;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      extra = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      extra = 3;
    } else {
      out += char16_t{0xFFFD};
      ++i;
      continue;
    }
    bool ok = true;
    // Stops at the end of the text or at the first byte whose top bits are not 10.
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, encoded surrogates and anything above 0x10FFFF.
    // Overlong two-byte forms were already excluded by the C2 lower bound.
    if (ok && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
               (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))) {
      ok = false;
    }
    // Only the lead byte is consumed on failure, so the bytes after it are decoded afresh. For
    // example, E3 83 gives two replacements because 83 alone is then a stray continuation.
    if (!ok) {
      out += char16_t{0xFFFD};
      ++i;
      continue;
    }
    // Code points above the BMP are split back into a high and a low surrogate.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += extra + 1;
  }
  return out;
}

// Line breaks are kept; only spaces, tabs and ideographic spaces go.
std::u16string removeBlanks(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text)
    if (!isBlank(c)) out += c;
  return out;
}

// Both ends move inward over trimmable units; all-trimmable input leaves begin == end and returns
// an empty string.
std::u16string trimText(std::u16string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && isTrimmed(text[begin])) ++begin;
  while (end > begin && isTrimmed(text[end - 1])) --end;
  return std::u16string(text.substr(begin, end - begin));
}

std::u16string collapseBlanks(std::u16string_view text) {
  std::u16string out;
  bool inRun = false;
  for (char16_t c : text) {
    bool blank = c == u' ' || c == IDEOGRAPHIC_SPACE;
    if (blank) {
      if (!inRun) out += u' ';
    } else {
      out += c;
    }
    inRun = blank;
  }
  return out;
}

// Greedy: the scan stops at the first character that does not fit, even if a narrower one later
// would. A width of zero or less returns an empty string.
std::u16string cutToWidth(std::u16string_view text, int width) {
  int used = 0;
  size_t i = 0;
  while (i < text.size()) {
    char16_t c = text[i];
    bool pair = isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1]);
    int w;
    size_t units = pair ? 2 : 1;
    if (pair)
      w = 2;  // each surrogate unit counts 1
    else if ((c >= 0x20 && c <= 0x7E) || (c >= 0xC0 && c <= 0x17F) || (c >= 0xFF61 && c <= 0xFF9F) ||
             (c >= 0xD800 && c <= 0xDFFF))
      w = 1;
    else
      w = 2;
    // A pair whose width would pass the limit is left out whole rather than cut after its high
    // unit.
    if (used + w > width) break;
    used += w;
    i += units;
  }
  return std::u16string(text.substr(0, i));
}

// The result is clamped to the text's length. For "a𝄞bc", a count of 2 covers "a" plus the pair,
// which is 3 units; a count of -3 covers "c", "b" and the pair from the end, which is 4.
size_t charsForCodePoints(std::u16string_view text, int count) {
  if (count >= 0) {
    size_t i = 0;
    for (int n = 0; n < count && i < text.size(); ++n)
      i += (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) ? 2 : 1;
    return i;
  }
  size_t i = text.size();
  for (int n = 0; n < -count && i > 0; ++n)
    i -= (i >= 2 && isLowSurrogate(text[i - 1]) && isHighSurrogate(text[i - 2])) ? 2 : 1;
  return text.size() - i;
}

// Digits and '-' are ASCII, so widening each byte gives the same text in UTF-16.
std::u16string decimal(int64_t value) {
  std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}

// Doubling each '&' means "R&B" is shown as "R&&B".
std::u16string menuItemText(std::u16string_view name) {
  std::u16string out;
  for (char16_t c : name) {
    out += c;
    if (c == u'&') out += u'&';
  }
  return out;
}

// A '&' makes the next unit literal, so "&&" gives "&" back. A lone trailing '&' is kept as
// itself.
std::u16string nameFromMenuItem(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// In drive-letter form, any second character ':' counts as absolute, so "C:x" does too.
bool isAbsolutePathText(std::u16string_view path, bool driveLetters) {
  if (path.empty()) return false;
  if (!driveLetters) return path[0] == u'/';
  if (path[0] == u'\\' || path[0] == u'/') return true;
  return path.size() >= 2 && path[1] == u':';
}

// An empty folder gets no separator, so the result is just the name.
std::u16string joinPathText(std::u16string_view folder, std::u16string_view name, char16_t separator) {
  std::u16string path(folder);
  if (!path.empty() && path.back() != separator && path.back() != u'/') path += separator;
  path += name;
  return path;
}

}  // namespace zelvo
