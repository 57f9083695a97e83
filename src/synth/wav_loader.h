// Reads a RIFF WAVE file (already in memory) for the SFZ loader: PCM of 8,
// 16, 24 or 32 bits and 32-bit float, mono or multichannel, and the first
// loop of a "smpl" chunk. Sizes are checked before every read.
//
// readWavInfo looks at the chunks only, so a caller can size its own sample
// storage (and refuse what it cannot hold) before any sample is decoded;
// wavSample then reads one sample in place. decodeWav does both into
// vectors of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zelvo::synth {

struct WavInfo {
  uint32_t sampleRate = 0;
  int channels = 0;
  size_t frames = 0;
  bool hasLoop = false;
  uint32_t loopStart = 0, loopEnd = 0;  // end exclusive
  int unityNote = -1;
  // Where the frames are and how they are coded.
  size_t dataOffset = 0;
  int bits = 0;
  bool isFloat = false;
};

struct WavData : WavInfo {
  // Samples scaled to 24 bits, one vector per channel.
  std::vector<std::vector<int32_t>> samples;
};

// The bytes a file announces in its RIFF header (the size field plus the
// eight bytes before the RIFF body), read from its first 12 bytes; 0 when
// they are no RIFF WAVE header.
uint64_t wavAnnouncedBytes(std::span<const uint8_t> head);

bool readWavInfo(std::span<const uint8_t> bytes, WavInfo* out, std::string* error);

// One sample of a file readWavInfo accepted, scaled to 24 bits.
int32_t wavSample(std::span<const uint8_t> bytes, const WavInfo& info, size_t frame, int channel);

bool decodeWav(std::span<const uint8_t> bytes, WavData* out, std::string* error);

}  // namespace zelvo::synth
