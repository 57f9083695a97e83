// The timer period allocates nothing: it runs on the timer thread, where a
// heap lock could hold up the whole song. Its own program, because counting
// replaces operator new for the whole executable.
#include <gtest/gtest.h>

#include "playback/render_clock.h"
#include "playback/sequencer.h"
#include "support/event_builder.h"
#include "synth/allocation_count.h"

namespace zelvo {
namespace {

using synth::testing::allocationCount;
using synth::testing::countAllocations;

class CountingSink : public PlaybackSink {
 public:
  long sent = 0;
  void sendShort(uint32_t) override { ++sent; }
  void sendLong(uint32_t, const uint8_t*) override { ++sent; }
};

TEST(SequencerPeriod, AllocatesNothing) {
  Song song;
  testing::EventBuilder b(song);
  for (uint32_t i = 0; i < 200; ++i) {
    b.note(i % 4, 0, 60 + i % 12, i, i + 3);
    b.control(i, i % 4, 7, i % 128);
  }
  b.textMark(50, TEXT_MARK, u"text");
  b.textMark(60, MEDIA_CUE, u"cue.wav");
  SongEvent* sysex = b.add(70, 0, SYSEX_EVENT);
  const char16_t bytes[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  sysex->text = song.songText(std::u16string_view(bytes, 6));
  sysex->partnerNumber = 6;
  for (auto& m : song.members) m.audible = 1;
  for (auto& f : song.fingers) f.audible = 1;
  CountingSink sink;
  Sequencer sequencer(song, sink);
  sequencer.repeatMode = REPEAT_OFF;
  sequencer.locate(0);
  ASSERT_TRUE(sequencer.start());
  const long before = sink.sent;
  allocationCount() = 0;
  countAllocations() = true;
  TickOutcome outcome = TickOutcome::PLAYING;
  while (outcome == TickOutcome::PLAYING) outcome = sequencer.tick();
  countAllocations() = false;
  EXPECT_EQ(outcome, TickOutcome::END);
  EXPECT_GT(sink.sent - before, 400);
  EXPECT_EQ(allocationCount(), 0);
}

// The render side runs the periods on the audio thread: blocks of every
// size, through the whole song, without a single allocation.
TEST(RenderClockRender, AllocatesNothing) {
  class CountingSource : public FrameSource {
   public:
    uint64_t frames = 0;
    void renderFrames(int16_t* out, size_t n) override {
      out[0] = 0;
      frames += n;
    }
  };
  for (size_t blockFrames : {1u, 100u, 192u, 1000u, 4096u}) {
    Song song;
    testing::EventBuilder b(song);
    for (uint32_t i = 0; i < 100; ++i) b.note(i % 4, 0, 60 + i % 12, i, i + 3);
    b.textMark(50, SECTION_MARK, u"mark");
    for (auto& m : song.members) m.audible = 1;
    for (auto& f : song.fingers) f.audible = 1;
    CountingSink sink;
    Sequencer sequencer(song, sink);
    RenderClock clock(sequencer);
    CountingSource source;
    {
      auto held = clock.hold();
      sequencer.locate(0);
      ASSERT_TRUE(clock.start());
    }
    const long before = sink.sent;
    std::vector<int16_t> block(2 * blockFrames);
    allocationCount() = 0;
    countAllocations() = true;
    while (clock.takeOutcome() == TickOutcome::PLAYING) clock.render(block.data(), blockFrames, source);
    countAllocations() = false;
    EXPECT_EQ(allocationCount(), 0) << blockFrames;
    EXPECT_EQ(sink.sent - before, 200) << blockFrames;  // every note start and end
    EXPECT_GE(source.frames, uint64_t{song.songEnd} * FRAMES_PER_STEP) << blockFrames;
  }
}

}  // namespace
}  // namespace zelvo
