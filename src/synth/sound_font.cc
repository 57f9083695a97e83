/*
 * Gives each generator number its default value, decides which generator numbers a preset zone may
 * add to an instrument zone, and finds a preset by bank and program.
 */
#include "synth/sound_font.h"

namespace zelvo::synth {

int16_t generatorDefault(int gen) {
  switch (gen) {
    case GEN_INITIAL_FILTER_FC: return 13500;
    case GEN_DELAY_MOD_LFO:
    case GEN_DELAY_VIB_LFO:
    case GEN_DELAY_MOD_ENV:
    case GEN_ATTACK_MOD_ENV:
    case GEN_HOLD_MOD_ENV:
    case GEN_DECAY_MOD_ENV:
    case GEN_RELEASE_MOD_ENV:
    case GEN_DELAY_VOL_ENV:
    case GEN_ATTACK_VOL_ENV:
    case GEN_HOLD_VOL_ENV:
    case GEN_DECAY_VOL_ENV:
    case GEN_RELEASE_VOL_ENV: return -12000;
    case GEN_KEY_RANGE:
    case GEN_VEL_RANGE: return 0x7F00;  // lo 0, hi 127
    case GEN_KEYNUM:
    case GEN_VELOCITY:
    case GEN_OVERRIDING_ROOT_KEY: return -1;
    case GEN_SCALE_TUNING: return 100;
    // Every generator not listed above defaults to 0, including numbers outside 0..GEN_COUNT-1.
    default: return 0;
  }
}

bool presetMayAdd(int gen) {
  switch (gen) {
    case GEN_START_ADDRS_OFFSET:
    case GEN_END_ADDRS_OFFSET:
    case GEN_STARTLOOP_ADDRS_OFFSET:
    case GEN_ENDLOOP_ADDRS_OFFSET:
    case GEN_START_ADDRS_COARSE_OFFSET:
    case GEN_END_ADDRS_COARSE_OFFSET:
    case GEN_STARTLOOP_ADDRS_COARSE_OFFSET:
    case GEN_ENDLOOP_ADDRS_COARSE_OFFSET:
    case GEN_INSTRUMENT:
    case GEN_KEY_RANGE:
    case GEN_VEL_RANGE:
    case GEN_KEYNUM:
    case GEN_VELOCITY:
    case GEN_SAMPLE_ID:
    case GEN_SAMPLE_MODES:
    case GEN_EXCLUSIVE_CLASS:
    case GEN_OVERRIDING_ROOT_KEY:
    // These numbers have no name in Gen; they are refused along with the named ones.
    case 14: case 18: case 19: case 20: case 42: case 49: case 55: case 59: case 60:
      return false;
    default:
      // Any other number is accepted only if it lies in 0..GEN_COUNT-1, so negative or too large
      // numbers are refused.
      return gen >= 0 && gen < GEN_COUNT;
  }
}

const Preset* SoundFont::findPreset(int bank, int program) const {
  // This is a linear search, so when two presets share a bank and program the first one in the
  // list wins.
  for (const Preset& p : presets)
    if (p.bank == bank && p.program == program) return &p;
  return nullptr;
}

}  // namespace zelvo::synth
