/*
 * Computes a * b / c rounded to the nearest in 64 bits, and narrows the result for callers that
 * need an int.
 */
#include "base/number.h"

#include <climits>

namespace zelvo {

int64_t mulDiv64(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return -1;
  const int64_t product = a * b;
  const bool negative = (product < 0) != (c < 0);
  const int64_t divisor = c < 0 ? -c : c;
  // Adding half the divisor rounds: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 gives -4.
  const int64_t magnitude = ((product < 0 ? -product : product) + divisor / 2) / divisor;
  return negative ? -magnitude : magnitude;
}

int mulDiv(int64_t a, int64_t b, int64_t c) {
  const int64_t result = mulDiv64(a, b, c);
  if (result > INT_MAX || result < INT_MIN) return -1;
  return static_cast<int>(result);
}

}  // namespace zelvo
