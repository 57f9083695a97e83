/*
 * Fills the function table straight from the linked engine and marks all three libraries loaded.
 */
#include "bass/bass_link.h"

#include "bass/engine.h"

namespace zelvo {

void linkBassFacade(BassApi& api) {
  bass::fillApi(api);
  api.bassLoaded = true;
  api.midiLoaded = true;
  api.encoderLoaded = true;
}

}  // namespace zelvo
