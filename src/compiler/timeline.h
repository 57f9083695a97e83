// The passes that finish the timeline once the interpreter has walked the
// whole score: ties joined, ticks turned into 4 ms steps, text edits merged,
// members finalised, controllers cleaned up, bank, parameter and program
// changes expanded, display texts merged, events ordered at equal times and,
// when a LilyPond program is configured, the notation passes.
#pragma once

#include "model/report.h"
#include "model/song.h"

namespace zelvo {

// Runs the passes in the compile driver's order, after interpretation.
// 0 on success; non-zero after an error was reported.
int finishTimeline(Song& song, Reporter& reporter);

}  // namespace zelvo
