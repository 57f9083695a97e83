// Reads a RIFF WAVE file (already in memory) for the SFZ loader: PCM of 8,
// 16, 24 or 32 bits and 32-bit float, mono or multichannel, and the first
// loop of a "smpl" chunk. Sizes are checked before every read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zelvo::synth {

struct WavData {
  uint32_t sampleRate = 0;
  int channels = 0;
  size_t frames = 0;
  // Samples scaled to 24 bits, one vector per channel.
  std::vector<std::vector<int32_t>> samples;
  bool hasLoop = false;
  uint32_t loopStart = 0, loopEnd = 0;  // end exclusive
  int unityNote = -1;
};

bool decodeWav(std::span<const uint8_t> bytes, WavData* out, std::string* error);

}  // namespace zelvo::synth
