// The font check without its window: the lines of the font family list in
// each order, the face name read back from a line, the style digit, the
// sample's command colour and the *FONT line the COPY button copies.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "view/canvas.h"

namespace zelvo {

using FontFamilyInfo = FontFamilyEntry;

// The list orders: 0 N S P, 1 S N P, 2 P S N (N the name, S the character
// set, P the pitch).
inline constexpr int FONT_ORDER_COUNT = 3;
// "［ENG］", "［SBL］", "［JPN］", "［OEM］" or "［XTR］".
std::u16string_view charsetTag(int charset);
// One list line: three columns, each followed by a tab.
std::u16string fontLine(const FontFamilyInfo& family, int order);
// The lines of every family not beginning with "@", sorted as the list box
// sorts them (by the first column, letters in either case alike).
std::vector<std::u16string> fontLines(const std::vector<FontFamilyInfo>& families, int order);
// The face name column of a line.
std::u16string faceOfLine(std::u16string_view line, int order);
// The list's tab stops in dialog units for an order.
std::array<int, 2> fontTabStops(int order);
// The line to select for a face: the last line with that name, or 0.
int lineOfFace(const std::vector<std::u16string>& lines, std::u16string_view face, int order);

// What the font check keeps while the program runs: the style digit and
// face as the *FONT command and the display font record write them.
struct FontCheckState {
  std::u16string fontRecord = u"0Meiryo UI";
  int commandColour = 1;  // 0 HEAD, 1 TEXT, 2 MARK, 3 STOP
  std::u16string sampleText = u" ここに文字を入力します (Sovrelle)";
  bool bold() const { return !fontRecord.empty() && ((fontRecord[0] - u'0') & 1); }
  bool italic() const { return !fontRecord.empty() && ((fontRecord[0] - u'0') & 2); }
  std::u16string face() const { return fontRecord.empty() ? u"" : fontRecord.substr(1); }
  void setFace(std::u16string_view face);
  void setStyle(bool bold, bool italic);
};

// "0" + 1 for bold + 2 for italic.
char16_t styleDigit(bool bold, bool italic);
// *FONT" face ,d " (the style part left out for style 0).
std::u16string fontCommand(const FontCheckState& state);
// The sample's text colour for the chosen command colour.
Colour commandTextColour(int commandColour);
// The sample font (height -16).
Font sampleFont(const FontCheckState& state);
// Typed text with its tabs taken out, at most 127 characters; `caret` moves
// back by the tabs removed before it.
std::u16string withoutTabs(std::u16string_view text, int& caret);
// "→ n fonts".
std::u16string fontCountText(size_t count);

}  // namespace zelvo
