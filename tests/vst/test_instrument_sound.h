// The test instrument's sound, shared by the instrument and the tests that
// check what it played: each held note is a sine at the note's equal-
// tempered frequency, its amplitude the velocity over 127 times a quarter
// of full scale (times the gain parameter), its phase starting at the first
// frame of the block in which the note-on arrived. A note-off silences the
// note from the next block on.
#pragma once

#include <cmath>
#include <cstdint>

namespace zelvo::test_instrument {

constexpr double SAMPLE_RATE = 48000.0;

inline double noteFrequency(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// Frame `age` of a note (0 = the first frame of its block).
inline float noteSample(int key, int velocity, double gain, int64_t age) {
  const double phase = 2.0 * 3.14159265358979323846 * noteFrequency(key) * static_cast<double>(age) / SAMPLE_RATE;
  return static_cast<float>(0.25 * gain * velocity / 127.0 * std::sin(phase));
}

// The host's conversion of one float sample to 16 bits.
inline int16_t toPcm16(float sample) {
  double v = static_cast<double>(sample) * 32767.5 - 0.5;
  v = std::trunc(v);
  if (v < -32768.0) v = -32768.0;
  if (v > 32767.0) v = 32767.0;
  return static_cast<int16_t>(v);
}

}  // namespace zelvo::test_instrument
