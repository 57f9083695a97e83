// The native program's audio libraries: our engine linked in, in place of
// the DLLs that zelvo.exe loads.
#pragma once

#include "playback/bass_api.h"

namespace zelvo {

// Fills every function of the table and marks all three libraries loaded.
void linkBassFacade(BassApi& api);

}  // namespace zelvo
