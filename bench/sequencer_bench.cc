// A start in the middle of a long song: the reset block and the chase walk
// every event before the position twice and clear the flags of all of them.
#include <benchmark/benchmark.h>

#include <memory>

#include "playback/sequencer.h"
#include "support/event_builder.h"

namespace zelvo {
namespace {

constexpr int EVENTS = 1000000;

// Sends nowhere and does not wait: what is measured is the sequencer's walk.
class NullSink : public PlaybackSink {
 public:
  long messages = 0;
  long pauses = 0;
  void sendShort(uint32_t) override { ++messages; }
  void sendLong(uint32_t, const uint8_t*) override { ++messages; }
  void pause(uint32_t milliseconds) override { pauses += milliseconds; }
};

// Notes in sixteen members, with a volume, an expression and a pitch bend
// between them and a program change every 256 notes: a million events.
void buildSong(Song& song) {
  testing::EventBuilder b(song);
  auto add = [&](SongEvent* near, uint32_t time, uint32_t midi) {
    SongEvent* e = song.insertEvent(near, time, midi);  // near the note: no walk from the head
    e->kind = CHANNEL_MESSAGE;
  };
  int events = 0;
  for (uint32_t i = 0; events < EVENTS; ++i) {
    const int channel = i % 16;
    const uint32_t time = i / 4;
    SongEvent* on = b.note(channel, 0, 48 + (i * 7) % 36, time, time + 20).first;
    add(on, time, packMidi(0xB0 | channel, i % 2 ? 7 : 11, 64 + i % 60));
    add(on, time, packMidi(0xE0 | channel, 0, 64 + i % 8));
    events += 4;
    if (i % 256 == 0) {
      add(on, time, packMidi(0xC0 | channel, i % 128));
      ++events;
    }
  }
  for (auto& m : song.members) m.audible = 1;
  for (auto& f : song.fingers) f.audible = 1;
}

void BM_StartInTheMiddle(benchmark::State& state) {
  auto song = std::make_unique<Song>();
  buildSong(*song);
  NullSink sink;
  Sequencer sequencer(*song, sink);
  const uint32_t middle = song->songEnd / 2;
  for (auto _ : state) {
    sequencer.halt();
    sequencer.locate(middle);
    benchmark::DoNotOptimize(sequencer.start());
  }
  state.counters["events"] = static_cast<double>(song->eventCount());
  state.counters["sent_per_start"] = static_cast<double>(sink.messages) / static_cast<double>(state.iterations());
  state.counters["pause_ms_per_start"] = static_cast<double>(sink.pauses) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartInTheMiddle)->Unit(benchmark::kMillisecond);

// One period of dense playback: what the timer thread does every 4 ms.
void BM_Period(benchmark::State& state) {
  auto song = std::make_unique<Song>();
  buildSong(*song);
  NullSink sink;
  Sequencer sequencer(*song, sink);
  sequencer.locate(0);
  sequencer.start();
  for (auto _ : state) {
    if (sequencer.tick() != TickOutcome::PLAYING) {
      sequencer.locate(0);
      sequencer.start();
    }
  }
}
BENCHMARK(BM_Period);

}  // namespace
}  // namespace zelvo
