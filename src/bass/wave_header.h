// The 44-byte header of a PCM WAVE file. A stream whose length is not known
// when the header goes out (a pipe to an encoder) announces the largest
// sizes, which readers take as "until the input ends".
#pragma once

#include <cstdint>

namespace zelvo::bass {

inline constexpr uint32_t WAVE_HEADER_BYTES = 44;
inline constexpr uint32_t WAVE_UNKNOWN_SIZE = 0xFFFFFFFFu;

struct WaveFormat {
  uint32_t rate = 48000;
  uint16_t channels = 2;
  uint16_t bits = 16;
};

inline void putWaveHeader(uint8_t* out, const WaveFormat& format, uint32_t dataBytes) {
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](int at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto tag = [&](int at, const char* t) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(t[i]);
  };
  const uint32_t align = format.channels * (format.bits / 8u);
  tag(0, "RIFF");
  put32(4, dataBytes == WAVE_UNKNOWN_SIZE || dataBytes > WAVE_UNKNOWN_SIZE - 36 ? WAVE_UNKNOWN_SIZE : dataBytes + 36);
  tag(8, "WAVE");
  tag(12, "fmt ");
  put32(16, 16);
  put16(20, 1);
  put16(22, format.channels);
  put32(24, format.rate);
  put32(28, format.rate * align);
  put16(32, align);
  put16(34, format.bits);
  tag(36, "data");
  put32(40, dataBytes);
}

}  // namespace zelvo::bass
