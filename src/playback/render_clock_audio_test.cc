// Playback on the audio clock through our linked-in synthesizer: the notes'
// onsets in the rendered sound, whatever blocks the device asks for and
// however late the owner's timer wakes.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "bass/bass_link.h"
#include "base/text.h"
#include "playback/message_route.h"
#include "playback/render_clock.h"
#include "support/event_builder.h"
#include "synth/test_font.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

class StreamSink : public PlaybackSink, public FrameSource {
 public:
  StreamSink(BassApi& bass, BassHandle stream) : bass_(bass), stream_(stream) {}
  void sendShort(uint32_t message) override {
    bass_.midiStreamEvents(stream_, BASS_MIDI_EVENTS_RAW, &message, synthShortLength(message));
  }
  void sendLong(uint32_t length, const uint8_t* bytes) override {
    bass_.midiStreamEvents(stream_, BASS_MIDI_EVENTS_RAW, bytes, length);
  }
  void renderFrames(int16_t* out, size_t frames) override {
    const uint32_t got = bass_.channelGetData(stream_, out, static_cast<uint32_t>(frames * 4));
    ASSERT_EQ(got, frames * 4);
  }

 private:
  BassApi& bass_;
  BassHandle stream_;
};

TEST(RenderClockAudio, OnsetsLandOnTheirSample) {
  char pattern[] = "/tmp/zelvo-clock-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const fs::path root = pattern;
  const std::vector<uint8_t> sf2 = synth::testing::buildSf2(synth::testing::sineFont());
  std::ofstream(root / "sine.sf2", std::ios::binary).write(reinterpret_cast<const char*>(sf2.data()), sf2.size());

  BassApi bass;
  linkBassFacade(bass);
  const std::u16string fontPath = fromUtf8((root / "sine.sf2").string());
  const BassHandle font = bass.midiFontInit(fontPath.c_str(), BASS_UNICODE);
  ASSERT_NE(font, 0u);
  const BassHandle stream = bass.midiStreamCreate(16, MIDI_STREAM_FLAGS | BASS_STREAM_DECODE, 0);
  ASSERT_NE(stream, 0u);
  const BassMidiFontEx map{font, -1, -1, -1, 0, 0};
  ASSERT_TRUE(bass.midiStreamSetFonts(stream, &map, 1 | BASS_MIDI_FONT_EX));

  // Twelve notes 25 steps apart, without reverb or chorus, so that each
  // starts after silence.
  Song song;
  testing::EventBuilder b(song);
  b.control(0, 0, 91, 0);
  b.control(0, 0, 93, 0);
  std::vector<uint32_t> times;
  for (uint32_t k = 0; k < 12; ++k) {
    times.push_back(5 + 25 * k);
    b.note(0, 0, 60 + static_cast<int>(k), times.back(), times.back() + 10);
  }
  for (auto& m : song.members) m.audible = 1;
  for (auto& f : song.fingers) f.audible = 1;
  song.skipSetup = true;

  StreamSink sink(bass, stream);
  Sequencer sequencer(song, sink);
  RenderClock clock(sequencer);
  std::vector<int16_t> heard;
  heard.reserve(PLAYBACK_RATE * 4 * 2);
  std::atomic<bool> deviceOn{true};
  std::mt19937 random(34);
  // Blocks of every size from 1 to 2000 frames, as fast as they come.
  std::thread device([&] {
    std::vector<int16_t> block(2000 * 2);
    while (deviceOn.load()) {
      const size_t frames = 1 + random() % 2000;
      clock.render(block.data(), frames, sink);
      heard.insert(heard.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(frames * 2));
    }
  });
  {
    auto held = clock.hold();
    sequencer.locate(0);
    ASSERT_TRUE(clock.start());
  }
  // The owner's timer wakes 4 to 24 ms apart; it only watches.
  std::mt19937 jitter(7);
  while (clock.takeOutcome() == TickOutcome::PLAYING)
    std::this_thread::sleep_for(std::chrono::milliseconds(4 + jitter() % 21));
  deviceOn = false;
  device.join();
  bass.free();
  fs::remove_all(root);

  const uint64_t start = clock.startFrame();
  ASSERT_NE(start, RenderClock::NO_FRAME);
  int64_t worst = 0;
  for (uint32_t t : times) {
    const int64_t expected = static_cast<int64_t>(start + uint64_t{t} * FRAMES_PER_STEP);
    // Silence before the note, then its first sample that sounds.
    int64_t onset = -1;
    for (int64_t f = expected - 96; f < expected + 96 && f < static_cast<int64_t>(heard.size() / 2); ++f) {
      if (std::abs(heard[2 * f]) > 8 || std::abs(heard[2 * f + 1]) > 8) {
        onset = f;
        break;
      }
    }
    ASSERT_GE(onset, 0) << "step " << t;
    EXPECT_GE(onset, expected) << "step " << t << ": sound before the note";
    worst = std::max(worst, std::abs(onset - expected));
  }
  // The first sample of a sine is 0 and the attack is one millisecond: the
  // sound shows within a few samples of the note's own frame.
  EXPECT_LE(worst, 4);
  std::fprintf(stderr, "onset error, worst of %zu notes: %lld samples\n", times.size(), static_cast<long long>(worst));
}

}  // namespace
}  // namespace zelvo
