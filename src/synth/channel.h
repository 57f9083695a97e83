// The state of one MIDI channel as the control side keeps it: controllers,
// pitch wheel, pressure, registered and GS non-registered parameters, the
// drum flag and the preset chosen by the last program change. Voices read it
// when their modulators are evaluated.
#pragma once

#include <cstdint>

#include "synth/sound_font.h"

namespace zelvo::synth {

// GS non-registered parameters (controller 99 = 1, controller 98 = these).
enum GsParam : int {
  GS_VIBRATO_RATE,
  GS_VIBRATO_DEPTH,
  GS_VIBRATO_DELAY,
  GS_CUTOFF,
  GS_RESONANCE,
  GS_ATTACK,
  GS_DECAY,
  GS_RELEASE,
  GS_PARAM_COUNT,
};

struct ChannelState {
  uint8_t cc[128] = {};
  uint8_t polyPressure[128] = {};
  uint16_t pitchBend = 8192;
  uint8_t channelPressure = 0;
  uint8_t program = 0;
  uint8_t bankMsb = 0, bankLsb = 0;
  bool drum = false;
  // Registered parameters.
  uint8_t bendRangeSemitones = 2, bendRangeCents = 0;
  int16_t fineTuneCents = 0;     // -100..+100
  int8_t coarseTuneSemitones = 0;  // -64..+63
  // GS non-registered parameters, 64 = no change.
  uint8_t gs[GS_PARAM_COUNT] = {64, 64, 64, 64, 64, 64, 64, 64};
  // GS drum instrument settings per key (NRPN 0x18, 0x1A, 0x1C, 0x1D,
  // 0x1E with the key as LSB): pitch 64 = as the font, level 127 = full,
  // pan 64 = as the font, sends 127 = full.
  uint8_t drumPitch[128], drumLevel[128], drumPan[128], drumReverb[128], drumChorus[128];
  // Parameter number selection: 0x3FFF = none.
  uint16_t rpn = 0x3FFF, nrpn = 0x3FFF;
  bool nrpnSelected = false;  // the later of the two selections counts
  uint8_t dataMsb = 0;

  const SoundFont* font = nullptr;
  const Preset* preset = nullptr;

  ChannelState() { resetDrumKeys(); }

  void resetDrumKeys() {
    for (int k = 0; k < 128; ++k) {
      drumPitch[k] = 64;
      drumLevel[k] = 127;
      drumPan[k] = 64;
      drumReverb[k] = 127;
      drumChorus[k] = 127;
    }
  }

  // Controller defaults after power-on or a GS reset.
  void resetAll(bool isDrum) {
    *this = ChannelState{};
    drum = isDrum;
    cc[7] = 100;
    cc[10] = 64;
    cc[11] = 127;
    cc[91] = 40;
  }
  // "Reset all controllers": leaves volume, pan, sends and the program.
  void resetControllers() {
    cc[1] = 0;
    cc[11] = 127;
    for (int c = 64; c <= 69; ++c) cc[c] = 0;
    pitchBend = 8192;
    channelPressure = 0;
    for (uint8_t& p : polyPressure) p = 0;
    rpn = nrpn = 0x3FFF;
    nrpnSelected = false;
  }
};

}  // namespace zelvo::synth
