// Test support: a small SoundFont 2 writer, so each test builds exactly the
// font that shows its behaviour, plus helpers to render and measure audio.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth/sound_font.h"
#include "synth/synth.h"

namespace zelvo::synth::testing {

struct TestSample {
  std::string name = "s";
  std::vector<int16_t> data;
  std::vector<uint8_t> low;  // 24-bit low bytes, same length as data, or empty
  uint32_t loopStart = 0, loopEnd = 0;  // relative to the sample
  uint32_t rate = 48000;
  uint8_t root = 60;
  int8_t correction = 0;
  uint16_t type = 1;
};

struct TestGen {
  uint16_t oper;
  uint16_t amount;
};
inline TestGen gen(int oper, int value) {
  return {static_cast<uint16_t>(oper), static_cast<uint16_t>(static_cast<int16_t>(value))};
}
inline TestGen range(int oper, int lo, int hi) {
  return {static_cast<uint16_t>(oper), static_cast<uint16_t>(lo | (hi << 8))};
}

struct TestZone {
  std::vector<TestGen> gens;
  std::vector<Modulator> mods;
  int link = -1;  // instrument (preset zone) or sample (instrument zone); -1: global
};

struct TestInstrument {
  std::string name = "i";
  std::vector<TestZone> zones;
};

struct TestPreset {
  std::string name = "p";
  uint16_t program = 0, bank = 0;
  std::vector<TestZone> zones;
};

struct TestFont {
  std::vector<TestSample> samples;
  std::vector<TestInstrument> instruments;
  std::vector<TestPreset> presets;
};

std::vector<uint8_t> buildSf2(const TestFont& font);

// One full-scale sine period repeated; loops cover whole periods.
std::vector<int16_t> sineWave(int period, int periods, float amplitude = 0.8f);
std::vector<int16_t> squareWave(int period, int periods, float amplitude = 0.5f);

// A font with one looping sine sample (period 100 samples at 48 kHz, so
// 480 Hz at its root key 60), one instrument with the given zone generators
// and one preset (program 0, bank 0) using it.
TestFont sineFont(std::vector<TestGen> instrumentGens = {}, int period = 100);

SoundFontPtr load(const TestFont& font);
// A synth (no effects sends by default: reverb send 0) with the font mapped.
std::unique_ptr<Synth> synthWith(const TestFont& font, int maxVoices = 64);

std::vector<float> renderFloat(Synth& s, size_t frames);  // interleaved
std::vector<float> channelOf(const std::vector<float>& interleaved, int channel);
float rms(const std::vector<float>& mono, size_t from, size_t to);
float peak(const std::vector<float>& mono, size_t from, size_t to);
// Mean period in samples from rising zero crossings in [from, to).
double period(const std::vector<float>& mono, size_t from, size_t to);

void noteOn(Synth& s, int ch, int key, int vel, uint32_t offset = 0);
void noteOff(Synth& s, int ch, int key, uint32_t offset = 0);
void cc(Synth& s, int ch, int controller, int value, uint32_t offset = 0);

}  // namespace zelvo::synth::testing
