/*
 * Checks the placement rules on a 1280 x 860 work area at the origin. It covers snapping a 400 x
 * 200 window at and just past the 32-pixel distance on each edge, and frame margins widening the
 * area. It also covers saved positions clamped so that 64 pixels stay visible, and dialogs placed
 * below the main window or to the right of another owner, then kept inside.
 */
#include "shell/placement_rules.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

const Rect AREA{0, 0, 1280, 860};

struct SnapCase {
  const char* name;
  int32_t x, y;                  // where the window is being moved
  int32_t expectedX, expectedY;  // where it lands
};
void PrintTo(const SnapCase& c, std::ostream* os) { *os << c.name; }

class Snap : public ::testing::TestWithParam<SnapCase> {};

// A 400 x 200 window dragged around a 1280 x 860 work area.
TEST_P(Snap, MovesEdgesOntoTheWorkArea) {
  int32_t x = GetParam().x, y = GetParam().y;
  snapToArea(AREA, x, y, 400, 200);
  EXPECT_EQ(x, GetParam().expectedX);
  EXPECT_EQ(y, GetParam().expectedY);
}

// Example: y 680 puts the bottom at 880, 20 past 860, so y becomes 660. x 912 puts the right edge
// 32 past 1280 and snaps to 880, while 913 is 33 past and stays.
INSTANTIATE_TEST_SUITE_P(Cases, Snap,
                         ::testing::Values(SnapCase{"TwentyPastBottomSnaps", 300, 680, 300, 660},
                                           SnapCase{"FortyPastBottomStays", 300, 700, 300, 700},
                                           SnapCase{"ExactlyThirtyTwoPastRightSnaps", 912, 100, 880, 100},
                                           SnapCase{"ThirtyThreePastRightStays", 913, 100, 913, 100},
                                           SnapCase{"InsideStays", 100, 100, 100, 100},
                                           SnapCase{"TouchingStays", 880, 660, 880, 660},
                                           SnapCase{"PastLeftAndTopSnaps", -10, -32, 0, 0},
                                           SnapCase{"FarPastLeftStays", -33, 10, -33, 10}));

// Margins {-7, 0, 7, 7} widen the area to -7..1287 by 0..867. x -20 is 13 past the left edge, so
// it becomes -7; y 680 puts the bottom 13 past 867, so it becomes 667.
TEST(Snap, MarginsWidenTheArea) {
  Rect area = widenedWorkArea(AREA, FrameMargins{-7, 0, 7, 7});
  int32_t x = -20, y = 680;
  snapToArea(area, x, y, 400, 200);
  EXPECT_EQ(x, -7);
  EXPECT_EQ(y, 667);
}

struct ClampCase {
  const char* name;
  int32_t saved, expected;
};
void PrintTo(const ClampCase& c, std::ostream* os) { *os << c.name; }
class Clamp : public ::testing::TestWithParam<ClampCase> {};
TEST_P(Clamp, KeepsSixtyFourPixelsInside) { EXPECT_EQ(clampSaved(GetParam().saved, 0, 1280), GetParam().expected); }
// The low edge 0 wins for -32, and 1215 stays because it is below 1280 - 64.
INSTANTIATE_TEST_SUITE_P(Cases, Clamp,
                         ::testing::Values(ClampCase{"BeyondRight", 5000, 1216}, ClampCase{"JustInside", 1215, 1215},
                                           ClampCase{"NotYetKnown", -32, 0}, ClampCase{"AtLowEdge", 0, 0},
                                           ClampCase{"Inside", 300, 300}));

TEST(BesideOwner, BelowTheMainWindowElseToTheRight) {
  const Rect owner{100, 50, 900, 250};
  const FrameMargins m{-7, 0, 7, 7};
  int32_t x = 0, y = 0;
  besideOwner(owner, true, 300, 200, m, AREA, x, y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 243);
  // Visible frames touch: the dialog's invisible left border overlaps the
  // owner's right one.
  besideOwner(owner, false, 300, 200, m, AREA, x, y);
  EXPECT_EQ(x, 886);
  EXPECT_EQ(y, 50);
  // Kept inside: at most the high edge minus the size.
  besideOwner(Rect{1100, 700, 1270, 850}, true, 300, 200, m, AREA, x, y);
  // x 1100 plus width 300 passes 1280, so it is held at 980; y is 850 + 0 - 7 = 843, held at 860 -
  // 200 = 660.
  EXPECT_EQ(x, 980);
  EXPECT_EQ(y, 660);
  besideOwner(Rect{-50, 10, 100, 150}, false, 300, 200, m, AREA, x, y);
  // x is 100 - 7 - 7 = 86; y is 150 - 200 = -50, raised to the area top 0.
  EXPECT_EQ(x, 86);
  EXPECT_EQ(y, 0);
}

}  // namespace
}  // namespace zelvo
