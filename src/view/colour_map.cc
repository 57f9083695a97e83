/*
 * Implements the colour map without its window: hue wheel and triangle colours, hit tests over a
 * fixed client layout, changes to ColourMapState from presses, drags, scroll bars and edit boxes,
 * and painting through a Canvas. List positions are display rows mapped to channels through
 * MEMBER_DISPLAY_ORDER, while mapColours is indexed by channel. The hue bar and the triangle both
 * read hueOffset. Because clickHueBar and searchColour change it, they also change what
 * colourUnderPointer and paintColourMap give for both.
 */
#include "view/colour_map.h"

#include <algorithm>
#include <cstdlib>

#include "model/song.h"
#include "view/member_info.h"

namespace zelvo {

namespace {

// Top y of triangle row 0; the middle hue cell is stretched down to it when painted.
constexpr int TRIANGLE_TOP = 53;
constexpr int CELL = 18;

int clampByte(int v) { return std::clamp(v, 0, 255); }

}  // namespace

Colour hueColour(int h) {
  // Normalises negative h as well, since % can be negative, so -1 becomes 47.
  h = (h % 48 + 48) % 48;
  const int s = h / 8, c = h % 8;
  // s is the sector 0..5 and c the step 0..7 within it. The varying channel rises in even sectors
  // and falls in odd ones, and e rounds ramp * 255 / 8 up. h = 47 gives s 5, c 7, ramp 1, e 32, so
  // rgb(255, 0, 32).
  const int ramp = (s % 2 == 0) ? c : 8 - c;
  const int e = (ramp * 255 + 7) / 8;
  switch (s) {
    case 0: return rgb(255, e, 0);
    case 1: return rgb(e, 255, 0);
    case 2: return rgb(0, 255, e);
    case 3: return rgb(0, e, 255);
    case 4: return rgb(e, 0, 255);
    default: return rgb(255, 0, e);
  }
}

Colour triangleColour(int hueOffset, int i, int j) {
  const Colour hue = hueColour(hueOffset);
  // w is the white added, (i + j) / 16 of 255 rounded up, and f / 8 is the share of the hue kept.
  // (0, 8) gives w 128 and f 0, mid grey; (8, 8) gives w 255, white.
  const int w = ((i + j) * 255 + 15) / 16;
  const int f = 8 - j;
  auto channel = [&](int value) { return std::min(255, w + (value * f + 7) / 8); };
  return rgb(channel(redOf(hue)), channel(greenOf(hue)), channel(blueOf(hue)));
}

// Level 1 gives 8, 14 gives 216 and 16 gives 248.
int greyValue(int level) { return (16 * level - 8) & 0xFF; }

bool stepGreyLevel(ColourMapState& state, bool right) {
  // At either end, clamping to 1..16 leaves the level as it was, which is how a press at the limit
  // reports false.
  const int level = std::clamp(state.greyLevel + (right ? 1 : -1), 1, 16);
  if (level == state.greyLevel) return false;
  state.greyLevel = level;
  return true;
}

Rect memberRowRect(int row) { return Rect{26, 13 + 19 * row, 60, 13 + 19 * row + 19}; }

// Rows are half-open and adjoin, so a point lies in at most one row.
int memberRowAt(int x, int y) {
  for (int row = 0; row < 16; ++row)
    if (memberRowRect(row).contains(x, y)) return row;
  return -1;
}

// Cells are 5 pixels wide on a 7-pixel pitch, leaving 2-pixel gaps; cell 47 ends at x 420.
Rect hueCellRect(int k) { return Rect{86 + 7 * k, 23, 91 + 7 * k, 43}; }

Rect triangleCellRect(int i, int j) {
  // Reduces to 241 + 18 * i, so column i lines up across rows. Row j holds 2j + 1 cells, 81 in all
  // for j = 0..8.
  const int x = 241 - CELL * j + CELL * (i + j);
  const int y = TRIANGLE_TOP + CELL * j;
  return Rect{x, y, x + CELL, y + CELL};
}

std::vector<Point> roundedCellOutline(const Rect& cell) {
  // A quarter circle of radius 6 in four points (0, 30, 60, 90 degrees).
  static constexpr Point ARC[4] = {{6, 0}, {5, 3}, {3, 5}, {0, 6}};
  // Right and bottom are inset one more than left and top because they are exclusive. {100, 50,
  // 118, 68} gives arc centres at x 106 and 111 and y 56 and 61.
  const int left = cell.left + 6, top = cell.top + 6, right = cell.right - 7, bottom = cell.bottom - 7;
  std::vector<Point> points;
  // The arcs run clockwise on screen from the left side's upper end, each quarter ordered so
  // consecutive arcs join, 16 points in all.
  for (int k = 0; k < 4; ++k) points.push_back({left - ARC[k].x, top - ARC[k].y});               // top left
  for (int k = 0; k < 4; ++k) points.push_back({right + ARC[3 - k].x, top - ARC[3 - k].y});       // top right
  for (int k = 0; k < 4; ++k) points.push_back({right + ARC[k].x, bottom + ARC[k].y});            // bottom right
  for (int k = 0; k < 4; ++k) points.push_back({left - ARC[3 - k].x, bottom + ARC[3 - k].y});     // bottom left
  return points;
}

bool clickHueBar(ColourMapState& state, int x, int y) {
  // The bounds are inclusive, and a press in a gap between cells counts as cell (x - 85) / 7.
  if (x < 85 || x > 420 || y < 23 || y > 42) return false;
  // Cell k shows hue hueOffset + 25 + k, and the middle cell 23 shows hueOffset itself (mod 48),
  // so adding 25 + k brings the clicked hue there. x 123 is cell 5 and adds 30.
  state.hueOffset = (state.hueOffset + (x - 85) / 7 + 25) % 48;
  return true;
}

std::optional<Colour> colourUnderPointer(const ColourMapState& state, int x, int y) {
  // Member rows, the swatches and the hue cells are tested before the triangle.
  if (const int row = memberRowAt(x, y); row >= 0) return state.mapColours[MEMBER_DISPLAY_ORDER[row]];
  if (REFERENCE_SWATCH.contains(x, y)) return state.referenceColour;
  if (CURRENT_SWATCH.contains(x, y)) return state.current();
  for (int k = 0; k < 48; ++k)
    if (hueCellRect(k).contains(x, y)) return hueColour(state.hueOffset + 25 + k);
  // Rows start every 18 pixels from y 53, and a <= 160 keeps j within 0..8. i rounds (x - 249) /
  // 18 half away from zero, so column 0 takes x 241..257.
  const int a = y - TRIANGLE_TOP;
  if (a >= 0 && a <= 160) {
    const int j = a / CELL, i = mulDiv(x - 249, 1, CELL);
    // Points in a row's band but outside its 2j + 1 cells pick nothing; (300, 60) gives j 0 and i
    // 3.
    if (j <= 8 && -j <= i && i <= j) return triangleColour(state.hueOffset, i, j);
  }
  return std::nullopt;
}

DropTarget dropAt(ColourMapState& state, int x, int y) {
  // Only member rows and the two swatches take a drop; the hue bar and the triangle only give
  // colours.
  if (const int row = memberRowAt(x, y); row >= 0) {
    state.mapColours[MEMBER_DISPLAY_ORDER[row]] = state.pickedColour;
    return DropTarget::MEMBER_ROW;
  }
  if (REFERENCE_SWATCH.contains(x, y)) {
    state.referenceColour = state.pickedColour;
    return DropTarget::REFERENCE;
  }
  if (CURRENT_SWATCH.contains(x, y)) {
    state.setCurrent(state.pickedColour);
    return DropTarget::CURRENT;
  }
  return DropTarget::NONE;
}

bool gradientBetween(std::array<Colour, 16>& colours, int from, int to) {
  if (from < 0 || to < 0 || from > 15 || to > 15) return false;
  // The order of from and to does not matter. Rows fewer than two apart (adjacent or equal) leave
  // colours untouched.
  const int upper = std::min(from, to), lower = std::max(from, to);
  const int d = lower - upper;
  if (d < 2) return false;
  const Colour a = colours[MEMBER_DISPLAY_ORDER[upper]], b = colours[MEMBER_DISPLAY_ORDER[lower]];
  for (int k = 1; k < d; ++k) {
    // Each row between moves k / d of the way from the upper row's channel to the lower one's,
    // rounded by mulDiv. 0 to 200 over d 4 gives 50, 100, 150. Results stay between the two ends,
    // so within a byte.
    auto mix = [&](int u, int l) { return u + mulDiv(l - u, k, d); };
    colours[MEMBER_DISPLAY_ORDER[upper + k]] =
        rgb(mix(redOf(a), redOf(b)), mix(greenOf(a), greenOf(b)), mix(blueOf(a), blueOf(b)));
  }
  return true;
}

bool swapSwatches(ColourMapState& state) {
  const Colour current = state.current();
  // Equal colours leave nothing to exchange, reported as false.
  if (current == state.referenceColour) return false;
  state.setCurrent(state.referenceColour);
  state.referenceColour = current;
  return true;
}

int editBoxValue(std::u16string_view text) {
  if (text.size() > 4) text = text.substr(0, 4);
  // "2551" is cut to "255", while "0255" keeps all four characters and reads 255.
  if (text.size() == 4 && text[0] != u'0') text = text.substr(0, 3);
  int value = 0;
  for (char16_t c : text) {
    // Reading stops at the first non-digit, so empty text, or text starting with a non-digit,
    // gives 0. The 10000 cap and clampByte keep the result in 0..255.
    if (c < u'0' || c > u'9') break;
    value = std::min(value * 10 + (c - u'0'), 10000);
  }
  return clampByte(value);
}

void scrollChannel(ColourMapState& state, const std::array<int, 3>& locks, int channel, int position) {
  if (channel < 0 || channel > 2) return;
  position = clampByte(position);
  const int lock = locks[channel];
  if (lock == 0) {
    state.currentColour[channel] = static_cast<uint8_t>(position);
    return;
  }
  // delta is taken against the moved channel before it changes. The moved channel is itself in the
  // loop and lands on position. With locks {1, 2, 0} and red 100 → 120, red gets +20, green -20
  // and blue is untouched. Each result is clamped on its own.
  const int delta = position - state.currentColour[channel];
  for (int c = 0; c < 3; ++c) {
    if (locks[c] == 0) continue;
    const int moved = state.currentColour[c] + (locks[c] == lock ? delta : -delta);
    state.currentColour[c] = static_cast<uint8_t>(clampByte(moved));
  }
}

std::u16string hexByte(int value) {
  static constexpr char16_t DIGITS[] = u"0123456789abcdef";
  value &= 0xFF;
  // Masked to one byte, then written as two lowercase digits, so 5 gives "05".
  return {DIGITS[value >> 4], DIGITS[value & 15]};
}

std::u16string colourCode(const ColourMapState& state) {
  // Red comes first, the reverse of the 0x00BBGGRR byte order.
  return u"#" + hexByte(state.currentColour[0]) + hexByte(state.currentColour[1]) + hexByte(state.currentColour[2]);
}

TriangleCell searchColour(ColourMapState& state) {
  const auto& c = state.currentColour;
  int row = 8;
  // All three equal is a grey: the hue is left unchanged and only row 8, black to white, is
  // searched.
  if (!(c[0] == c[1] && c[1] == c[2])) {
    int largest = 0;
    // Strict > keeps the lower index on a tie.
    for (int k = 1; k < 3; ++k)
      if (c[k] > c[largest]) largest = k;
    const int next = (largest + 1) % 3, previous = (largest + 2) % 3;
    const bool nextIsMiddle = c[next] >= c[previous];
    const int middle = nextIsMiddle ? next : previous;
    const int smallest = nextIsMiddle ? previous : next;
    // Sectors start at red 0, green 16 and blue 32, as in hueColour. The middle channel puts the
    // hue after (next) or before (previous) the largest one's, and step rounds its share of the
    // range to 0..8. {128, 0, 255} gives largest blue, middle red, step 4, hue 36; {0, 128, 255}
    // gives 32 - 4 = 28.
    const int step = mulDiv(8, c[middle] - c[smallest], c[largest] - c[smallest]);
    state.hueOffset = (16 * largest + (nextIsMiddle ? step : -step) + 48) % 48;
    // The row comes from the spread of the channels; a full 255 spread gives row 0, the pure hues.
    row = 8 - mulDiv(8, c[largest] - c[smallest], 255);
  }
  TriangleCell best{-row, row};
  // -1 marks no distance yet; strict < keeps the first of equally close cells.
  long best2 = -1;
  for (int i = -row; i <= row; ++i) {
    const Colour t = triangleColour(state.hueOffset, i, row);
    const long dr = redOf(t) - c[0], dg = greenOf(t) - c[1], db = blueOf(t) - c[2];
    const long d2 = dr * dr + dg * dg + db * db;
    if (best2 < 0 || d2 < best2) {
      best2 = d2;
      best = {i, row};
    }
  }
  return best;
}

std::u16string colrCommand(const std::array<Colour, 16>& colours) {
  std::u16string text = u"*COLR\" ";
  std::array<bool, 16> grouped{};
  for (int p = 0; p < 16; ++p) {
    const int channel = MEMBER_DISPLAY_ORDER[p];
    // Members at their default never start a group, and display positions already taken by a group
    // are skipped.
    if (grouped[p] || colours[channel] == DEFAULT_MEMBER_COLOURS[channel]) continue;
    const Colour colour = colours[channel];
    // Collects every ungrouped member of this colour from p on, defaults included, so an earlier
    // default member of the same colour is left out.
    for (int q = p; q < 16; ++q) {
      if (grouped[q] || colours[MEMBER_DISPLAY_ORDER[q]] != colour) continue;
      grouped[q] = true;
      text += memberLetter(MEMBER_DISPLAY_ORDER[q]);
    }
    // The colour is written as rrggbb, followed by a space before the next group or the closing
    // quote.
    text += u"(" + hexByte(redOf(colour)) + hexByte(greenOf(colour)) + hexByte(blueOf(colour)) + u") ";
  }
  text += u"\"";
  return text;
}

void paintColourMap(Canvas& canvas, const ColourMapState& state) {
  const Colour grey = greyColour(state.greyLevel);
  // Ticks are lighter on the dark greys, the same levels that take white text.
  const Colour tick = state.greyLevel <= 10 ? rgb(192, 192, 192) : rgb(128, 128, 128);
  // Swatches inside one sunken edge.
  canvas.fillRect(REFERENCE_SWATCH, state.referenceColour);
  canvas.fillRect(CURRENT_SWATCH, state.current());
  // One pixel round both swatches. The line ends are exclusive, hence right - 1 and bottom - 1.
  // Dark top and left edges with white right and bottom edges make it look sunken.
  const Rect both{REFERENCE_SWATCH.left - 1, REFERENCE_SWATCH.top - 1, CURRENT_SWATCH.right + 1,
                  CURRENT_SWATCH.bottom + 1};
  canvas.line(both.left, both.bottom - 1, both.left, both.top, rgb(128, 128, 128));
  canvas.line(both.left, both.top, both.right, both.top, rgb(128, 128, 128));
  canvas.line(both.right - 1, both.top, both.right - 1, both.bottom, rgb(255, 255, 255));
  canvas.line(both.left, both.bottom - 1, both.right, both.bottom - 1, rgb(255, 255, 255));
  // The tick strips, cleared first.
  canvas.fillRect(Rect{86, 17, 245, 21}, grey);
  canvas.fillRect(Rect{254, 17, 420, 21}, grey);
  canvas.fillRect(Rect{86, 13, 420, 14}, grey);
  for (int k = 0; k < 48; ++k) {
    const int hue = state.hueOffset + 25 + k;
    Rect cell = hueCellRect(k);
    // The middle cell, showing hueOffset, is stretched from y 14 down to the triangle's top, with
    // a tick above it.
    if (k == 23) {
      cell.top = 14;
      cell.bottom = 53;
      canvas.fillRect(Rect{cell.left, 13, cell.right, 14}, tick);
    } else if (hue % 8 == 0) {
      canvas.fillRect(Rect{cell.left, 17, cell.right, 21}, tick);
    }
    canvas.fillRect(cell, hueColour(hue));
  }
  // Fill and outline share the colour, so each rounded cell reads as one solid shape.
  for (int j = 0; j <= 8; ++j)
    for (int i = -j; i <= j; ++i) {
      const std::vector<Point> outline = roundedCellOutline(triangleCellRect(i, j));
      const Colour colour = triangleColour(state.hueOffset, i, j);
      canvas.polygon(outline.data(), static_cast<int>(outline.size()), colour, colour);
    }
  const Font letters{u"Times New Roman", -14};
  const Colour textColour = whiteTextOn(state.greyLevel) ? rgb(255, 255, 255) : rgb(0, 0, 0);
  for (int row = 0; row < 16; ++row) {
    const Rect r = memberRowRect(row);
    const int channel = MEMBER_DISPLAY_ORDER[row];
    // Grey behind the letter, from x 0 to the row's left edge.
    canvas.fillRect(Rect{0, r.top, r.left, r.bottom}, grey);
    canvas.text(15, r.top + 2, std::u16string(1, memberLetter(channel)), letters, textColour, ALIGN_CENTER);
    // The swatch sits one pixel inside the same sunken edge as the swatches above.
    const Rect swatch{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    canvas.fillRect(swatch, state.mapColours[channel]);
    canvas.line(r.left, r.bottom - 1, r.left, r.top, rgb(128, 128, 128));
    canvas.line(r.left, r.top, r.right, r.top, rgb(128, 128, 128));
    canvas.line(r.right - 1, r.top, r.right - 1, r.bottom, rgb(255, 255, 255));
    canvas.line(r.left, r.bottom - 1, r.right, r.bottom - 1, rgb(255, 255, 255));
  }
}

}  // namespace zelvo
