// Systems without an output of ours: played streams are rendered on the
// clock and their sound is dropped.
#include "bass/audio_output.h"

namespace zelvo::bass {

OutputResult openDefaultOutput(uint32_t, uint32_t, size_t, std::unique_ptr<AudioOutput>* output) {
  output->reset();
  return OutputResult::NO_DEVICE;
}

}  // namespace zelvo::bass
