/*
 * Builds Standard MIDI Files in memory with Track and smf, then checks that parse puts events on
 * exact frames under tempo changes, multiple tracks and SMPTE time, that it rejects truncated or
 * damaged input and never yields a malformed message, and that MidiFilePlayer renders exactly to
 * the file's end and copes with a small event queue.
 */
#include "synth/midi_file.h"

#include <cmath>

#include <gtest/gtest.h>

#include "synth/test_font.h"

namespace zelvo::synth {
namespace {

using namespace testing;

struct Track {
  std::vector<uint8_t> b;
  // Writes a variable-length quantity, highest 7 bits first with the continuation bit on all but
  // the last byte: 480 becomes 0x83 0x60.
  Track& delta(uint32_t d) {
    uint8_t tmp[4];
    int n = 0;
    do {
      tmp[n++] = d & 0x7F;
      d >>= 7;
    } while (d);
    while (n--) b.push_back(static_cast<uint8_t>(tmp[n] | (n ? 0x80 : 0)));
    return *this;
  }
  Track& bytes(std::initializer_list<uint8_t> v) {
    b.insert(b.end(), v);
    return *this;
  }
  // Writes a tempo meta event: FF 51 03 and the microseconds per quarter note as three big-endian
  // bytes.
  Track& tempo(uint32_t d, uint32_t us) {
    return delta(d).bytes({0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
                           static_cast<uint8_t>(us)});
  }
  Track& end(uint32_t d) { return delta(d).bytes({0xFF, 0x2F, 0x00}); }
};

std::vector<uint8_t> smf(int format, int division, const std::vector<Track>& tracks) {
  // Header length is 6; format and track count use only their low byte here, so at most 255 tracks
  // fit.
  std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format), 0,
                            static_cast<uint8_t>(tracks.size()), static_cast<uint8_t>(division >> 8),
                            static_cast<uint8_t>(division)};
  for (const Track& t : tracks) {
    uint32_t n = static_cast<uint32_t>(t.b.size());
    f.insert(f.end(), {'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                       static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    f.insert(f.end(), t.b.begin(), t.b.end());
  }
  return f;
}

// The layout our own MIDI files have: 120 ticks per quarter, a fast set-up
// tempo for 480 ticks, then 4 ms per tick.
Track zelvoTrack() {
  Track t;
  t.tempo(0, 75000);
  // The length byte 0x0A counts the ten bytes after it, which already end in F7, so the parser
  // keeps 11 bytes with F0 added.
  t.delta(0).bytes({0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
  t.tempo(480, 480000);
  t.delta(100).bytes({0x90, 60, 100});  // running status follows
  // No status byte: 64, 90 reuses 0x90 as a note-on of key 64.
  t.delta(25).bytes({64, 90});
  t.delta(25).bytes({0x80, 60, 0});
  // The track ends 50 ticks after the note-off, at tick 200.
  t.end(50);
  return t;
}

TEST(MidiFile, PlacesEventsOnExactFrames) {
  std::string error;
  auto file = MidiFile::parse(smf(0, 120, {zelvoTrack()}), 48000, &error);
  ASSERT_TRUE(file) << error;
  const auto& ev = file->events();
  // Only the SysEx, two note-ons and the note-off count; tempo and end records are not events.
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].frame, 0u);
  EXPECT_EQ(file->message(ev[0]).size(), 11u) << "SysEx with F0 and F7";
  // 480 ticks of 625 us = 0.3 s, then 4 ms (192 frames) per tick.
  EXPECT_EQ(ev[1].frame, 14400u + 100 * 192);
  EXPECT_EQ(ev[2].frame, 14400u + 125 * 192);
  EXPECT_EQ(file->message(ev[2])[0], 0x90) << "running status restored";
  EXPECT_EQ(ev[3].frame, 14400u + 150 * 192);
  EXPECT_EQ(file->endFrame(), 14400u + 200 * 192);
}

TEST(MidiFile, MergesTracksAndReadsSmpteTime) {
  Track conductor;
  // One second per quarter at 100 ticks per quarter and 1000 frames per second is 10 frames per
  // tick, whichever track holds the tempo.
  conductor.tempo(0, 1000000).end(0);
  Track a, b;
  a.delta(10).bytes({0x90, 60, 1}).end(0);
  b.delta(10).bytes({0x91, 61, 1}).delta(0).bytes({0xC1, 5}).end(5);
  std::string error;
  auto file = MidiFile::parse(smf(1, 100, {conductor, a, b}), 1000, &error);
  ASSERT_TRUE(file) << error;
  const auto& ev = file->events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].frame, 100u);  // 10 ticks of 10 ms
  // Tracks a and b both have an event at tick 10, so the track index decides the order.
  EXPECT_EQ(file->message(ev[0])[0], 0x90) << "earlier track first at equal times";
  EXPECT_EQ(file->message(ev[1])[0], 0x91);
  EXPECT_EQ(file->message(ev[2])[0], 0xC1);
  // Track b ends at tick 15, the latest end of all three tracks.
  EXPECT_EQ(file->endFrame(), 150u);

  // 25 frames per second, 40 ticks per frame: 1 ms per tick.
  Track t;
  t.delta(250).bytes({0x90, 60, 1}).end(0);
  // 250 ticks of 1 ms at 48000 Hz is 12000 frames.
  auto smpte = MidiFile::parse(smf(0, (0xE7 << 8) | 40, {t}), 48000, &error);
  ASSERT_TRUE(smpte) << error;
  EXPECT_EQ(smpte->events()[0].frame, 12000u);
}

TEST(MidiFile, RefusesDamageWithoutReadingPastTheEnd) {
  std::vector<uint8_t> good = smf(0, 120, {zelvoTrack()});
  // Every prefix, the empty one included, must be refused: either the header or a chunk is cut
  // short.
  for (size_t len = 0; len < good.size(); ++len) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + len);
    std::string error;
    EXPECT_FALSE(MidiFile::parse(cut, 48000, &error)) << len;
  }
  std::string error;
  std::vector<uint8_t> bad = good;
  // 14 header bytes and 8 chunk-header bytes put index 22 on the first delta and 23 on the FF of
  // the tempo event, which becomes a data byte with no running status.
  bad[8 + 6 + 8 + 1] = 0x40;  // a data byte where a status should be
  EXPECT_FALSE(MidiFile::parse(bad, 48000, &error));
  bad = good;
  bad[9] = 2;  // format 2
  EXPECT_FALSE(MidiFile::parse(bad, 48000, &error));
  // Whatever a mutated file still parses to must hold only messages of two or more bytes starting
  // with a status byte, the shapes channel messages and closed SysEx have.
  for (size_t i = 14; i < good.size(); ++i) {
    for (uint8_t v : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
      bad = good;
      bad[i] = v;
      auto file = MidiFile::parse(bad, 48000, &error);
      if (!file) continue;
      for (const auto& e : file->events()) {
        auto m = file->message(e);
        EXPECT_GE(m.size(), 2u);
        EXPECT_TRUE(m[0] & 0x80);
      }
    }
  }
}

TEST(MidiFile, PlayerRendersTheFileToItsEnd) {
  Track t;
  // 480000 us over 120 ticks is 4 ms, 192 frames per tick at 48 kHz: note-on at frame 23040,
  // note-off at 46080, end at 57600.
  t.tempo(0, 480000);
  t.delta(120).bytes({0x90, 60, 127});
  t.delta(120).bytes({0x80, 60, 0});
  t.end(60);
  std::string error;
  auto file = MidiFile::parse(smf(0, 120, {t}), 48000, &error);
  ASSERT_TRUE(file) << error;
  auto synth = synthWith(sineFont({gen(GEN_RELEASE_VOL_ENV, -12000)}));
  MidiFilePlayer player(*file, *synth);
  std::vector<int16_t> all, block(2 * 1000);
  size_t n;
  while ((n = player.render(block.data(), 1000)) > 0) all.insert(all.end(), block.begin(), block.begin() + 2 * n);
  ASSERT_EQ(all.size(), 2u * 300 * 192);  // 300 ticks of 4 ms
  auto firstSound = [&] {
    for (size_t i = 0; i < all.size(); i += 2)
      if (all[i] != 0) return i / 2;
    return all.size();
  };
  // Silent up to the note's frame, sounding within the attack after it.
  EXPECT_GE(firstSound(), 120u * 192);
  EXPECT_LT(firstSound(), 120u * 192 + 60);
  int16_t late = 0;
  // Indices are interleaved, so this starts 480 frames after the note-off and checks both channels
  // up to the end.
  for (size_t i = 2 * (240 * 192 + 480); i < all.size(); ++i) late = std::max<int16_t>(late, static_cast<int16_t>(std::abs(all[i])));
  EXPECT_EQ(late, 0) << "the note ended at its note-off";
  EXPECT_EQ(player.render(block.data(), 1000), 0u);
}

TEST(MidiFile, PlayerWaitsForRoomInASmallQueue) {
  Track t;
  // At the default tempo of 500000 us per quarter, tick 10 falls on frame 2000, well inside the
  // 4800 rendered.
  t.delta(10);
  t.bytes({0x90, 20, 100});
  // 100 note-ons share one tick through running status, far more than the queue of 16 holds at
  // once.
  for (int k = 21; k < 120; ++k) t.delta(0).bytes({static_cast<uint8_t>(k), 100});
  t.end(100);
  std::string error;
  auto file = MidiFile::parse(smf(0, 120, {t}), 48000, &error);
  ASSERT_TRUE(file) << error;
  SynthConfig config;
  config.eventCapacity = 16;
  Synth synth(config);
  synth.setFonts({{load(sineFont())}});
  MidiFilePlayer player(*file, synth);
  std::vector<int16_t> block(2 * 4800);
  player.render(block.data(), 4800);
  // Every note sounds only if the player renders up to each full queue and resends the event that
  // did not fit.
  EXPECT_EQ(synth.activeVoices(), 100);
}

}  // namespace
}  // namespace zelvo::synth
