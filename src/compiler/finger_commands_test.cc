/*
 * Checks the finger commands through whole compiles and through direct calls on the interpreter. A
 * parameterized suite compiles one-line scores and compares the exact reported message, its line
 * and the echoed token. The other tests inspect events of one kind through run.events and finger
 * state through run.song, covering merged dynamics labels, velocity ramps, groove events,
 * all-members mode and chord-symbol records.
 */
#include <gtest/gtest.h>

#include "compiler/interpreter.h"
#include "support/compile_fixture.h"

namespace zelvo {
namespace {

using testing::CompileRun;

// name serves both as the printed case and as the generated test name, so it must be a unique
// identifier.
struct CommandErrorCase {
  const char* name;
  const char* score;
  const char* error;
};
// Makes gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const CommandErrorCase& c, std::ostream* os) { *os << c.name; }

class FingerCommandErrorTest : public ::testing::TestWithParam<CommandErrorCase> {};

TEST_P(FingerCommandErrorTest, Reports) {
  const CommandErrorCase& c = GetParam();
  CompileRun run;
  // Each case must fail to compile and report exactly the expected text.
  EXPECT_NE(run.compile(c.score), 0);
  EXPECT_EQ(run.error(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FingerCommandErrorTest,
    ::testing::Values(
        CommandErrorCase{"OctaveTen", "d\no10", "オクターブ指定は(o9)までです\n2行目 ⇒ o10"},
        CommandErrorCase{"OctaveEmpty", "o", "記述ミスがあります\n1行目 ⇒ o"},
        CommandErrorCase{"OctaveSevenDigits", "o0000001", "記述ミスがあります\n1行目 ⇒ o0000001"},
        CommandErrorCase{"ClefSeven", "?7", "音部記号の指定範囲は(0～6)です\n1行目 ⇒ ?7"},
        CommandErrorCase{"NoteNamesThree", "x3", "音名タイプが不正です\n1行目 ⇒ x3"},
        CommandErrorCase{"EightSharps", "y++++++++", "調性指定部の記号は７つまでです\n1行目 ⇒ y++++++++"},
        CommandErrorCase{"MixedSigns", "y+-", "記述ミスがあります\n1行目 ⇒ y+-"},
        CommandErrorCase{"TransposeTooFar", "y/-97", "移調指定部の範囲は(-96～+96)です\n1行目 ⇒ y/-97"},
        CommandErrorCase{"TransposeWithoutSign", "y/5", "記述ミスがあります\n1行目 ⇒ y/5"},
        CommandErrorCase{"Velocity128", "v128", "強弱の指定範囲は(0～127)です\n1行目 ⇒ v128"},
        CommandErrorCase{"VelocityEmpty", "v", "記述ミスがあります\n1行目 ⇒ v"},
        CommandErrorCase{"VelocityRampWithoutLength", "v50:", "記述ミスがあります\n1行目 ⇒ v50:"},
        CommandErrorCase{"VelocityRampBadLength", "v50:3", "音長数値にミスがあります\n1行目 ⇒ v50:3"},
        CommandErrorCase{"Accent128", "w+128", "アクセントの指定範囲は(-127～+127)です\n1行目 ⇒ w+128"},
        CommandErrorCase{"AccentWithoutSign", "w5", "記述ミスがあります\n1行目 ⇒ w5"},
        CommandErrorCase{"StartGroovePercent", "p-101",
                         "グルーヴ値の指定範囲は(-100～+100)です\n1行目 ⇒ p-101"},
        CommandErrorCase{"StartGrooveFixed", "p4", "出音グルーヴ値に固定音長は使えません\n1行目 ⇒ p4"},
        CommandErrorCase{"EndGroovePercent", "q+101",
                         "グルーヴ値の指定範囲は(-100～+100)です\n1行目 ⇒ q+101"},
        CommandErrorCase{"GrooveEmpty", "q", "記述ミスがあります\n1行目 ⇒ q"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DynamicsEvent, MovesOntoTheNoteAtItsPlace) {
  CompileRun run;
  // v80 and v+5 both fall at tick 0 and share a label. The note moves the position to 960, where
  // v70 stays pending.
  ASSERT_EQ(run.compile("x1 v80 v+5 c v70"), 0) << run.error();
  const auto marks = run.events(DYNAMICS_MARK);
  ASSERT_EQ(marks.size(), 2u);
  // Both commands at 0 share one label, which the note takes over.
  EXPECT_EQ(marks[0]->midi, 0u);
  EXPECT_EQ(marks[0]->text, nullptr);
  const SongEvent* on = marks[0]->next;
  ASSERT_TRUE(isNoteOnKind(on->kind));
  EXPECT_EQ(std::u16string(on->text), u"v80v+5");
  // 80 + 5 gives 85.
  EXPECT_EQ(on->data2(), 85);
  // The last one waits at 960 with the channel and velocity.
  EXPECT_EQ(marks[1]->time, 960u);
  EXPECT_EQ(marks[1]->midi, packMidi(0, 0, 70));
  EXPECT_EQ(std::u16string(marks[1]->text), u"v70");
  EXPECT_EQ(run.song.finger(0, 0).pendingDynamics, marks[1]);
}

TEST(DynamicsEvent, ASharedLabelStopsGrowingAtTheTextLimit) {
  // Thousands of dynamics at one place (a repeated macro) once kept a longer
  // copy of the label for each, gigabytes in all.
  CompileRun run;
  // Nested macro calls replay the two velocity commands many times at tick 0, and all of them fold
  // into one mark.
  ASSERT_EQ(run.compile("x1 $a{v100 v90}0 $b{${a}${a}}0 $c{${b}${b}}0 ${c}400 c"), 0) << run.error();
  const auto marks = run.events(DYNAMICS_MARK);
  ASSERT_EQ(marks.size(), 1u);
  const SongEvent* on = marks[0]->next;
  ASSERT_TRUE(isNoteOnKind(on->kind));
  std::u16string expected;
  for (int i = 0; i < 18; ++i) expected += u"v100v90";  // 126 characters; one more command would pass 127
  // After 18 pairs the label is 126 long. Adding "v100" would make 130 and "v90" 129, both over
  // 127, so every later command only updates the velocity.
  EXPECT_EQ(std::u16string(on->text), expected);
  // The velocity still follows the last command.
  EXPECT_EQ(on->data2(), 90);
}

TEST(DynamicsEvent, RampLeavesAMarkAtItsEnd) {
  CompileRun run;
  // The note fills 0 to 960, and ":2" gives a 1920-tick ramp from there.
  ASSERT_EQ(run.compile("x1 c v40:2"), 0) << run.error();
  const auto marks = run.events(DYNAMICS_MARK);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0]->time, 960u);
  EXPECT_EQ(std::u16string(marks[0]->text), u"v40:2");
  EXPECT_EQ(marks[1]->time, 960u + 1920u);
  EXPECT_EQ(marks[1]->text, nullptr);
  // The end mark has no text and carries the target velocity of 40.
  EXPECT_EQ(marks[1]->data2(), 40);
  const Finger& f = run.song.finger(0, 0);
  EXPECT_EQ(f.slopeEndTick, 2880u);
  EXPECT_DOUBLE_EQ(f.velocitySlope, 60.0 / 1920);
}

TEST(GrooveEvent, CarriesTheCommandText) {
  CompileRun run;
  ASSERT_EQ(run.compile("x1 c [p+10 e q^8 g]"), 0) << run.error();
  const auto starts = run.events(START_GROOVE);
  const auto ends = run.events(END_GROOVE);
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(ends.size(), 1u);
  // Inside a chord both stand at the chord's start.
  EXPECT_EQ(starts[0]->time, 960u);
  EXPECT_EQ(ends[0]->time, 960u);
  EXPECT_EQ(starts[0]->status(), 0);
  EXPECT_EQ(std::u16string(starts[0]->text), u"p+10");
  EXPECT_EQ(run.song.finger(0, 0).grooveText[1], ends[0]->text);
  EXPECT_EQ(run.song.finger(0, 0).grooveValue[0], 10);
  // q^8 stores a positive eighth-note length of 480 ticks.
  EXPECT_EQ(run.song.finger(0, 0).grooveValue[1], 480);
}

// *FING hands its commands over in all-members mode.
TEST(FingerCommandAllMembers, AppliesToEveryFingerOfTheSelection) {
  CompileRun run;
  ASSERT_EQ(run.compile("x1 c"), 0) << run.error();
  Interpreter& in = *run.interpreter;
  // Selects member 1 and a drum member. The current finger's member 0 stays unselected.
  in.fingSelection[1] = 1;
  in.fingSelection[DRUM_CHANNEL_Z] = 1;
  EXPECT_EQ(in.fingerCommand(true, u"o2"), 0);
  EXPECT_EQ(in.fingerCommand(true, u"y+/-3"), 0);
  EXPECT_EQ(in.fingerCommand(true, u"v30"), 0);
  EXPECT_EQ(in.fingerCommand(true, u"w+9"), 0);
  for (int index = 0; index < FINGERS_PER_MEMBER; ++index) {
    const Finger& b = run.song.finger(1, index);
    EXPECT_EQ(b.octave, 2);
    // One '+' gives 7 + 1.
    EXPECT_EQ(b.keySignature, 8);
    EXPECT_EQ(b.transpose, -3);
    EXPECT_EQ(b.velocity, 30);
    EXPECT_EQ(b.accent, 9);
    // Drum members take no key.
    EXPECT_EQ(run.song.finger(DRUM_CHANNEL_Z, index).keySignature, KEY_OF_MEMBER);
    // Drum members still take octave changes, which are not restricted to non-drum members.
    EXPECT_EQ(run.song.finger(DRUM_CHANNEL_Z, index).octave, 2);
  }
  // The unselected current finger keeps its octave of 4.
  EXPECT_EQ(run.song.finger(0, 0).octave, 4);
  // Each finger gets two marks, because the w mark never merges into the v one, across the fingers
  // of both selected members.
  EXPECT_EQ(run.events(DYNAMICS_MARK).size(), 40u);
  // All-members accents leave the accent state untouched.
  EXPECT_EQ(in.context().accentState, ACCENT_NONE);
}

TEST(FingerCommandAllMembers, AccentNeedsAValue) {
  CompileRun run;
  ASSERT_EQ(run.compile(""), 0) << run.error();
  run.interpreter->fingSelection[0] = 1;
  EXPECT_EQ(run.interpreter->fingerCommand(true, u"w"), COMMAND_REPORTED);
  // The report comes from a direct call rather than a token, so only the line follows the message.
  EXPECT_EQ(run.error(), "*FINGコマンド内のアクセントは値の省略ができません\n1行目");
}

TEST(ChordSymbolRecord, RootBassAndOffsets) {
  CompileRun run(true);
  ASSERT_EQ(run.compile("x1 c2"), 0) << run.error();
  Interpreter& in = *run.interpreter;
  // The first symbol starts after the half note already written, giving offset 1920 and length
  // 1920, so chordSymbolTime becomes 3840.
  in.recordChordSymbol(3, 1920, u"F#m7/C#'");
  in.recordChordSymbol(4, 7680, u"Bb'");
  // Lengths under 960 return before any record is made.
  in.recordChordSymbol(5, 480, u"C'");  // shorter than a quarter: not printed
  const ChordSymbol* first = run.song.finger(0, 0).chordSymbolHead;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->chordKind, 3);
  EXPECT_EQ(first->root, 3);
  EXPECT_EQ(first->rootAccidental, 1);
  EXPECT_EQ(first->bass, 0);
  EXPECT_EQ(first->bassAccidental, 1);
  EXPECT_EQ(first->offset, 1920);  // the half note already written
  EXPECT_EQ(first->length, 1920);
  const ChordSymbol* second = first->next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->root, 6);
  EXPECT_EQ(second->rootAccidental, -1);
  EXPECT_EQ(second->bass, 255);
  EXPECT_EQ(second->length, 3840);
  // The second symbol stands at the same place, 1920, after a total of 3840, so its offset is
  // negative.
  EXPECT_EQ(second->offset, 1920 - 3840);
  EXPECT_EQ(second->next, nullptr);
}

}  // namespace
}  // namespace zelvo
