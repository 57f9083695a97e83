/*
 * Pins the colour map's arithmetic with worked values: hue wheel and triangle colours, mulDiv
 * rounding, the *COLR text, gradient drags, the colour search, grey levels, pointer hit tests, the
 * RGB editor, and painting through a RecordingCanvas.
 */
#include "view/colour_map.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "view/member_info.h"

namespace zelvo {
namespace {

TEST(ColourMap, HueWheelAndTriangle) {
  EXPECT_EQ(hueColour(0), rgb(255, 0, 0));
  // h 4 is sector 0, step 4, so e = (4 * 255 + 7) / 8 = 128.
  EXPECT_EQ(hueColour(4), rgb(255, 128, 0));
  EXPECT_EQ(hueColour(8), rgb(255, 255, 0));
  EXPECT_EQ(hueColour(12), rgb(128, 255, 0));
  EXPECT_EQ(hueColour(16), rgb(0, 255, 0));
  EXPECT_EQ(hueColour(32), rgb(0, 0, 255));
  EXPECT_EQ(hueColour(47), rgb(255, 0, 32));
  EXPECT_EQ(hueColour(48), hueColour(0));
  // Negative hues wrap, so -1 is taken as 47.
  EXPECT_EQ(hueColour(-1), hueColour(47));
  EXPECT_EQ(triangleColour(16, 0, 0), rgb(0, 255, 0));  // row 0: the pure hue
  EXPECT_EQ(triangleColour(16, -8, 8), rgb(0, 0, 0));
  EXPECT_EQ(triangleColour(16, 8, 8), rgb(255, 255, 255));
  // For i 0 and j 8, w = (8 * 255 + 15) / 16 = 128 and the hue's share f is 0.
  EXPECT_EQ(triangleColour(0, 0, 8), rgb(128, 128, 128));
}

TEST(ColourMap, MulDivRoundsLikeTheSystem) {
  // Halves round away from zero for both signs.
  EXPECT_EQ(mulDiv(1, 1, 2), 1);
  EXPECT_EQ(mulDiv(-1, 1, 2), -1);
  // -8 / 18 rounds to 0, which is why column 0 of the triangle reaches 8 pixels left of x 249.
  EXPECT_EQ(mulDiv(-8, 1, 18), 0);
  EXPECT_EQ(mulDiv(9, 1, 18), 1);
  EXPECT_EQ(mulDiv(8, 0, 255), 0);
}

TEST(ColourMap, CopyWithDefaultColoursHasNoGroups) {
  // No member differs from its default, so only the prefix and the closing quote remain.
  EXPECT_EQ(colrCommand(DEFAULT_MEMBER_COLOURS), u"*COLR\" \"");
}

TEST(ColourMap, CopyGroupsMembersOfOneColour) {
  std::array<Colour, 16> colours = DEFAULT_MEMBER_COLOURS;
  colours[0] = colours[1] = rgb(255, 0, 0);
  // A and B share one colour, so they form one group and the colour is written once.
  EXPECT_EQ(colrCommand(colours), u"*COLR\" AB(ff0000) \"");
  // A member left at its default joins a group an earlier member started.
  colours[0] = colours[1] = DEFAULT_MEMBER_COLOURS[2];
  EXPECT_EQ(colrCommand(colours), u"*COLR\" ABC(ffc040) \"");
  colours = DEFAULT_MEMBER_COLOURS;
  colours[3] = colours[4] = DEFAULT_MEMBER_COLOURS[2];
  EXPECT_EQ(colrCommand(colours), u"*COLR\" DE(ffc040) \"");  // C came before the group started
  colours = DEFAULT_MEMBER_COLOURS;
  // J comes before Z in display order, so their group reads JZ even though Z has the lower
  // channel.
  colours[9] = rgb(1, 2, 3);    // Z
  colours[10] = rgb(1, 2, 3);   // J
  colours[15] = rgb(16, 32, 48);
  EXPECT_EQ(colrCommand(colours), u"*COLR\" JZ(010203) O(102030) \"");
}

TEST(ColourMap, GradientDragFillsTheRowsBetween) {
  std::array<Colour, 16> colours = DEFAULT_MEMBER_COLOURS;
  colours[0] = rgb(0, 0, 0);
  colours[4] = rgb(200, 100, 40);
  EXPECT_TRUE(gradientBetween(colours, 4, 0));
  // Each row gets k / 4 of (200, 100, 40) starting from black; rows 0 and 4 stay as they were.
  EXPECT_EQ(colours[1], rgb(50, 25, 10));
  EXPECT_EQ(colours[2], rgb(100, 50, 20));
  EXPECT_EQ(colours[3], rgb(150, 75, 30));
  const std::array<Colour, 16> before = colours;
  // Adjacent rows (d 1) and a row paired with itself (d 0) are refused.
  EXPECT_FALSE(gradientBetween(colours, 5, 6));
  EXPECT_FALSE(gradientBetween(colours, 6, 6));
  EXPECT_EQ(colours, before);
  // Rows are display positions: row 15 is Z, row 13 is N (channel 14).
  colours[14] = rgb(0, 0, 0);
  colours[9] = rgb(100, 100, 100);
  EXPECT_TRUE(gradientBetween(colours, 13, 15));
  // d is 2 with one row between: 0 + mulDiv(100, 1, 2) = 50 on each channel.
  EXPECT_EQ(colours[15], rgb(50, 50, 50));  // row 14 = O
}

TEST(ColourMap, SearchTurnsTheHueAndFindsTheCell) {
  ColourMapState state;
  state.currentColour = {255, 0, 0};
  // Red alone gives largest channel 0, step 0 and hue 0, and the 255 spread gives row 0, so the
  // cell is (0, 0), centred at (249, 61).
  TriangleCell cell = searchColour(state);
  EXPECT_EQ(state.hueOffset, 0);
  EXPECT_EQ(cell.i, 0);
  EXPECT_EQ(cell.j, 0);
  EXPECT_EQ(cellCentreX(cell.i), 249);
  EXPECT_EQ(cellCentreY(cell.j), 61);
  // Grey: bottom row, hue unchanged.
  state.hueOffset = 7;
  state.currentColour = {255, 255, 255};
  cell = searchColour(state);
  EXPECT_EQ(state.hueOffset, 7);
  EXPECT_EQ(cell.j, 8);
  // White is closest to the rightmost cell of row 8, at distance 0.
  EXPECT_EQ(cell.i, 8);
  // Blue with some red: hue between blue (32) and magenta (40).
  state.currentColour = {128, 0, 255};
  cell = searchColour(state);
  // Largest is blue (32) and red, the next channel, is the middle one. step mulDiv(8, 128, 255) =
  // 4 gives 36, and the 255 spread puts it in row 0.
  EXPECT_EQ(state.hueOffset, 36);
  EXPECT_EQ(cell.j, 0);
  // Blue with some green: before blue.
  state.currentColour = {0, 128, 255};
  searchColour(state);
  // Green is blue's previous channel, so the step is taken away: 32 - 4 = 28.
  EXPECT_EQ(state.hueOffset, 28);
}

TEST(ColourMap, GreyLevelsAndTextColour) {
  ColourMapState state;
  // The default level 14 gives 16 * 14 - 8 = 216.
  EXPECT_EQ(greyValue(state.greyLevel), 216);
  EXPECT_FALSE(whiteTextOn(11));
  EXPECT_TRUE(whiteTextOn(10));
  EXPECT_EQ(greyValue(16), 248);
  EXPECT_EQ(greyValue(1), 8);
  state.greyLevel = 2;
  EXPECT_TRUE(stepGreyLevel(state, false));
  EXPECT_EQ(state.greyLevel, 1);
  // At level 1, a further left press changes nothing and reports false.
  EXPECT_FALSE(stepGreyLevel(state, false));
  EXPECT_EQ(state.greyLevel, 1);
  state.greyLevel = 16;
  EXPECT_FALSE(stepGreyLevel(state, true));
}

TEST(ColourMap, PointerPicksAndDrops) {
  ColourMapState state;
  // Row 0 is A, row 15 Z.
  EXPECT_EQ(colourUnderPointer(state, 30, 15), DEFAULT_MEMBER_COLOURS[0]);
  // y 13 + 19 * 15 + 5 lies in display row 15, which holds channel 9.
  EXPECT_EQ(colourUnderPointer(state, 30, 13 + 19 * 15 + 5), DEFAULT_MEMBER_COLOURS[9]);
  EXPECT_EQ(colourUnderPointer(state, 100, 250), state.referenceColour);
  // (249, 61) gives a 8, so j 0 and i 0: the top cell, which shows the pure hue.
  EXPECT_EQ(colourUnderPointer(state, 249, 61), hueColour(state.hueOffset));  // triangle top
  // Hue cell 23 shows hueOffset + 48, the same hue as hueOffset.
  EXPECT_EQ(colourUnderPointer(state, 86 + 7 * 23, 30), hueColour(state.hueOffset + 48));  // middle cell
  EXPECT_EQ(colourUnderPointer(state, 5, 5), std::nullopt);
  // j 0 and i = round(51 / 18) = 3, outside row 0's single cell.
  EXPECT_EQ(colourUnderPointer(state, 300, 60), std::nullopt);  // beside the triangle's top
  state.pickedColour = rgb(1, 2, 3);
  EXPECT_EQ(dropAt(state, 30, 13 + 19 * 15 + 5), DropTarget::MEMBER_ROW);
  EXPECT_EQ(state.mapColours[9], rgb(1, 2, 3));
  // x 150 is past the reference swatch's right edge at 137, so it falls in the current swatch.
  EXPECT_EQ(dropAt(state, 150, 250), DropTarget::CURRENT);
  EXPECT_EQ(state.current(), rgb(1, 2, 3));
  EXPECT_TRUE(swapSwatches(state));
  EXPECT_EQ(state.referenceColour, rgb(1, 2, 3));
  EXPECT_EQ(state.current(), rgb(240, 240, 240));
  // A click on the hue bar makes the clicked hue the triangle's.
  const Colour clicked = *colourUnderPointer(state, 86 + 7 * 5 + 2, 30);
  EXPECT_TRUE(clickHueBar(state, 86 + 7 * 5 + 2, 30));
  EXPECT_EQ(hueColour(state.hueOffset), clicked);
  // y 50 is below the bar's last row at 42.
  EXPECT_FALSE(clickHueBar(state, 86, 50));
}

TEST(ColourMap, RgbEditorWithLocks) {
  EXPECT_EQ(editBoxValue(u"128"), 128);
  EXPECT_EQ(editBoxValue(u"999"), 255);
  EXPECT_EQ(editBoxValue(u"2551"), 255);  // cut to 255
  // A leading 0 keeps all four characters, and 0255 reads 255.
  EXPECT_EQ(editBoxValue(u"0255"), 255);
  EXPECT_EQ(editBoxValue(u""), 0);
  ColourMapState state;
  state.currentColour = {100, 100, 100};
  scrollChannel(state, {0, 0, 0}, 1, 150);
  EXPECT_EQ(state.current(), rgb(100, 150, 100));
  scrollChannel(state, {1, 2, 0}, 0, 120);  // red +20, green -20, blue stays
  EXPECT_EQ(state.current(), rgb(120, 130, 100));
  scrollChannel(state, {1, 1, 1}, 2, 250);  // +150 for all, limited
  // Red 120 + 150 and green 130 + 150 clamp to 255, and blue lands on 250.
  EXPECT_EQ(state.current(), rgb(255, 255, 250));
  // 255, 255 and 250 in hex, red first.
  EXPECT_EQ(colourCode(state), u"#fffffa");
  EXPECT_EQ(hexByte(5), u"05");
}

TEST(ColourMap, PaintsTheMapOnTheCanvas) {
  ColourMapState state;
  // Level 9 is at most 10, so the letters are white.
  state.greyLevel = 9;
  RecordingCanvas canvas;
  paintColourMap(canvas, state);
  const CanvasOp* letter = canvas.findText(u"Z");
  ASSERT_NE(letter, nullptr);
  EXPECT_EQ(letter->colour, rgb(255, 255, 255));
  // Row 15's top is 13 + 19 * 15, and the letter sits 2 pixels below it.
  EXPECT_EQ(letter->rect.top, 13 + 19 * 15 + 2);
  // 81 triangle cells, each its 18-pixel square with rounded corners.
  int triangleCells = 0;
  for (const CanvasOp* op : canvas.ofKind(CanvasOp::POLYGON))
    if (op->rect.width() == 18 && op->rect.height() == 18 && op->colour == op->outline) ++triangleCells;
  // Rows 0..8 hold 1, 3, ..., 17 cells, 81 in all.
  EXPECT_EQ(triangleCells, 81);
  const Rect top = triangleCellRect(0, 0);
  const CanvasOp* cell = nullptr;
  for (const CanvasOp* op : canvas.ofKind(CanvasOp::POLYGON))
    if (op->rect == top) cell = op;
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->colour, triangleColour(state.hueOffset, 0, 0));
}

TEST(ColourMap, TriangleCellsHaveRoundedCorners) {
  const Rect cell{100, 50, 118, 68};
  const std::vector<Point> outline = roundedCellOutline(cell);
  ASSERT_EQ(outline.size(), 16u);
  // Every side keeps its straight middle and loses its corners.
  const Point sides[] = {{100, 56}, {106, 50}, {111, 50}, {117, 56}, {117, 61}, {111, 67}, {106, 67}, {100, 61}};
  for (const Point& p : sides)
    EXPECT_NE(std::find(outline.begin(), outline.end(), p), outline.end()) << p.x << ", " << p.y;
  for (const Point& corner : {Point{100, 50}, Point{117, 50}, Point{117, 67}, Point{100, 67}})
    EXPECT_EQ(std::find(outline.begin(), outline.end(), corner), outline.end()) << corner.x << ", " << corner.y;
  // Within the square, going round once.
  for (const Point& p : outline) {
    // Every point is a pixel of the cell, so none reaches right or bottom.
    EXPECT_GE(p.x, cell.left);
    EXPECT_LT(p.x, cell.right);
    EXPECT_GE(p.y, cell.top);
    EXPECT_LT(p.y, cell.bottom);
  }
  // The outline starts at the upper end of the left side and ends at its lower end, having gone
  // round clockwise.
  EXPECT_EQ(outline.front(), (Point{100, 56}));
  EXPECT_EQ(outline.back(), (Point{100, 61}));
}

}  // namespace
}  // namespace zelvo
