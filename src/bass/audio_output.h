// The system's default audio output, for streams that are played rather
// than pulled. One implementation per system: waveOut on Windows; elsewhere
// there is none, and played streams run silently on the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zelvo::bass {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Called once on the thread that will write, before the first write.
  virtual void prepareThread() {}
  // Queues one period of interleaved 16-bit stereo; waits while the
  // buffers are full. False when the device failed.
  virtual bool write(const int16_t* frames, size_t count) = 0;
};

enum class OutputResult { OPENED, NO_DEVICE, FAILED };

// Opens the default device with room for `bufferMs` of sound in periods of
// `periodFrames`. NO_DEVICE: the system has no output at all.
OutputResult openDefaultOutput(uint32_t rate, uint32_t bufferMs, size_t periodFrames,
                               std::unique_ptr<AudioOutput>* output);

}  // namespace zelvo::bass
