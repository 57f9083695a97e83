// Feeds arbitrary bytes to the WAVE reader of the SFZ loader. What it
// accepts has to be consistent: one sample vector per channel, each with
// `frames` samples in the 24-bit range.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "synth/wav_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelvo::synth::WavData wav;
  std::string error;
  if (!zelvo::synth::decodeWav(std::span<const uint8_t>(data, size), &wav, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (wav.channels <= 0 || wav.samples.size() != static_cast<size_t>(wav.channels)) __builtin_trap();
  for (const auto& channel : wav.samples) {
    if (channel.size() != wav.frames) __builtin_trap();
    for (int32_t v : channel)
      if (v < -(1 << 23) || v >= (1 << 23)) __builtin_trap();
  }
  return 0;
}
