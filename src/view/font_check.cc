/*
 * Builds the font check's text without its window. It makes the tab-separated family list lines in
 * one of three column orders, sorted case-insensitively, and reads the face back out of a selected
 * line. It also turns the display font record, a style digit followed by the face, into the *FONT
 * command and the sample font. Lines must be read back with the same order they were built with,
 * because each order puts the face name in a different column.
 */
#include "view/font_check.h"

#include <algorithm>

#include "base/text.h"

namespace zelvo {

namespace {

// Only ASCII lowercase letters are folded to upper case; every other character compares as it is.
char16_t folded(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Case-folded comparison: "courier new" sorts before "Meiryo UI" because 'C' < 'M', though raw 'c'
// is above 'M'. Equal folded prefixes put the shorter string first, and a final exact comparison
// keeps two lines differing only in case in a fixed order.
bool lessFolded(const std::u16string& a, const std::u16string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = folded(a[i]), y = folded(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The column of each field in each order (N, S, P).
constexpr int COLUMNS[FONT_ORDER_COUNT][3] = {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}};

}  // namespace

std::u16string_view charsetTag(int charset) {
  switch (charset) {
    case 0: return u"［ENG］";
    case 2: return u"［SBL］";
    case 128: return u"［JPN］";
    case 255: return u"［OEM］";
    default: return u"［XTR］";
  }
}

// Out-of-range orders are clamped, so order 7 builds the same line as order 2.
std::u16string fontLine(const FontFamilyInfo& family, int order) {
  order = std::clamp(order, 0, FONT_ORDER_COUNT - 1);
  std::u16string fields[3];
  fields[COLUMNS[order][0]] = family.name;
  fields[COLUMNS[order][1]] = std::u16string(charsetTag(family.charset));
  fields[COLUMNS[order][2]] = family.variablePitch ? u"P" : u" ";
  return fields[0] + u"\t" + fields[1] + u"\t" + fields[2] + u"\t";
}

std::vector<std::u16string> fontLines(const std::vector<FontFamilyInfo>& families, int order) {
  std::vector<std::u16string> lines;
  for (const FontFamilyInfo& family : families)
    if (!family.name.empty() && family.name[0] != u'@') lines.push_back(fontLine(family, order));
  // The stable sort keeps the input order of lines that compare equal.
  std::stable_sort(lines.begin(), lines.end(), lessFolded);
  return lines;
}

// Skips as many tabs as the face column's index. For order 2 the face is column 2, so "
// \t［ENG］\tcourier new\t" yields "courier new". A line with too few tabs gives an empty face.
std::u16string faceOfLine(std::u16string_view line, int order) {
  order = std::clamp(order, 0, FONT_ORDER_COUNT - 1);
  int column = COLUMNS[order][0];
  size_t start = 0;
  while (column-- > 0) {
    const size_t tab = line.find(u'\t', start);
    if (tab == std::u16string_view::npos) return u"";
    start = tab + 1;
  }
  const size_t end = line.find(u'\t', start);
  return std::u16string(line.substr(start, end == std::u16string_view::npos ? line.size() - start : end - start));
}

std::array<int, 2> fontTabStops(int order) {
  static constexpr std::array<int, 2> STOPS[FONT_ORDER_COUNT] = {{144, 177}, {33, 177}, {6, 39}};
  return STOPS[std::clamp(order, 0, FONT_ORDER_COUNT - 1)];
}

int lineOfFace(const std::vector<std::u16string>& lines, std::u16string_view face, int order) {
  for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i)
    if (faceOfLine(lines[i], order) == face) return i;
  return 0;
}

void FontCheckState::setFace(std::u16string_view face) {
  // The current style digit is kept, with '0' used when the record is empty.
  const char16_t digit = fontRecord.empty() ? u'0' : fontRecord[0];
  fontRecord = std::u16string(1, digit) + std::u16string(face);
}

void FontCheckState::setStyle(bool bold, bool italic) {
  const std::u16string name = face();
  fontRecord = std::u16string(1, styleDigit(bold, italic)) + name;
}

char16_t styleDigit(bool bold, bool italic) { return static_cast<char16_t>(u'0' + (bold ? 1 : 0) + (italic ? 2 : 0)); }

std::u16string fontCommand(const FontCheckState& state) {
  std::u16string style;
  // Style '0' adds nothing; any other digit is appended as " ,d".
  if (!state.fontRecord.empty() && state.fontRecord[0] != u'0') style = std::u16string(u" ,") + state.fontRecord[0];
  return u"*FONT\" " + state.face() + style + u" \"";
}

Colour commandTextColour(int commandColour) {
  static constexpr Colour COLOURS[4] = {rgb(0, 0, 255), rgb(128, 0, 0), rgb(0, 0, 128), rgb(255, 0, 0)};
  // Colour indices are clamped to 0..3 before the lookup.
  return COLOURS[std::clamp(commandColour, 0, 3)];
}

Font sampleFont(const FontCheckState& state) {
  Font font;
  font.face = state.face();
  font.height = -16;
  font.weight = state.bold() ? 700 : 400;
  font.italic = state.italic();
  return font;
}

std::u16string withoutTabs(std::u16string_view text, int& caret) {
  std::u16string out;
  int removedBefore = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\t') {
      if (static_cast<int>(i) < caret) ++removedBefore;
      continue;
    }
    out += text[i];
  }
  // Only tabs before the caret move it: in "a\tb\tcd" with caret 4 both tabs count, so the caret
  // becomes 2.
  caret = std::max(0, caret - removedBefore);
  if (out.size() > 127) out.resize(127);
  // The caret is clamped after truncation so it never points past the kept text.
  caret = std::min(caret, static_cast<int>(out.size()));
  return out;
}

std::u16string fontCountText(size_t count) { return u"→ " + decimal(static_cast<int64_t>(count)) + u" fonts"; }

}  // namespace zelvo
