#include "compiler/lilypond_text.h"

#include <algorithm>

namespace zelvo {

namespace {

constexpr size_t NONE = std::u16string_view::npos;

// Backslash commands refused though nothing Scheme-like follows them: they
// read other files (\include and its kin, files put into the page), hand
// raw PostScript to the printer, take a Scheme procedure, or name one of the
// interpreter's own procedures that run programs, evaluate text or touch
// files (LilyPond looks every \name up among them).
constexpr std::u16string_view REFUSED_COMMANDS[] = {
    u"include",       u"maininput",       u"verbatim-file",  u"epsfile",         u"image",
    u"postscript",    u"on-the-fly",      u"system",         u"eval",            u"eval-string",
    u"primitive-eval", u"local-eval",     u"load",           u"primitive-load",  u"load-from-path",
    u"primitive-load-path", u"open-pipe", u"open-input-pipe", u"open-output-pipe", u"open-file",
    u"open-input-file", u"open-output-file", u"delete-file", u"rename-file",     u"execl",
    u"execlp",        u"execle",          u"spawn",          u"chmod",           u"putenv",
    u"setenv",        u"with-output-to-file", u"call-with-output-file"};

// Names that move LilyPond's output files anywhere (a PDF over any file of
// that name); refused wherever they stand, strings included, as a string
// may name a setting too.
constexpr std::u16string_view REFUSED_NAMES[] = {u"bookOutput", u"output-filename", u"output-suffix"};

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// A letter of a backslash command: LilyPond counts every non-ASCII character.
bool isWordLetter(char16_t c) { return isAsciiLetter(c) || c >= 0x80; }

// Where the Scheme reader ends a bare value. Square brackets may or may not
// end it; ending there reads the rest as notation, the stricter view.
bool endsSchemeAtom(char16_t c) {
  return isSpace(c) || c == u'(' || c == u')' || c == u'"' || c == u';' || c == u'[' || c == u']';
}

// The end (one past the closing quote) of the string opening at `at`, or
// NONE when it never closes. A backslash takes the next character with it,
// for LilyPond's strings and the Scheme reader's alike. In a Scheme string
// only the escapes that cannot spell a letter pass (`\x6f;` is an o).
size_t stringEnd(std::u16string_view text, size_t at, bool scheme = false) {
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == u'\\') {
      if (scheme && (i + 1 >= text.size() || std::u16string_view(u"\\\"nt").find(text[i + 1]) == NONE))
        return NONE;
      ++i;
      continue;
    }
    if (text[i] == u'"') return i + 1;
  }
  return NONE;
}

size_t atomEnd(std::u16string_view text, size_t at) {
  size_t i = at;
  while (i < text.size() && !endsSchemeAtom(text[i])) ++i;
  return i;
}

bool isNumber(std::u16string_view atom) {
  size_t i = 0;
  if (i < atom.size() && (atom[i] == u'+' || atom[i] == u'-')) ++i;
  const size_t start = i;
  while (i < atom.size() && isDigit(atom[i])) ++i;
  const size_t whole = i - start;
  if (i < atom.size() && atom[i] == u'/') {  // a ratio n/m
    ++i;
    const size_t below = i;
    while (i < atom.size() && isDigit(atom[i])) ++i;
    return whole > 0 && i > below && i == atom.size();
  }
  size_t fraction = 0;
  if (i < atom.size() && atom[i] == u'.') {
    ++i;
    const size_t from = i;
    while (i < atom.size() && isDigit(atom[i])) ++i;
    fraction = i - from;
  }
  if (whole + fraction == 0) return false;
  if (i < atom.size() && (atom[i] == u'e' || atom[i] == u'E')) {
    ++i;
    if (i < atom.size() && (atom[i] == u'+' || atom[i] == u'-')) ++i;
    const size_t from = i;
    while (i < atom.size() && isDigit(atom[i])) ++i;
    if (i == from) return false;
  }
  return i == atom.size();
}

bool isBoolean(std::u16string_view atom) {
  return atom == u"#t" || atom == u"#f" || atom == u"#true" || atom == u"#false";
}

// A symbol as data: letters, digits and the usual symbol punctuation, nothing
// the reader treats specially.
bool isPlainSymbol(std::u16string_view atom) {
  if (atom.empty()) return false;
  return std::all_of(atom.begin(), atom.end(), [](char16_t c) {
    return isAsciiLetter(c) || isDigit(c) || std::u16string_view(u"-_.+*/<>=!?:~^&").find(c) != NONE;
  });
}

// A plain value inside a quoted list, or a quoted value: number, boolean,
// symbol or string.
size_t quotedAtomEnd(std::u16string_view text, size_t at) {
  if (text[at] == u'"') return stringEnd(text, at, true);
  const size_t end = atomEnd(text, at);
  const std::u16string_view atom = text.substr(at, end - at);
  if (isNumber(atom) || isBoolean(atom) || isPlainSymbol(atom)) return end;
  return NONE;
}

constexpr int LIST_DEPTH_LIMIT = 32;

// The end of the list opening at `at`: values, strings and nested lists only.
size_t quotedListEnd(std::u16string_view text, size_t at) {
  int depth = 0;
  for (size_t i = at; i < text.size();) {
    const char16_t c = text[i];
    if (isSpace(c)) {
      ++i;
    } else if (c == u'(') {
      if (++depth > LIST_DEPTH_LIMIT) return NONE;
      ++i;
    } else if (c == u')') {
      ++i;
      if (--depth == 0) return i;
    } else {
      const size_t end = quotedAtomEnd(text, i);
      if (end == NONE || end == i) return NONE;
      i = end;
    }
  }
  return NONE;  // never closed
}

// The end of the Scheme value after `#` (at `at`), or NONE when it is not a
// plain value.
size_t schemeValueEnd(std::u16string_view text, size_t at) {
  if (at >= text.size()) return NONE;
  const char16_t c = text[at];
  size_t end = NONE;
  if (c == u'"') {
    end = stringEnd(text, at, true);
  } else if (c == u'\'') {
    if (at + 1 >= text.size()) return NONE;
    end = text[at + 1] == u'(' ? quotedListEnd(text, at + 1) : quotedAtomEnd(text, at + 1);
  } else {
    const size_t atom = atomEnd(text, at);
    const std::u16string_view value = text.substr(at, atom - at);
    if (isNumber(value) || isBoolean(value)) end = atom;
  }
  // A comment right after the value would run on into what follows the text.
  if (end != NONE && end < text.size() && text[end] == u';') return NONE;
  return end;
}

size_t wordEnd(std::u16string_view text, size_t at) {
  size_t i = at;
  while (i < text.size()) {
    if (isWordLetter(text[i])) {
      ++i;
    } else if ((text[i] == u'-' || text[i] == u'_') && i + 1 < text.size() && isWordLetter(text[i + 1])) {
      i += 2;
    } else {
      break;
    }
  }
  return i;
}

// The first piece of `text` that is not plain notation, read as LilyPond
// reads it, or NONE.
size_t unsafeNotationPiece(std::u16string_view text) {
  for (size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    switch (c) {
      case u'"': {
        const size_t end = stringEnd(text, i);
        if (end == NONE) return i;  // it would swallow what follows the text
        i = end;
        break;
      }
      case u'#': {
        const size_t end = schemeValueEnd(text, i + 1);
        if (end == NONE) return i;
        i = end;
        break;
      }
      case u'\\': {
        if (i + 1 >= text.size()) return i;
        const char16_t next = text[i + 1];
        if (isWordLetter(next)) {
          const size_t end = wordEnd(text, i + 1);
          const std::u16string_view word = text.substr(i + 1, end - i - 1);
          if (std::find(std::begin(REFUSED_COMMANDS), std::end(REFUSED_COMMANDS), word) != std::end(REFUSED_COMMANDS))
            return i;
          i = end;
        } else {
          // \\ \( \) \< \> \! \[ \] \~ ... are notation; these are not.
          if (next == u'"' || next == u'#' || next == u'$' || next == u'%' || next == u'`') return i;
          i += 2;
        }
        break;
      }
      // `$` is Scheme too; `%` starts a comment that would hide what follows
      // the text, and `%{ %}` would hide quotes from this reading.
      case u'$':
      case u'%':
      case u'`': return i;
      default: ++i; break;
    }
  }
  return NONE;
}

}  // namespace

size_t unsafeLilyPondPiece(std::u16string_view text) {
  // A NUL could end LilyPond's or the Scheme reader's view of the text early.
  size_t refused = text.find(u'\0');
  for (std::u16string_view name : REFUSED_NAMES) refused = std::min(refused, text.find(name));
  return std::min(refused, unsafeNotationPiece(text));
}

std::u16string refusedLilyPondText(std::u16string_view text, size_t at) {
  constexpr size_t SHOWN = 24;
  std::u16string piece(text.substr(at, SHOWN));
  if (at + SHOWN < text.size()) piece += u"…";
  return u"LilyPond記述に許可されない命令があります ( " + piece + u" )";
}

std::u16string markupAsStrings(std::u16string_view text) {
  std::u16string out;
  auto add = [&out](std::u16string_view piece) {
    if (!out.empty()) out += u' ';
    out += piece;
  };
  auto addPlain = [&add](std::u16string_view plain) {
    size_t first = 0, last = plain.size();
    while (first < last && isSpace(plain[first])) ++first;
    while (last > first && isSpace(plain[last - 1])) --last;
    if (first == last) return;
    std::u16string quoted = u"\"";
    for (char16_t c : plain.substr(first, last - first)) {
      if (c == u'"' || c == u'\\') quoted += u'\\';
      quoted += c;
    }
    add(quoted + u"\"");
  };
  size_t plainStart = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != u'"') {
      ++i;
      continue;
    }
    const size_t end = stringEnd(text, i);
    if (end == NONE) break;  // an open quote: the rest is plain text
    addPlain(text.substr(plainStart, i - plainStart));
    add(text.substr(i, end - i));
    i = plainStart = end;
  }
  addPlain(text.substr(plainStart));
  return out;
}

}  // namespace zelvo
