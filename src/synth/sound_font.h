// The in-memory instrument bank the voices play from: samples in one PCM
// pool, instruments and presets as lists of zones. Both the SoundFont 2 and
// the SFZ loader produce this one form, so the player knows nothing of file
// formats. Global zones are folded into their local zones at load time, so
// a zone here is complete: a voice is set up from one preset zone and one
// instrument zone without looking anywhere else.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zelvo::synth {

// Generator numbers of the SoundFont 2 format.
enum Gen : int {
  GEN_START_ADDRS_OFFSET = 0,
  GEN_END_ADDRS_OFFSET = 1,
  GEN_STARTLOOP_ADDRS_OFFSET = 2,
  GEN_ENDLOOP_ADDRS_OFFSET = 3,
  GEN_START_ADDRS_COARSE_OFFSET = 4,
  GEN_MOD_LFO_TO_PITCH = 5,
  GEN_VIB_LFO_TO_PITCH = 6,
  GEN_MOD_ENV_TO_PITCH = 7,
  GEN_INITIAL_FILTER_FC = 8,
  GEN_INITIAL_FILTER_Q = 9,
  GEN_MOD_LFO_TO_FILTER_FC = 10,
  GEN_MOD_ENV_TO_FILTER_FC = 11,
  GEN_END_ADDRS_COARSE_OFFSET = 12,
  GEN_MOD_LFO_TO_VOLUME = 13,
  GEN_CHORUS_EFFECTS_SEND = 15,
  GEN_REVERB_EFFECTS_SEND = 16,
  GEN_PAN = 17,
  GEN_DELAY_MOD_LFO = 21,
  GEN_FREQ_MOD_LFO = 22,
  GEN_DELAY_VIB_LFO = 23,
  GEN_FREQ_VIB_LFO = 24,
  GEN_DELAY_MOD_ENV = 25,
  GEN_ATTACK_MOD_ENV = 26,
  GEN_HOLD_MOD_ENV = 27,
  GEN_DECAY_MOD_ENV = 28,
  GEN_SUSTAIN_MOD_ENV = 29,
  GEN_RELEASE_MOD_ENV = 30,
  GEN_KEYNUM_TO_MOD_ENV_HOLD = 31,
  GEN_KEYNUM_TO_MOD_ENV_DECAY = 32,
  GEN_DELAY_VOL_ENV = 33,
  GEN_ATTACK_VOL_ENV = 34,
  GEN_HOLD_VOL_ENV = 35,
  GEN_DECAY_VOL_ENV = 36,
  GEN_SUSTAIN_VOL_ENV = 37,
  GEN_RELEASE_VOL_ENV = 38,
  GEN_KEYNUM_TO_VOL_ENV_HOLD = 39,
  GEN_KEYNUM_TO_VOL_ENV_DECAY = 40,
  GEN_INSTRUMENT = 41,
  GEN_KEY_RANGE = 43,
  GEN_VEL_RANGE = 44,
  GEN_STARTLOOP_ADDRS_COARSE_OFFSET = 45,
  GEN_KEYNUM = 46,
  GEN_VELOCITY = 47,
  GEN_INITIAL_ATTENUATION = 48,
  GEN_ENDLOOP_ADDRS_COARSE_OFFSET = 50,
  GEN_COARSE_TUNE = 51,
  GEN_FINE_TUNE = 52,
  GEN_SAMPLE_ID = 53,
  GEN_SAMPLE_MODES = 54,
  GEN_SCALE_TUNING = 56,
  GEN_EXCLUSIVE_CLASS = 57,
  GEN_OVERRIDING_ROOT_KEY = 58,
  GEN_COUNT = 61,
};

// Sample modes; ONE_SHOT is our own (SFZ), the others are the file values.
enum LoopMode : int {
  LOOP_NONE = 0,
  LOOP_CONTINUOUS = 1,
  LOOP_UNUSED = 2,
  LOOP_UNTIL_RELEASE = 3,
  LOOP_ONE_SHOT = 4,
};

// Default value of every generator, in file units.
int16_t generatorDefault(int gen);
// True for generators that a preset zone may add to (not the address
// offsets, ranges, key/velocity overrides, modes, class and root key).
bool presetMayAdd(int gen);

struct Modulator {
  uint16_t source = 0;
  uint16_t destination = 0;
  int16_t amount = 0;
  uint16_t amountSource = 0;
  uint16_t transform = 0;
  bool sameKind(const Modulator& o) const {
    return source == o.source && destination == o.destination &&
           amountSource == o.amountSource && transform == o.transform;
  }
};

struct Sample {
  std::string name;
  uint32_t start = 0, end = 0;  // pool indices, end exclusive
  uint32_t loopStart = 0, loopEnd = 0;
  uint32_t sampleRate = 44100;
  uint8_t originalPitch = 60;
  int8_t pitchCorrection = 0;
};

struct Zone {
  std::array<int16_t, GEN_COUNT> gens{};
  uint64_t setMask = 0;  // bit g: gens[g] was given
  uint8_t keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
  int32_t link = -1;  // instrument index (preset zone) or sample index
  std::vector<Modulator> mods;
  // The class whose new notes cut this zone's notes; -1: its own exclusive
  // class (SoundFont). SFZ's off_by may name another group.
  int32_t offBy = -1;

  bool has(int g) const { return (setMask >> g) & 1; }
  void set(int g, int16_t v) {
    gens[g] = v;
    setMask |= uint64_t{1} << g;
  }
  bool matches(int key, int vel) const {
    return key >= keyLo && key <= keyHi && vel >= velLo && vel <= velHi;
  }
};

struct Instrument {
  std::string name;
  std::vector<Zone> zones;
};

struct Preset {
  std::string name;
  uint16_t program = 0;
  uint16_t bank = 0;
  std::vector<Zone> zones;
};

struct SoundFont {
  std::string name;
  std::vector<int16_t> pcm;      // all samples, 16-bit
  std::vector<uint8_t> pcmLow;   // low bytes of 24-bit samples, or empty
  std::vector<Sample> samples;
  std::vector<Instrument> instruments;
  std::vector<Preset> presets;

  const Preset* findPreset(int bank, int program) const;
};

using SoundFontPtr = std::shared_ptr<const SoundFont>;

}  // namespace zelvo::synth
