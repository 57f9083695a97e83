// The system's sound device for the native player: 16-bit stereo frames at
// a fixed rate, written in blocks. On Linux it is ALSA's PCM interface
// (which PipeWire and PulseAudio also serve); a build without libasound has
// none and says so when asked to open one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zelvo {

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // Queues `count` frames, waiting while the device's buffer is full. False,
  // with the reason in `error`, when the device failed or stopped taking
  // frames: a device that hangs is an error after a few seconds, not a hang.
  virtual bool write(const int16_t* frames, size_t count, std::string* error) = 0;
  // Lets what is queued play out.
  virtual void drain() = 0;
  // The frames the device asks for at a time.
  virtual size_t periodFrames() const = 0;
};

// Opens `device` (empty: the system's default) for interleaved 16-bit stereo
// at `rate` with about `latencyMs` of buffer. Null, with the reason in
// `error`, when it cannot.
std::unique_ptr<SoundOutput> openSoundOutput(const std::string& device, uint32_t rate, uint32_t latencyMs,
                                             std::string* error);

}  // namespace zelvo
