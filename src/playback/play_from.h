// Where "play from here" starts: a source line (the first note written on
// or after it, as the score monitor maps notes to lines) or the text of a
// *MARK, for an editor's "play from the cursor" key.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/song.h"

namespace zelvo {

// The step to start from, or -1 when the song has no such place. A text of
// digits alone is a line number (1 = the first line); any other text names
// a *MARK by its text.
int64_t findPlayStart(const Song& song, std::u16string_view where);

}  // namespace zelvo
