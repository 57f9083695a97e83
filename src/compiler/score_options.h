// `*LILY`: what each finger contributes to the printed score (score flags),
// the shortest notated length, raw staff and global texts, the nine header
// fields and the staff-grouping expression that builds the staff list.
#pragma once

#include <string_view>

#include "model/report.h"
#include "model/song.h"

namespace zelvo {

// The flag characters, index = score flag number.
constexpr std::u16string_view SCORE_FLAG_CHARACTERS = u"x_/wvVYUT\\?':%$";

// Applies the parameter of `*LILY` (trimmed here). `inMacroCall`: a macro
// call is being interpreted, which withholds notation from fingers without
// score flag 14. Returns 0, 254 after reporting, 255 when not recognised.
int applyScoreOption(Song& song, Reporter& reporter, std::u16string_view parameter, bool inMacroCall);

}  // namespace zelvo
