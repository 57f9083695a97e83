#include "synth/modulators.h"

#include "synth/dsp_math.h"

namespace zelvo::synth {

namespace {

// The pitch wheel's default modulator targets the "initial pitch"; adding
// cents to the fine tuning has the same effect.
//
// Velocity changes loudness only: the velocity-to-cutoff modulator once
// published as a default dulls every ordinary note by up to an octave of
// cutoff, and General MIDI fonts are voiced for players without it. A font
// that wants louder notes brighter says so with its own modulator or its
// velocity layers, and gets it.
//
// Controller 10 spans the pan range once: -500..+500 over its travel.
constexpr Modulator DEFAULTS[] = {
    {0x0502, GEN_INITIAL_ATTENUATION, 960, 0, 0},
    {0x000D, GEN_VIB_LFO_TO_PITCH, 50, 0, 0},
    {0x0081, GEN_VIB_LFO_TO_PITCH, 50, 0, 0},
    {0x0587, GEN_INITIAL_ATTENUATION, 960, 0, 0},
    {0x028A, GEN_PAN, 500, 0, 0},
    {0x058B, GEN_INITIAL_ATTENUATION, 960, 0, 0},
    {0x00DB, GEN_REVERB_EFFECTS_SEND, 200, 0, 0},
    {0x00DD, GEN_CHORUS_EFFECTS_SEND, 200, 0, 0},
    {0x020E, GEN_FINE_TUNE, 12700, 0x0010, 0},
};

float concave(float x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  float y = static_cast<float>(-(40.0 / 96.0) * log10d(1.0 - x));
  return y > 1 ? 1 : y;
}

}  // namespace

std::span<const Modulator> defaultModulators() { return DEFAULTS; }

float convexCurve(float x) { return 1 - concave(1 - x); }

float modulatorSource(uint16_t source, const ChannelState& ch, int key, int velocity) {
  int index = source & 0x7F;
  float x;
  if (source & 0x80) {
    x = ch.cc[index] / 128.0f;
  } else {
    switch (index) {
      case 0: return 1.0f;  // no controller
      case 2: x = velocity / 128.0f; break;
      case 3: x = key / 128.0f; break;
      case 10: x = ch.polyPressure[key & 0x7F] / 128.0f; break;
      case 13: x = ch.channelPressure / 128.0f; break;
      case 14: x = ch.pitchBend / 16384.0f; break;
      // Semitones over 127, so that the default amount of 12700 gives
      // exactly 100 cents per semitone of range.
      case 16: x = (ch.bendRangeSemitones + ch.bendRangeCents / 100.0f) / 127.0f; break;
      default: return 0;
    }
  }
  if (source & 0x100) x = 1 - x;
  float y;
  switch (source >> 10) {
    case 0: y = x; break;
    case 1: y = concave(x); break;
    case 2: y = convexCurve(x); break;
    case 3: y = x >= 0.5f ? 1.0f : 0.0f; break;
    default: return 0;
  }
  if (source & 0x200) y = 2 * y - 1;
  return y;
}

float modulatorValue(const Modulator& m, const ChannelState& ch, int key, int velocity) {
  float v = m.amount * modulatorSource(m.source, ch, key, velocity) *
            modulatorSource(m.amountSource, ch, key, velocity);
  if (m.transform == 2 && v < 0) v = -v;
  return v;
}

}  // namespace zelvo::synth
