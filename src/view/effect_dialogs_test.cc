/*
 * Tests for the wave-shaping window, its graphs and the venue dialog, run against a recording MIDI
 * sink that keeps each sent message as a hex string. The wave-shaping cases check which parameter
 * moves send controller or NRPN messages, and the text the copy and group labels show. The graph
 * case checks how the envelope, filter and vibrato points shift with their values, and what the
 * combined drawing records. The venue cases follow the *ROOM command line and the SysEx messages
 * with their checksums. They also check the sent/changed caption and pasting a song's values with
 * presets filling the gaps.
 */
#include "view/effect_dialogs.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "base/text.h"
#include "support/recording_midi_sink.h"

namespace zelvo {
namespace {

using RecordingSink = testing::RecordingMidiSink;

TEST(WaveShapingWindow, CopyAfterMovingTheCutoffAndResettingAGroup) {
  AuditionState state;
  RecordingSink sink;
  WaveShaping shaping(state, sink, 0);
  EXPECT_EQ(toUtf8(shaping.copyText()), "R40 W0 Q0 R=64.64.64 W=64.64.64 Q=64.64");
  // The position is inverted: position 27 stores 100, sent as an NRPN LSB select (controller 0x62)
  // followed by data entry 0x64, which is 100.
  EXPECT_TRUE(shaping.moveParameter(6, 127 - 100));
  EXPECT_EQ(sink.sent, (std::vector<std::string>{"B0 62 20", "B0 06 64"}));
  EXPECT_FALSE(shaping.moveParameter(6, 127 - 100));  // no change, nothing sent
  EXPECT_EQ(toUtf8(shaping.groupText(2)), "Q = 100. 64");
  EXPECT_EQ(toUtf8(shaping.copyText()), "R40 W0 Q0 R=64.64.64 W=64.64.64 Q=100.64");
  sink.sent.clear();
  // Resetting group 2 sends five messages: controller 0x5D set to 0, then two NRPN selects each
  // followed by data entry 0x40 (64).
  shaping.reset(2);
  EXPECT_EQ(sink.sent, (std::vector<std::string>{"B0 5D 00", "B0 62 20", "B0 06 40", "B0 62 21", "B0 06 40"}));
}

TEST(WaveShapingWindow, VelocityRetriggersOnlyWhenLetGo) {
  AuditionState state;
  state.note = 0x643C90;
  state.noteSounding = true;
  RecordingSink sink;
  WaveShaping shaping(state, sink, 0);
  // Velocity is only remembered while dragging; 80 is sent as 0x50 when retrigger() ends the note
  // and starts it again.
  shaping.moveSlider(0, 80);  // dragging: nothing sent
  EXPECT_TRUE(sink.sent.empty());
  EXPECT_EQ(toUtf8(shaping.sliderText(0)), "v80");
  shaping.retrigger();  // let go
  EXPECT_EQ(sink.sent, (std::vector<std::string>{"90 3C 00", "90 3C 50"}));
  sink.sent.clear();
  // Controllers 0x5B and 0x5D are the standard MIDI reverb and chorus sends. Slider 1 sends 90
  // (0x5A) on channel 0, and slider 3 on the window for channel 9 sends 12 (0x0C).
  shaping.moveSlider(1, 90);  // reverb goes at once, on the drum channel too
  WaveShaping drums(state, sink, 9);
  drums.moveSlider(3, 12);
  EXPECT_EQ(sink.sent, (std::vector<std::string>{"B0 5B 5A", "B9 5D 0C"}));
  EXPECT_EQ(toUtf8(shaping.sliderText(1)), "R90");
}

TEST(WaveShapingGraphs, PointsFollowTheValues) {
  const Rect r{10, 20, 110, 71};
  const auto slow = envelopePoints(r, 127, 64, 64), fast = envelopePoints(r, 0, 64, 64);
  EXPECT_GT(slow[1].first, fast[1].first);  // a longer attack reaches its peak later
  EXPECT_EQ(slow.front(), (std::pair<int, int>{11, 70}));
  const auto open = filterPoints(r, 127, 64), closed = filterPoints(r, 0, 64);
  EXPECT_GT(open[2].first, closed[2].first);
  const auto flat = filterPoints(r, 64, 0);
  EXPECT_EQ(flat[2].second, flat[1].second);  // no resonance peak
  const auto deep = vibratoPoints(r, 64, 127, 0), shallow = vibratoPoints(r, 64, 0, 0);
  EXPECT_LT(deep[2].second, shallow[2].second);
  EXPECT_GT(vibratoPoints(r, 127, 64, 0).size(), vibratoPoints(r, 0, 64, 0).size());  // faster: more corners
  EXPECT_GT(vibratoPoints(r, 64, 64, 127)[1].first, vibratoPoints(r, 64, 64, 0)[1].first);
  RecordingCanvas canvas;
  drawWaveShapingGraphs(canvas, {r, Rect{120, 20, 220, 71}, Rect{230, 20, 330, 71}}, {64, 64, 64, 64, 64, 64, 64, 64},
                        0x000000);
  EXPECT_EQ(canvas.ops.front().kind, CanvasOp::CLIP);
  EXPECT_EQ(canvas.ops.front().rect, (Rect{10, 20, 330, 71}));
  EXPECT_GE(canvas.ofKind(CanvasOp::LINE).size(), 4u + 4u + 3u);
}

TEST(Venue, CommandLinesFollowTheChangedValues) {
  Venue venue;
  EXPECT_EQ(toUtf8(venue.commandLine()), "*ROOM\" R4 Q2 \"");
  venue.moveSlider(2, 100);  // reverb level
  // Only the changed third field of the reverb part is written; untouched fields stay as empty
  // commas.
  EXPECT_EQ(toUtf8(venue.commandLine()), "*ROOM\" R4(,,100) Q2 \"");
  venue.chooseReverb(5);  // 金属エコー: presets again
  EXPECT_EQ(venue.value(1), 5);
  EXPECT_EQ(venue.value(4), 88);
  EXPECT_EQ(toUtf8(venue.commandLine()), "*ROOM\" R5 Q2 \"");
  venue.moveSlider(10, 10);  // chorus rate under macro 2
  EXPECT_EQ(toUtf8(venue.commandLine()), "*ROOM\" R5 Q2(,,,,10) \"");
  venue.chooseReverb(NO_MACRO);
  EXPECT_EQ(toUtf8(venue.commandLine()), "*ROOM\" Q2(,,,,10) \"");
  // With a non-empty name the font name and extension follow after " ; "; with both empty nothing
  // is appended.
  EXPECT_EQ(toUtf8(venue.copyText(u"TimGM6mb", u".sf2")), "*ROOM\" Q2(,,,,10) \" ; TimGM6mb.sf2");
  EXPECT_EQ(toUtf8(venue.copyText(u"", u"")), "*ROOM\" Q2(,,,,10) \"");
}

TEST(Venue, SendSkipsHalvesWithoutMacroAndChecksums) {
  Venue venue;
  venue.chooseReverb(NO_MACRO);
  RecordingSink sink;
  venue.send(sink);
  ASSERT_EQ(sink.sent.size(), 8u);
  // The checksum makes address, data and checksum add up to a multiple of 128:
  // 0x40+0x01+0x38+0x02+0x05 = 128.
  EXPECT_EQ(sink.sent[0], "SX F0 41 10 42 12 40 01 38 02 05 F7");  // chorus macro 2
  // Chorus sends eight messages, at addresses 0x38 to 0x3F; here 0x40+0x01+0x3F+0x00 = 128, so the
  // checksum is 00.
  EXPECT_EQ(sink.sent[7], "SX F0 41 10 42 12 40 01 3F 00 00 F7");
  for (const auto& message : venue.messages()) {
    int sum = 0;
    for (int i = 5; i <= 9; ++i) sum += message[static_cast<size_t>(i)];
    EXPECT_EQ(sum % 128, 0);
  }
  Venue reverbOnly;
  reverbOnly.chooseChorus(NO_MACRO);
  sink.sent.clear();
  reverbOnly.send(sink);
  ASSERT_EQ(sink.sent.size(), 7u);
  // Offset 24 of the message text is the address's low byte, followed by the data byte: address
  // 0x30 carries reverb macro 4.
  EXPECT_EQ(sink.sent[0].substr(24, 5), "30 04");
  EXPECT_EQ(sink.sent[6].substr(24, 2), "37");  // 0x36 is skipped
}

TEST(Venue, CaptionMarksSentAndChanged) {
  Venue venue;
  RecordingSink sink;
  EXPECT_EQ(toUtf8(venue.caption(u"演奏会場の確認")), "演奏会場の確認");
  venue.send(sink);
  EXPECT_EQ(toUtf8(venue.caption(u"演奏会場の確認")), "演奏会場の確認  ( ● 送信済 )");
  venue.moveSlider(0, 3);
  // State 2 means changed since the last send; sending again returns it to 1.
  EXPECT_EQ(venue.sendState(), 2);
  EXPECT_EQ(toUtf8(venue.caption(u"演奏会場の確認  ( ● 送信済 )")), "演奏会場の確認  ( ▼ 変更有 )");
  venue.send(sink);
  EXPECT_EQ(venue.sendState(), 1);
}

TEST(Venue, PasteTakesTheSongsValuesOrThePresets) {
  Venue venue;
  std::array<uint8_t, VENUE_ENTRIES> song;
  // 0xFF marks an entry the song leaves unset, so the macro's preset value is used instead.
  song.fill(0xFF);
  song[0] = 1;     // reverb macro 1
  song[3] = 90;    // its level
  song[7] = 0xFF;  // no chorus
  venue.paste(song);
  EXPECT_EQ(venue.reverbMacro(), 1);
  EXPECT_EQ(venue.value(3), 90);
  EXPECT_EQ(venue.value(4), 56);  // preset time of macro 1
  EXPECT_EQ(venue.chorusMacro(), NO_MACRO);
  EXPECT_EQ(toUtf8(venue.commandLine()), "*ROOM\" R1(,,90) \"");
}

}  // namespace
}  // namespace zelvo
