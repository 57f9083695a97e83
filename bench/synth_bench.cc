// Render speed of the synthesizer: the "realtime" counter is how many
// seconds of 48 kHz stereo audio one second of computing renders, for a
// number of sounding voices. A voice here plays a looped sample through the
// resonant filter with vibrato, the full per-sample path; reverb and chorus
// run as well. Loading measures the SoundFont parser.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "synth/synth.h"
#include "synth/test_font.h"

namespace zelvo::synth {
namespace {

using namespace testing;

void renderVoices(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  TestFont font = sineFont({gen(GEN_INITIAL_FILTER_FC, 9000), gen(GEN_INITIAL_FILTER_Q, 60),
                            gen(GEN_VIB_LFO_TO_PITCH, 20), gen(GEN_FREQ_VIB_LFO, 0)});
  SynthConfig config;
  config.maxVoices = 1024;
  Synth synth(config);
  synth.setFonts({{load(font)}});
  for (int i = 0; i < voices; ++i) noteOn(synth, i % 16 == 9 ? 0 : i % 16, 20 + (i * 7) % 90, 100);
  std::vector<int16_t> out(2 * 480);
  synth.render(out.data(), 480);
  for (auto _ : state) {
    synth.render(out.data(), 480);  // 10 ms
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["voices"] = synth.activeVoices();
  // Audio seconds rendered per second of computing.
  state.counters["realtime"] = benchmark::Counter(0.01 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(renderVoices)->Arg(1)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

void loadTestFont(benchmark::State& state) {
  TestFont font = sineFont();
  for (int i = 0; i < 200; ++i) font.presets.push_back({"p", static_cast<uint16_t>(i % 128), static_cast<uint16_t>(i / 128), {{{}, {}, 0}}});
  std::vector<uint8_t> bytes = buildSf2(font);
  for (auto _ : state) {
    std::string error;
    benchmark::DoNotOptimize(loadSoundFont(bytes, &error));
  }
}
BENCHMARK(loadTestFont);

// The General MIDI font as the system installs it; false when it is not there.
bool readGeneralMidiFont(std::vector<uint8_t>* bytes) {
  std::FILE* f = std::fopen("/usr/share/sounds/sf2/TimGM6mb.sf2", "rb");
  if (!f) return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  std::fclose(f);
  return true;
}

void loadGeneralMidiFont(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  if (!readGeneralMidiFont(&bytes)) {
    state.SkipWithError("no TimGM6mb.sf2");
    return;
  }
  for (auto _ : state) {
    std::string error;
    benchmark::DoNotOptimize(loadSoundFont(bytes, &error));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(loadGeneralMidiFont)->Unit(benchmark::kMillisecond);

// A General MIDI arrangement in miniature: all 16 channels with their own
// programs (drums on 10), a four-note chord struck on each every quarter
// second and released after half a second, reverb and chorus on.
void renderGeneralMidiArrangement(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  if (!readGeneralMidiFont(&bytes)) {
    state.SkipWithError("no TimGM6mb.sf2");
    return;
  }
  std::string error;
  Synth synth;
  synth.setFonts({{loadSoundFont(bytes, &error)}});
  const int programs[16] = {0, 48, 33, 61, 73, 25, 16, 52, 12, 0, 45, 46, 65, 81, 89, 11};
  for (int ch = 0; ch < 16; ++ch) {
    synth.sendShort(0xC0 | ch | (programs[ch] << 8));
    synth.sendShort(0xB0 | ch | (93 << 8) | (30 << 16));
  }
  const int quarter = 12000;  // frames
  std::vector<int16_t> out(2 * quarter);
  auto rootAt = [](int ch, int at) { return ch == 9 ? 35 + at % 8 : 48 + (at * 5 + ch * 7) % 24; };
  int step = 0;
  int voices = 0;
  for (auto _ : state) {
    for (int ch = 0; ch < 16; ++ch) {
      for (int k : {0, 4, 7, 12}) {
        if (step > 1) noteOff(synth, ch, rootAt(ch, step - 2) + k);
        noteOn(synth, ch, rootAt(ch, step) + k, 90);
      }
    }
    synth.render(out.data(), quarter);
    benchmark::DoNotOptimize(out.data());
    voices = synth.activeVoices();
    ++step;
  }
  state.counters["voices"] = voices;
  state.counters["realtime"] = benchmark::Counter(0.25 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(renderGeneralMidiArrangement)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::synth
