// The colour map without its window: the hue bar and triangle colours, what
// lies under the pointer, gradient drags, the locked RGB scroll bars, the
// search for a colour in the triangle, the window grey and the *COLR text
// that COPY puts on the clipboard. Colours are 0x00BBGGRR.
#pragma once

#include <array>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "base/number.h"
#include "view/canvas.h"

namespace zelvo {

// The members' display colours before any *COLR, in channel order.
inline constexpr std::array<Colour, 16> DEFAULT_MEMBER_COLOURS = {
    rgb(255, 0, 96),  rgb(255, 128, 96), rgb(255, 192, 64), rgb(255, 255, 128), rgb(192, 255, 192), rgb(32, 255, 64),
    rgb(0, 192, 0),   rgb(0, 128, 96),   rgb(0, 224, 160),  rgb(160, 96, 64),   rgb(0, 224, 255),   rgb(0, 160, 255),
    rgb(32, 96, 255), rgb(160, 96, 255), rgb(255, 96, 255), rgb(255, 32, 192)};

inline int redOf(Colour c) { return c & 0xFF; }
inline int greenOf(Colour c) { return c >> 8 & 0xFF; }
inline int blueOf(Colour c) { return c >> 16 & 0xFF; }

// Hue h (any integer, taken modulo 48) on the six-sector colour wheel.
Colour hueColour(int h);
// Row j = 0..8, i = -j..j: row 0 the pure hue, row 8 black to white.
Colour triangleColour(int hueOffset, int i, int j);

// What the colour map keeps while the program runs.
struct ColourMapState {
  std::array<Colour, 16> mapColours = DEFAULT_MEMBER_COLOURS;
  Colour referenceColour = rgb(240, 240, 240);
  std::array<uint8_t, 3> currentColour = {240, 240, 240};
  int hueOffset = 20;
  int greyLevel = 14;
  Colour pickedColour = 0;
  int gradientStartRow = -1;
  Colour current() const { return rgb(currentColour[0], currentColour[1], currentColour[2]); }
  void setCurrent(Colour c) { currentColour = {uint8_t(redOf(c)), uint8_t(greenOf(c)), uint8_t(blueOf(c))}; }
};

// The window grey of a level 1..16 and whether text on it is white.
int greyValue(int level);
inline Colour greyColour(int level) { return rgb(greyValue(level), greyValue(level), greyValue(level)); }
inline bool whiteTextOn(int level) { return level <= 10; }
// A press in the grey-level box: left lowers (not below 1), right raises
// (not above 16). False when nothing changed.
bool stepGreyLevel(ColourMapState& state, bool right);

// ---- Layout (client pixels) ----
inline constexpr int MAP_CLIENT_WIDTH = 439;
inline constexpr int MAP_CLIENT_HEIGHT = 329;
inline constexpr Rect HUE_AREA{86, 13, 420, 196};
inline constexpr Rect GREY_BOX{391, 294, 427, 316};
inline constexpr Rect REFERENCE_SWATCH{86, 230, 137, 282};
inline constexpr Rect CURRENT_SWATCH{137, 230, 188, 282};
// The member list row (display position 0..15) and its swatch.
Rect memberRowRect(int row);
// The display row under the point, or -1.
int memberRowAt(int x, int y);
// The hue bar cell k = 0..47.
Rect hueCellRect(int k);
Rect triangleCellRect(int i, int j);
// The outline of a triangle cell: its square with corners rounded as a
// 12-pixel corner ellipse rounds them.
std::vector<Point> roundedCellOutline(const Rect& cell);

// A left press on the hue bar turns the clicked hue to the middle; false
// when the press is not on the bar.
bool clickHueBar(ColourMapState& state, int x, int y);

// The colour a press or release at (x, y) picks, or nullopt.
std::optional<Colour> colourUnderPointer(const ColourMapState& state, int x, int y);

// Where a drag ends: a member row, a swatch, or nowhere.
enum class DropTarget { NONE, MEMBER_ROW, REFERENCE, CURRENT };
DropTarget dropAt(ColourMapState& state, int x, int y);

// Right drag from display row `from` to `to`: the rows strictly between get
// a linear gradient. False when fewer than two rows apart.
bool gradientBetween(std::array<Colour, 16>& colours, int from, int to);

// A right press on the swatches exchanges current and reference.
bool swapSwatches(ColourMapState& state);

// The RGB editor. An edit box's text: at most 4 characters, a 4-character
// text not starting with "0" cut to 3, read as decimal and limited to
// 0..255.
int editBoxValue(std::u16string_view text);
// A scroll bar moved to `position`. Lock states 0 (off), 1 or 2: a locked
// channel moves every channel of its state by the same amount and the
// channels of the other checked state the opposite way.
void scrollChannel(ColourMapState& state, const std::array<int, 3>& locks, int channel, int position);
// "%02x".
std::u16string hexByte(int value);
// Enter: "#rrggbb" of the current colour.
std::u16string colourCode(const ColourMapState& state);

// SEARCH: turns the hue (unless grey) and returns the triangle cell (i, j)
// closest to the current colour.
struct TriangleCell {
  int i = 0;
  int j = 0;
};
TriangleCell searchColour(ColourMapState& state);
// The client point at a cell's centre.
inline int cellCentreX(int i) { return 18 * i + 249; }
inline int cellCentreY(int j) { return 18 * j + 61; }

// COPY: *COLR" then groups of members whose colour differs from the default
// (with every later member of the same colour), then the closing quote.
std::u16string colrCommand(const std::array<Colour, 16>& colours);

// Paints the hue bar, triangle, member list and the swatches. `letterFont`
// is the list's font.
void paintColourMap(Canvas& canvas, const ColourMapState& state);

}  // namespace zelvo
