// Finishing and writing a song of a million notes: the timeline passes and
// the MIDI file writer must stay linear in the number of events.
#include <benchmark/benchmark.h>

#include <memory>

#include "compiler/timeline.h"
#include "export/midi_file.h"
#include "support/capture_ui.h"
#include "support/event_builder.h"
#include "support/memory_platform.h"

namespace zelvo {
namespace {

constexpr int NOTES = 1000000;

// Eighth notes in eight members with two fingers each, a controller every
// bar and a tempo change every 64 bars.
void buildSong(Song& song) {
  testing::EventBuilder b(song);
  const int voices = 16;
  for (int i = 0; i < NOTES; ++i) {
    const int voice = i % voices;
    const uint32_t tick = static_cast<uint32_t>(i / voices) * 480;
    b.note(voice / 2, voice % 2, 48 + (i * 7) % 36, tick, tick + 400, 64 + i % 60);
    if (voice == 0 && tick % 3840 == 0) b.control(tick, 0, 11, 100 + (tick / 3840) % 20);
    if (voice == 0 && tick % (3840 * 64) == 0) b.tempo(tick, (tick / 3840) % 128 ? u"%140" : u"%120");
  }
}

void BM_FinishTimeline(benchmark::State& state) {
  testing::MemoryPlatform platform;
  testing::CaptureUi ui;
  Reporter reporter(platform, ui);
  for (auto _ : state) {
    state.PauseTiming();
    auto song = std::make_unique<Song>();
    buildSong(*song);
    state.ResumeTiming();
    benchmark::DoNotOptimize(finishTimeline(*song, reporter));
    state.PauseTiming();
    song.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * NOTES);
}
BENCHMARK(BM_FinishTimeline)->Unit(benchmark::kMillisecond);

void BM_WriteMidiFile(benchmark::State& state) {
  testing::MemoryPlatform platform;
  testing::CaptureUi ui;
  Reporter reporter(platform, ui);
  Song song;
  buildSong(song);
  finishTimeline(song, reporter);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string file = buildMidiFile(song, platform, {});
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.SetItemsProcessed(state.iterations() * NOTES);
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_WriteMidiFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo
