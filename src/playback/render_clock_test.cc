#include "playback/render_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "support/event_builder.h"

namespace zelvo {
namespace {

using testing::EventBuilder;

// A virtual audio device's source: counts the frames it has rendered and
// writes down on which frame each message arrived.
class RecordingSource : public FrameSource, public PlaybackSink {
 public:
  struct Sent {
    uint64_t frame;
    uint32_t message;
  };
  void renderFrames(int16_t* out, size_t frames) override {
    std::fill(out, out + 2 * frames, int16_t{0});
    frames_.fetch_add(frames, std::memory_order_acq_rel);
  }
  void sendShort(uint32_t message) override {
    std::lock_guard<std::mutex> hold(lock_);
    sent_.push_back({frames_.load(std::memory_order_acquire), message});
  }
  void sendLong(uint32_t, const uint8_t*) override {}
  std::vector<Sent> noteOns() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Sent> out;
    for (const Sent& s : sent_)
      if ((s.message & 0xF0) == 0x90 && ((s.message >> 16) & 0x7F) != 0) out.push_back(s);
    return out;
  }

 private:
  std::atomic<uint64_t> frames_{0};
  std::mutex lock_;
  std::vector<Sent> sent_;
};

// One run of the clock: where it started (step) and on which frame its
// first period came.
struct Segment {
  uint32_t position;
  uint64_t frame;
};

struct Case {
  size_t blockFrames;
  int jitterMs;  // the owner's timer sleeps 4 ms plus 0..jitterMs
};

class RenderClockTiming : public ::testing::TestWithParam<Case> {};

// Forty notes of their own keys, 7 steps apart, on two channels; the device
// pulls blocks of one size as fast as four times real time, while the
// owner, woken by a jittered timer, pauses, resumes and seeks back.
TEST_P(RenderClockTiming, NotesLandOnTheirSample) {
  const Case c = GetParam();
  Song song;
  EventBuilder b(song);
  std::map<int, uint32_t> timeOfKey;
  for (int k = 0; k < 40; ++k) {
    const uint32_t t = 10 + 7 * static_cast<uint32_t>(k);
    b.note(k % 2, 0, 40 + k, t, t + 3);
    timeOfKey[40 + k] = t;
  }
  for (auto& m : song.members) m.audible = 1;
  for (auto& f : song.fingers) f.audible = 1;
  song.skipSetup = true;

  RecordingSource source;
  Sequencer sequencer(song, source);
  RenderClock clock(sequencer);
  std::vector<Segment> segments;
  auto startAt = [&](int64_t position) {
    {
      auto held = clock.hold();
      if (position >= 0) sequencer.locate(position);
      ASSERT_TRUE(clock.start());
      segments.push_back({sequencer.playPosition, RenderClock::NO_FRAME});
    }
    while (clock.startFrame() == RenderClock::NO_FRAME) std::this_thread::sleep_for(std::chrono::microseconds(200));
    segments.back().frame = clock.startFrame();
  };

  std::atomic<bool> deviceOn{true};
  // The owner's gestures done so far. The device waits at a gesture's place
  // until the owner has made it, so that a loaded machine cannot let the
  // song run past it; when the owner comes is still up to its timer.
  std::atomic<int> gestures{0};
  std::thread device([&] {
    std::vector<int16_t> block(c.blockFrames * 2);
    const auto blockTime = std::chrono::microseconds(c.blockFrames * 1000000 / PLAYBACK_RATE / 4);
    auto next = std::chrono::steady_clock::now();
    while (deviceOn.load()) {
      auto gestureDue = [&] {
        return (gestures == 0 && clock.position() >= 100) || (gestures == 1 && clock.position() >= 200);
      };
      while (deviceOn.load() && gestureDue()) std::this_thread::sleep_for(std::chrono::microseconds(200));
      clock.render(block.data(), c.blockFrames, source);
      next += blockTime;
      std::this_thread::sleep_until(next);
    }
  });

  std::mt19937 random(static_cast<uint32_t>(c.blockFrames * 31 + c.jitterMs));
  auto timerPeriod = [&] {
    const int jitter = c.jitterMs ? static_cast<int>(random() % (c.jitterMs + 1)) : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(4 + jitter));
  };
  startAt(0);
  bool paused = false, sought = false;
  uint32_t soughtFrom = 0;
  TickOutcome outcome = TickOutcome::PLAYING;
  while (outcome == TickOutcome::PLAYING) {
    timerPeriod();
    outcome = clock.takeOutcome();
    const uint32_t position = clock.position();
    if (!paused && position >= 100) {
      paused = true;
      {
        auto held = clock.hold();
        sequencer.halt();
        sequencer.silenceChannels(-1);
      }
      timerPeriod();
      gestures = 1;
      startAt(-1);
    } else if (paused && !sought && position >= 200) {
      sought = true;
      {
        auto held = clock.hold();
        sequencer.halt();
        soughtFrom = sequencer.playPosition;
      }
      gestures = 2;
      startAt(150);
    }
  }
  deviceOn = false;
  device.join();
  EXPECT_EQ(outcome, TickOutcome::END);
  ASSERT_EQ(segments.size(), 3u);

  const std::vector<RecordingSource::Sent> ons = source.noteOns();
  std::map<int, int> plays;
  for (const RecordingSource::Sent& on : ons) {
    const int key = (on.message >> 8) & 0x7F;
    ASSERT_TRUE(timeOfKey.count(key));
    const Segment* segment = nullptr;
    for (const Segment& s : segments)
      if (s.frame <= on.frame) segment = &s;
    ASSERT_NE(segment, nullptr);
    ASSERT_GE(timeOfKey[key], segment->position);
    const uint64_t expected = segment->frame + uint64_t{timeOfKey[key] - segment->position} * FRAMES_PER_STEP;
    EXPECT_EQ(on.frame, expected) << "key " << key << " block " << c.blockFrames << " jitter " << c.jitterMs;
    ++plays[key];
  }
  // Every note was played; those between step 150 and the seek twice.
  ASSERT_GE(soughtFrom, 200u);
  for (const auto& [key, time] : timeOfKey)
    EXPECT_EQ(plays[key], time >= 150 && time < soughtFrom ? 2 : 1) << "key " << key;
}

INSTANTIATE_TEST_SUITE_P(BlocksAndJitter, RenderClockTiming,
                         ::testing::Values(Case{1, 0}, Case{64, 20}, Case{191, 0}, Case{192, 20}, Case{193, 7},
                                           Case{441, 20}, Case{1024, 0}, Case{4096, 20}));

// A halting period's outcome reaches the owner once; the render side stops
// running periods but keeps rendering.
TEST(RenderClock, OutcomeIsHandedOverOnce) {
  struct Table {
    uint8_t repeatMode;
    bool quit;
    bool stopMark;
    TickOutcome expected;
  } cases[] = {
      {REPEAT_OFF, false, false, TickOutcome::END},
      {REPEAT_SONG, false, false, TickOutcome::REPEAT},
      {REPEAT_OFF, true, true, TickOutcome::QUIT},  // quit passes stop marks
      {REPEAT_OFF, false, true, TickOutcome::STOP_MARK},
  };
  for (const Table& t : cases) {
    Song song;
    EventBuilder b(song);
    b.note(0, 0, 60, 2, 5);
    if (t.stopMark) b.textMark(3, STOP_MARK, u"stop");
    for (auto& m : song.members) m.audible = 1;
    for (auto& f : song.fingers) f.audible = 1;
    RecordingSource source;
    Sequencer sequencer(song, source);
    sequencer.repeatMode = t.repeatMode;
    sequencer.quitAfterPlay = t.quit;
    RenderClock clock(sequencer);
    {
      auto held = clock.hold();
      sequencer.locate(0);
      ASSERT_TRUE(clock.start());
    }
    std::vector<int16_t> block(2 * 1000);
    for (int i = 0; i < 10; ++i) clock.render(block.data(), 1000, source);
    EXPECT_EQ(clock.takeOutcome(), t.expected) << int(t.repeatMode) << t.quit << t.stopMark;
    EXPECT_EQ(clock.takeOutcome(), TickOutcome::PLAYING);
    EXPECT_FALSE(sequencer.running());
    // Only quit-after-play marks the frame the dying away starts from: the
    // period of the song's last step (step songEnd, 192 frames each).
    if (t.expected == TickOutcome::QUIT)
      EXPECT_EQ(clock.quitFrame(), uint64_t{song.songEnd} * FRAMES_PER_STEP);
    else
      EXPECT_EQ(clock.quitFrame(), RenderClock::NO_FRAME);
    EXPECT_EQ(clock.framesRendered(), 10000u);
  }
}

// While the owner holds the clock, rendering goes on without periods.
TEST(RenderClock, HoldKeepsPeriodsOut) {
  Song song;
  EventBuilder b(song);
  b.note(0, 0, 60, 0, 50);
  for (auto& m : song.members) m.audible = 1;
  for (auto& f : song.fingers) f.audible = 1;
  song.skipSetup = true;
  RecordingSource source;
  Sequencer sequencer(song, source);
  RenderClock clock(sequencer);
  std::vector<int16_t> block(2 * 960);
  {
    auto held = clock.hold();
    sequencer.locate(0);
    ASSERT_TRUE(clock.start());
    std::thread renderer([&] { clock.render(block.data(), 960, source); });
    renderer.join();
    EXPECT_EQ(clock.framesRendered(), 960u);
    EXPECT_EQ(clock.startFrame(), RenderClock::NO_FRAME);
    EXPECT_TRUE(source.noteOns().empty());
  }
  clock.render(block.data(), 960, source);
  EXPECT_EQ(clock.startFrame(), 960u);
  ASSERT_EQ(source.noteOns().size(), 1u);
  EXPECT_EQ(source.noteOns()[0].frame, 960u);
  EXPECT_EQ(clock.position(), 5u);  // five periods in 960 frames
}

}  // namespace
}  // namespace zelvo
