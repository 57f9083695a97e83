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
#include "synth/voice_kernels.h"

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

// The voice's inner loops alone, one control block of 64 samples at a
// time, in the baseline build (argument 0) and the AVX2 build (1): the cost
// per sample of each stage of a voice.
const VoiceKernels* kernelsFor(benchmark::State& state) {
  const VoiceKernels* k = state.range(0) ? avx2VoiceKernels() : &baselineVoiceKernels();
  if (!k) state.SkipWithError("no AVX2 here");
  else state.SetLabel(k->name);
  return k;
}

void kernelCubic(benchmark::State& state) {
  const VoiceKernels* k = kernelsFor(state);
  if (!k) return;
  std::vector<int16_t> pcm(1 << 16);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i * 2654435761u >> 16);
  float out[64];
  const uint64_t inc = static_cast<uint64_t>(1.0594630943592953 * 4294967296.0);
  uint64_t pos = 1ull << 32;
  for (auto _ : state) {
    k->cubic16(pcm.data(), pos, inc, 64, out);
    benchmark::DoNotOptimize(out);
    pos += 64 * inc;
    if ((pos >> 32) > pcm.size() - 100) pos = 1ull << 32;
  }
  state.SetItemsProcessed(64 * state.iterations());
}
BENCHMARK(kernelCubic)->Arg(0)->Arg(1);

void kernelFilter(benchmark::State& state) {
  const VoiceKernels* k = kernelsFor(state);
  if (!k) return;
  FilterCoefficients c{0.01f, 0.02f, 0.01f, -1.6f, 0.7f, {0.01f, 0.02f, 0.03f, 0.02f, 0.01f, 0.005f, 0.002f, 0.001f, 0.0005f}, -0.5f, 0.2f};
  float x[72], y[72];
  for (int i = 0; i < 72; ++i) x[i] = static_cast<float>(i % 13), y[i] = 0;
  for (auto _ : state) {
    k->filter(c, x, y, 64, 0);
    benchmark::DoNotOptimize(y);
    for (int i = 0; i < 8; ++i) y[i] = y[64 + i] * 0.5f;
  }
  state.SetItemsProcessed(64 * state.iterations());
}
BENCHMARK(kernelFilter)->Arg(0)->Arg(1);

void kernelMix(benchmark::State& state) {
  const VoiceKernels* k = kernelsFor(state);
  if (!k) return;
  std::vector<float> samples(64, 0.5f), bus(4 * 64, 0.0f);
  for (auto _ : state) {
    MixJob job{samples.data(), 64, 0, 0.25f, 1e-6f, 0.7f, 0.7f, 0.2f, 0, bus.data(), bus.data() + 64,
               bus.data() + 128, nullptr};
    k->mix(job);
    benchmark::DoNotOptimize(bus.data());
  }
  state.SetItemsProcessed(64 * state.iterations());
}
BENCHMARK(kernelMix)->Arg(0)->Arg(1);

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
