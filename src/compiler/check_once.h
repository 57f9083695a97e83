// Commands that may stand only once in a score.
#pragma once

#include "model/report.h"
#include "model/song.h"

namespace zelvo {

// The first use of a slot records the line (rangeLine); a second reports
// "コマンドが重複しています" over both lines and returns 254. Else 0.
int checkOnce(Song& song, Reporter& reporter, int slot);

}  // namespace zelvo
