// Encoders attached to a stream: everything the stream yields is handed to
// each of them. One writes a PCM WAVE file and fixes its sizes at the end;
// the other starts a program (an MP3 encoder) and pipes it a WAVE stream.
// Feeding never allocates: the file encoder writes through a buffer made
// once, the pipe encoder writes straight into the pipe.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "bass/wave_header.h"
#include "platform/platform.h"

namespace zelvo::bass {

class Encoder {
 public:
  virtual ~Encoder() = default;
  virtual void feed(const uint8_t* bytes, size_t size) = 0;
  // Still taking data: not stopped, no write failed, the program still runs.
  virtual bool active() = 0;
  // Finishes the output; repeated calls do nothing. False when some of a
  // file's output never reached it (a write failed: a full disk).
  virtual bool stop() = 0;
};

// Null when the file cannot be created.
std::unique_ptr<Encoder> startWaveFile(Platform& platform, std::u16string_view path, const WaveFormat& format);
// Null when the program cannot be started. `header` false sends the bare
// samples.
std::unique_ptr<Encoder> startPipe(Platform& platform, std::u16string_view commandLine, const WaveFormat& format,
                                   bool header);

}  // namespace zelvo::bass
