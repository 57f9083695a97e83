// Number helpers shared across the program.
#pragma once

#include <cstdint>

namespace zelvo {

// a * b / c rounded to the nearest, halves away from zero; -1 when c is 0.
int64_t mulDiv64(int64_t a, int64_t b, int64_t c);
// The same for screen arithmetic, also -1 when the result leaves the int range.
int mulDiv(int64_t a, int64_t b, int64_t c);

}  // namespace zelvo
