/*
 * Checks mulDiv64 and mulDiv, which multiply two values, divide by a third and round exact halves
 * away from zero. Both return -1 for a zero divisor, and mulDiv also returns -1 for a result
 * outside int.
 */
#include "base/number.h"

#include <gtest/gtest.h>

#include <climits>

namespace zelvo {
namespace {

// Each row is a, b, c and a*b/c rounded. For example 42/4 = 10.5 gives 11 and -42/4 gives -11,
// while 1917/4 = 479.25 gives 479. A negative divisor flips the sign, so 3/-2 = -1.5 gives -2.
TEST(MulDiv, RoundsHalvesAwayFromZero) {
  struct {
    int64_t a, b, c, expected;
  } cases[] = {
      {1, 1, 2, 1},     {1, 1, 3, 0},     {2, 1, 3, 1},      {-1, 1, 2, -1},  {-1, 1, 3, 0},
      {-2, 1, 3, -1},   {1, -1, 2, -1},   {1, 1, -2, -1},    {-1, 1, -2, 1},  {3, 1, -2, -2},
      {5, 4, 1000, 0},  {125, 4, 1000, 1}, {-125, 4, 1000, -1}, {0, 7, 3, 0}, {8, 0, 255, 0},
      {100, 127, 508, 25}, {639, 3, 4, 479}, {7, 6, 4, 11},  {-7, 6, 4, -11},
  };
  for (const auto& c : cases) {
    // Every row's result fits in int, so both forms must agree on the whole table.
    EXPECT_EQ(mulDiv64(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
    EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
  }
}

TEST(MulDiv, ZeroDivisorAndOverflowGiveMinusOne) {
  EXPECT_EQ(mulDiv64(3, 4, 0), -1);
  EXPECT_EQ(mulDiv(3, 4, 0), -1);
  // Wide results stay whole in the 64-bit form and are refused by the int one.
  EXPECT_EQ(mulDiv64(0x7FFFFFFF, 4, 1), int64_t{0x7FFFFFFF} * 4);
  // 0x7FFFFFFF * 4 is above INT_MAX, so only the 64-bit form can return it.
  EXPECT_EQ(mulDiv(0x7FFFFFFF, 4, 1), -1);
  // Both int limits are still accepted; one below INT_MIN is not.
  EXPECT_EQ(mulDiv(INT_MIN, 1, 1), INT_MIN);
  EXPECT_EQ(mulDiv(INT_MAX, 1, 1), INT_MAX);
  EXPECT_EQ(mulDiv(int64_t{INT_MIN} - 1, 1, 1), -1);
  // The product is formed in 64 bits before dividing.
  EXPECT_EQ(mulDiv(0x7FFFFFFE, 737, 0x7FFFFFFE), 737);
  // 2^40 * 2^20 = 2^60 still fits in int64, and dividing by 2^30 leaves 2^30.
  EXPECT_EQ(mulDiv64(int64_t{1} << 40, int64_t{1} << 20, int64_t{1} << 30), int64_t{1} << 30);
}

}  // namespace
}  // namespace zelvo
