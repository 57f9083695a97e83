/*
 * Checks the audition texts, stepScroll and the exact MIDI sequences both auditions send. The
 * messages are recorded by a sink whose take() returns those sent since the last take, as hex byte
 * strings. Most tests call take() once after setup, so only the gesture under test is compared.
 */
#include "view/audition.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/recording_midi_sink.h"
#include "view/gm_names.h"

namespace zelvo {
namespace {

using RecordingSink = testing::RecordingMidiSink;

using Messages = std::vector<std::string>;

TEST(AuditionTexts, PitchKanaAndProgramTexts) {
  // Note 60 is "d" in style 0, 71 is "h" in style 2, and 5 is below octave 0, so it shows "-".
  EXPECT_EQ(toUtf8(pitchText(60, 0)), "   o4 d");
  EXPECT_EQ(toUtf8(pitchText(61, 1)), "   o4 c+");
  EXPECT_EQ(toUtf8(pitchText(71, 2)), "   o4 h");
  EXPECT_EQ(toUtf8(pitchText(5, 1)), "   o- f");
  EXPECT_EQ(toUtf8(variationKana(50)), "【 あ 】");
  EXPECT_EQ(toUtf8(variationKana(55)), "【 か 】");
  EXPECT_EQ(toUtf8(variationKana(124)), "【 ぽ 】");
  EXPECT_EQ(variationKana(49), u"");
  EXPECT_EQ(variationKana(125), u"");
  EXPECT_EQ(toUtf8(programText(0, 8)), "P1 /8");
  EXPECT_EQ(toUtf8(programText(127, 0)), "P128");
}

TEST(AuditionTexts, StepScrollRefusesAtTheEnds) {
  EXPECT_EQ(stepScroll(0, SCROLL_LINE_LEFT, 0, 12, 127), std::nullopt);
  EXPECT_EQ(stepScroll(127, SCROLL_LINE_RIGHT, 0, 12, 127), std::nullopt);
  // Page moves overshoot and clamp. A thumb position of 200 clamps to 127, and the unknown request
  // 8 is refused.
  EXPECT_EQ(stepScroll(5, SCROLL_PAGE_LEFT, 0, 12, 127), 0);
  EXPECT_EQ(stepScroll(120, SCROLL_PAGE_RIGHT, 0, 12, 127), 127);
  EXPECT_EQ(stepScroll(10, SCROLL_THUMB_TRACK, 200, 12, 127), 127);
  EXPECT_EQ(stepScroll(10, 8 /* end scroll */, 0, 12, 127), std::nullopt);
}

TEST(InstrumentAudition, OpeningResetsTheChannelAndPreparesMiddleC) {
  AuditionState state;
  // Program and velocity are set off their defaults to prove open() resets both.
  state.program = 40;
  state.velocity = 50;
  RecordingSink sink;
  InstrumentAudition audition(state, sink);
  audition.open();
  const Messages sent = sink.take();
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(sent[0], "SX F0 41 10 42 12 40 00 7F 00 41 F7");
  // After the reset come bank MSB, bank LSB and the program change; with variation 0, the NRPN
  // setup follows directly.
  EXPECT_EQ(Messages(sent.begin() + 1, sent.begin() + 4), (Messages{"B0 00 00", "B0 20 00", "C0 00 00"}));
  EXPECT_EQ(sent[4], "B0 63 01");
  EXPECT_EQ(sent.back(), "B0 5D 00");  // chorus last
  // 0x643C90 is note-on 60 at velocity 100.
  EXPECT_EQ(state.note, 0x643C90u);    // velocity back to 100
  EXPECT_FALSE(state.noteSounding);
}

TEST(InstrumentAudition, ProgramButtonWithAHeldNoteAndAVariation) {
  AuditionState state;
  RecordingSink sink;
  InstrumentAudition audition(state, sink);
  audition.open();
  // With no note sounding, these only send bank messages. pressProgram(0) keeps the program and
  // just starts the note.
  audition.moveVariation(8);
  audition.pressProgram(0);  // the note starts
  sink.take();
  audition.pressProgram(4);
  // Note-off by velocity 0, bank 0, program 4, variation bank 8, program 4 again, then the note
  // restarts at velocity 100.
  EXPECT_EQ(sink.take(), (Messages{"90 3C 00", "B0 00 00", "C0 04 00", "B0 00 08", "C0 04 00", "90 3C 64"}));
  ASSERT_TRUE(audition.view().clipboard);
  EXPECT_EQ(toUtf8(*audition.view().clipboard), "P5 /8 ; ローズ ピアノ");
  EXPECT_EQ(toUtf8(audition.view().programText), "P5 /8");
}

TEST(InstrumentAudition, PitchBarWithoutANoteOnlyChangesTheText) {
  AuditionState state;
  RecordingSink sink;
  InstrumentAudition audition(state, sink);
  audition.open();
  sink.take();
  // No note sounds yet, so movePitch only updates the text.
  audition.movePitch(62);
  EXPECT_TRUE(sink.take().empty());
  EXPECT_EQ(toUtf8(audition.view().pitchText), "   o4 r");
  EXPECT_FALSE(audition.view().clipboard);
  // With a note held it restarts at the new pitch.
  audition.play();
  sink.take();
  audition.movePitch(64);
  // The old pitch 62 is released at velocity 0 before pitch 64 starts.
  EXPECT_EQ(sink.take(), (Messages{"90 3E 00", "90 40 64"}));
}

TEST(InstrumentAudition, KanaKeysSelectVariations) {
  struct Case {
    const char16_t* keys;
    int variation;
    const char* kana;
  };
  // "0" is index 10, giving 100, and "^" is index 12, giving 120. "po" is P (consonant 14) then o
  // (vowel 4): 50 + 70 + 4 = 124.
  for (Case c : {Case{u"KA", 55, "【 か 】"}, Case{u"A", 50, "【 あ 】"}, Case{u"5", 50, "【 あ 】"},
                 Case{u"0", 100, "【 が 】"}, Case{u"^", 120, "【 ぱ 】"}, Case{u"\\", 0, ""}, Case{u"po", 124, "【 ぽ 】"}}) {
    AuditionState state;
    RecordingSink sink;
    InstrumentAudition audition(state, sink);
    audition.open();
    for (const char16_t* k = c.keys; *k; ++k) EXPECT_TRUE(audition.key(*k, true));
    EXPECT_EQ(state.variation, c.variation) << toUtf8(c.keys);
    EXPECT_EQ(toUtf8(audition.view().kanaText), c.kana) << toUtf8(c.keys);
  }
  AuditionState state;
  RecordingSink sink;
  InstrumentAudition audition(state, sink);
  audition.open();
  // Q is not in the key table.
  EXPECT_FALSE(audition.key(u'Q', true));
  // A held key repeats: handled, nothing changes.
  EXPECT_TRUE(audition.key(u'5', false));
  EXPECT_EQ(state.variation, 0);
}

TEST(DrumAudition, KitButtonsSendOneOrTwoProgramChanges) {
  AuditionState state;
  RecordingSink sink;
  DrumAudition audition(state, sink);
  audition.open();
  // Kit 9 first, so the later presses are compared without the open() messages.
  audition.pressKit(9);
  sink.take();
  audition.pressKit(1);
  EXPECT_EQ(sink.take(), (Messages{"C9 00 00"}));
  audition.pressKit(26);
  // Kit 26 is sent as program 0 then 0x19 (25).
  EXPECT_EQ(sink.take(), (Messages{"C9 00 00", "C9 19 00"}));
}

TEST(DrumAudition, NoteClipboardAndBend) {
  AuditionState state;
  state.noteNameSet = 1;
  RecordingSink sink;
  DrumAudition audition(state, sink);
  audition.open();
  sink.take();
  audition.pressNote(36);
  // Note 36 is 0x24, at velocity 0x64 (100).
  EXPECT_EQ(sink.take(), (Messages{"99 24 64"}));
  ASSERT_TRUE(audition.view().clipboard);
  EXPECT_EQ(toUtf8(*audition.view().clipboard), "P1 U0 o2c");
  EXPECT_EQ(toUtf8(audition.view().numberText), "36 [ 24 ]");
  audition.moveBend(480);
  // Position 480 sends the top bend value 7F 7F, then the note is released and replayed.
  EXPECT_EQ(sink.take(), (Messages{"E9 7F 7F", "99 24 00", "99 24 64"}));
  EXPECT_EQ(toUtf8(audition.view().bendText), "U+240");
  EXPECT_EQ(toUtf8(*audition.view().clipboard), "P1 U+240 o2c");
  audition.moveBend(0);
  EXPECT_EQ(sink.take().front(), "E9 00 00");
  EXPECT_EQ(toUtf8(audition.view().bendText), "U-240");
  audition.centreBend();
  // The note is stopped before the bend returns to centre.
  EXPECT_EQ(sink.take(), (Messages{"99 24 00", "E9 00 40"}));
}

TEST(DrumNames, KitsNameTheirNotes) {
  EXPECT_EQ(toUtf8(drumNoteLabel(1, 36)), "バスドラム");
  EXPECT_EQ(toUtf8(drumNoteLabel(9, 36)), "●バスドラム");
  EXPECT_EQ(toUtf8(drumNoteLabel(9, 38)), "スネア");
  // The orchestra kit: its own names for 27..59 and 88, standard elsewhere.
  EXPECT_EQ(toUtf8(drumNoteLabel(49, 27)), "Closed ハイハット");
  EXPECT_EQ(toUtf8(drumNoteLabel(49, 88)), "拍手");
  EXPECT_EQ(toUtf8(drumNoteLabel(49, 26)), "指打ち");
  EXPECT_EQ(drumNoteLabel(49, 60), drumNoteLabel(1, 60));
  EXPECT_EQ(toUtf8(drumNoteLabel(1, 60)), "High ボンゴ");
  EXPECT_EQ(toUtf8(drumNoteLabel(50, 24)), " No Assign");
  EXPECT_EQ(toUtf8(drumNoteLabel(57, 88)), "喝采");
  EXPECT_EQ(toUtf8(programName(0)), "グランド ピアノ");
  EXPECT_EQ(toUtf8(programName(127)), "銃声");
  AuditionState state;
  RecordingSink sink;
  DrumAudition audition(state, sink);
  // The audition holds a reference to the state, so changing kit after construction takes effect.
  state.kit = 53;
  EXPECT_FALSE(audition.noteEnabled(24));
  EXPECT_TRUE(audition.noteEnabled(25));
  state.kit = 1;
  EXPECT_TRUE(audition.noteEnabled(24));
}

}  // namespace
}  // namespace zelvo
