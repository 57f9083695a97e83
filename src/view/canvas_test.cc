/*
 * Checks the colour byte order, the half-open Rect tests, and that RecordingCanvas keeps calls in
 * order, finds texts and measures them.
 */
#include "view/canvas.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(Canvas, RgbMatchesTheSystemsByteOrder) {
  // Red is the low byte: 0x12 lands in bits 0..7 and 0x56 in bits 16..23.
  EXPECT_EQ(rgb(0x12, 0x34, 0x56), 0x563412u);
  EXPECT_EQ(rgb(255, 0, 0), 0x0000FFu);
}

TEST(Canvas, RectIntersectionExcludesTouchingEdges) {
  const Rect a{0, 0, 10, 10};
  EXPECT_TRUE(a.intersects({9, 9, 20, 20}));
  // Right and bottom edges are excluded, so a rect starting at x 10 only touches a.
  EXPECT_FALSE(a.intersects({10, 0, 20, 10}));
  EXPECT_FALSE(a.intersects({0, 10, 10, 20}));
  EXPECT_TRUE(a.contains(0, 9));
  EXPECT_FALSE(a.contains(10, 5));
}

TEST(RecordingCanvas, KeepsCallsInOrderAndFindsTexts) {
  RecordingCanvas canvas;
  const Font font{u"Courier New", -13};
  canvas.fillRect({1, 2, 3, 4}, 0xFF);
  canvas.text(5, 6, u"小節", font, 0x80, ALIGN_CENTER | ALIGN_BOTTOM);
  canvas.invertRect({0, 0, 2, 2});
  ASSERT_EQ(canvas.ops.size(), 3u);
  EXPECT_EQ(canvas.ops[0].kind, CanvasOp::FILL);
  EXPECT_EQ(canvas.ofKind(CanvasOp::INVERT).size(), 1u);
  const CanvasOp* text = canvas.findText(u"小節");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->align, ALIGN_CENTER | ALIGN_BOTTOM);
  EXPECT_EQ(text->font, font);
  EXPECT_EQ(canvas.findText(u"x"), nullptr);
  // Height -13 gives 13 / 2 = 6 for each ASCII character and 13 for the other one.
  EXPECT_EQ(canvas.textExtent(u"ab小", font), (Size{6 + 6 + 13, 13}));
}

}  // namespace
}  // namespace zelvo
