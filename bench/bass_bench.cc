// The audio library calls on the export path: a MIDI file decode stream
// pulled in 768-byte blocks into a WAVE encoder ("realtime" = seconds of
// audio per second of computing), the cost of a stream with 1024 voices,
// and the per-block overhead of a push stream.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bass/bass_link.h"
#include "base/text.h"
#include "synth/test_font.h"

namespace zelvo {
namespace {

// The API table is filled by `linkBassFacade` only once, on the first call, because the static
// initializer of `linked` runs a single time; later callers get the same table.
BassApi& api() {
  static BassApi a;
  static const bool linked = (linkBassFacade(a), true);
  (void)linked;
  return a;
}

const std::string FOLDER = "/tmp/";

// 30 seconds at one tick per 4 ms: 16 channels, a four-note chord on each
// every half second.
std::string writeSong() {
  // The delta-0 tempo meta event sets 0x05DC00 = 384000 µs per quarter note; at 96 ticks per
  // quarter (set in the header below), that gives 384000 / 96 = 4000 µs, or 4 ms per tick.
  std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x05, 0xDC, 0x00};
  // There are 60 steps of 125 ticks each: 125 × 4 ms = half a second, and 7500 ticks = 30 s.
  for (int step = 0; step < 7500; step += 125) {
    for (int ch = 0; ch < 16; ++ch)
      for (int n = 0; n < 4; ++n)
        track.insert(track.end(), {0x00, static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(40 + ch + n * 4), 90});
    // Only the first note-off carries the 125-tick delta, so all 64 note-offs fall at the same
    // time, and the next chord's delta-0 note-ons start there too.
    uint8_t delta = 125;  // ticks to the note-offs
    for (int ch = 0; ch < 16; ++ch)
      for (int n = 0; n < 4; ++n) {
        // The highest note is 40 + 15 + 12 = 67, so every data byte stays below 0x80.
        track.insert(track.end(), {delta, static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(40 + ch + n * 4), 0});
        delta = 0;
      }
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  // The header declares a six-byte header body, format 0, one track and a division of 96 ticks per
  // quarter.
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
  // The track length is written as four bytes, big-endian, as the chunk format requires.
  for (int i = 3; i >= 0; --i) file.push_back(static_cast<uint8_t>(track.size() >> (8 * i)));
  file.insert(file.end(), track.begin(), track.end());
  const std::string path = FOLDER + "zelvo_bass_bench.mid";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  return path;
}

BassHandle font() {
  // The SoundFont file is written and loaded only on the first call; every iteration reuses that
  // handle.
  static BassHandle f = [] {
    std::vector<uint8_t> sf2 = synth::testing::buildSf2(synth::testing::sineFont());
    const std::string path = FOLDER + "zelvo_bass_bench.sf2";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(sf2.data()), sf2.size());
    return api().midiFontInit(fromUtf8(path).c_str(), BASS_UNICODE);
  }();
  return f;
}

void exportWave(benchmark::State& state) {
  const std::u16string song = fromUtf8(writeSong());
  const std::u16string wave = fromUtf8(FOLDER + "zelvo_bass_bench.wav");
  api().setConfig(BASS_CONFIG_MIDI_VOICES, 1024);
  uint8_t buffer[768];
  double seconds = 0;
  for (auto _ : state) {
    BassHandle s = api().midiStreamCreateFile(0, song.c_str(), 0, 0, MIDI_FILE_STREAM_FLAGS, 0);
    BassMidiFontEx entry{font(), -1, -1, -1, 0, 0};
    api().midiStreamSetFonts(s, &entry, 1 | BASS_MIDI_FONT_EX);
    api().encodeStart(s, wave.c_str(), ENCODE_WAVE_FLAGS, nullptr, nullptr);
    // The loop pulls the whole song through the decode stream, and the attached encoder writes
    // each block as it is pulled.
    while (api().channelGetData(s, buffer, sizeof buffer) != BASS_DATA_END) {
    }
    // Decoded seconds are summed; `kIsRate` divides the sum by elapsed time, which gives the
    // realtime figure.
    seconds += api().channelBytes2Seconds(s, api().channelGetPosition(s, BASS_POS_DECODE));
    api().encodeStop(s);
    api().free();
  }
  state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  std::remove((FOLDER + "zelvo_bass_bench.wav").c_str());
}
BENCHMARK(exportWave)->Unit(benchmark::kMillisecond)->UseRealTime();

void createMidiStream(benchmark::State& state) {
  api().setConfig(BASS_CONFIG_MIDI_VOICES, 1024);
  for (auto _ : state) {
    benchmark::DoNotOptimize(api().midiStreamCreate(16, MIDI_STREAM_FLAGS | BASS_STREAM_DECODE, 0));
    // Timing is paused so that the cost of `free` stays out of the measured stream creation.
    state.PauseTiming();
    api().free();
    state.ResumeTiming();
  }
}
BENCHMARK(createMidiStream)->Unit(benchmark::kMicrosecond);

void pushBlock(benchmark::State& state) {
  BassHandle s = api().streamCreate(48000, 2, BASS_STREAM_DECODE, BASS_STREAMPROC_PUSH, nullptr);
  // With 16-bit stereo samples at 48 kHz, 768 bytes are 192 frames, which is 4 ms of audio.
  uint8_t in[768] = {}, out[768];
  for (auto _ : state) {
    // Each block pushed is the same size as the block read back, so the queued data does not grow
    // from one iteration to the next.
    api().streamPutData(s, in, sizeof in);
    benchmark::DoNotOptimize(api().channelGetData(s, out, sizeof out));
  }
  api().free();
}
BENCHMARK(pushBlock);

}  // namespace
}  // namespace zelvo
