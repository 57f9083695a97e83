/*
 * Tests the member and channel commands by compiling short scores with CompileRun and then reading
 * what they leave behind: the song's event list, member and finger fields, notation records, and
 * in later tests the finished timeline or the MIDI file built from it. The helpers at the top turn
 * events into text or select them by message type and controller, so the expectations read as hex
 * strings in list order. Parameterised suites cover the error messages, the controller letters,
 * the step arithmetic of rampPoints, bend values, pedal timing, forced timing and fingers without
 * notes. Several tests call compile more than once on one CompileRun and expect each result to
 * reflect only the latest score.
 */
#include "compiler/member_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/timeline.h"
#include "export/midi_file.h"
#include "base/text.h"
#include "support/compile_fixture.h"

namespace zelvo {
namespace {

using testing::CompileRun;

// "tick kind status data1 data2 [marker] [text]" for every event that is no
// note, in list order: what member commands leave behind.
std::string describe(const SongEvent* e) {
  // Sixty-four bytes hold the unsigned tick, the kind and three two-digit hex bytes with room to
  // spare.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%u k%d %02X %02X %02X", e->time, e->kind, e->status(), e->data1(),
                e->data2());
  std::string out = buffer;
  // The top byte of `midi` is printed as " m<n>" only when it is non-zero, so plain messages end
  // after data2; program changes with a variation and wave-shaping parameters carry one.
  if (e->midi >> 24) out += " m" + std::to_string(e->midi >> 24);
  // Events with text, such as the volume and pedal labels, get the written command appended, e.g.
  // "0 k6 B1 0B 5A V90".
  if (e->text) out += " " + toUtf8(e->text);
  return out;
}

// "status data1 data2" alone.
std::string message(const SongEvent* e) {
  // Eight characters of hex and spaces plus the terminator fit easily in sixteen bytes.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02X %02X %02X", e->status(), e->data1(), e->data2());
  return buffer;
}

// Dropping note-ons, note-offs and tied note-offs leaves only what commands wrote; the order is
// the list order, which tests rely on, e.g. a pedal release before the press at the same tick.
std::vector<std::string> commandEvents(const CompileRun& run) {
  std::vector<std::string> out;
  for (const SongEvent* e = run.song.eventList; e; e = e->next)
    if (!isNoteOnKind(e->kind) && e->kind != NOTE_OFF && e->kind != TIED_NOTE_OFF) out.push_back(describe(e));
  return out;
}

// Events of one channel message type (status high nibble) and controller.
std::vector<const SongEvent*> messages(const CompileRun& run, int type, int controller = -1) {
  // Display events whose `midi` is 0 have a status of 00 and so never match a type such as 0xB0;
  // this is why a volume ramp's label is not counted among its controller 11 steps.
  std::vector<const SongEvent*> out;
  for (const SongEvent* e = run.song.eventList; e; e = e->next)
    if ((e->status() & 0xF0) == type && (controller < 0 || e->data1() == controller)) out.push_back(e);
  return out;
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
  // The name is used both as the gtest case name and by PrintTo below, so a failure shows the name
  // rather than the score bytes.
  const char* name;
  const char* score;
  const char* error;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class MemberCommandErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(MemberCommandErrorTest, ReportsWithTheLine) {
  const ErrorCase& c = GetParam();
  CompileRun run;
  EXPECT_NE(run.compile(c.score), 0);
  EXPECT_EQ(run.error(), c.error);
}

// The cases sit one step past each bound (P0, P129, T+97, U+241, X129=+8192) and also cover
// malformed tails, missing numbers, and commands that are forbidden inside a chord or a tuplet;
// the last lambda turns each name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemberCommandErrorTest,
    ::testing::Values(
        ErrorCase{"MemberLetter", "c\n@A1", "メンバー宣言にミスがあります\n2行目 ⇒ @A1"},
        ErrorCase{"MemberSignWithTail", "@+A", "記述ミスがあります\n1行目 ⇒ @+A"},
        ErrorCase{"FingerInChord", "[c #B0 e]", "フィンガー宣言(#)は和音内や連符内では使えません\n1行目 ⇒ #B0"},
        ErrorCase{"FingerInTuplet", "(c #B0 e)", "フィンガー宣言(#)は和音内や連符内では使えません\n1行目 ⇒ #B0"},
        ErrorCase{"FingerMember", "#10", "メンバー指定にミスがあります\n1行目 ⇒ #10"},
        ErrorCase{"FingerTen", "#A10", "フィンガー指定にミスがあります\n1行目 ⇒ #A10"},
        ErrorCase{"FingerEmpty", "#B", "フィンガー指定にミスがあります\n1行目 ⇒ #B"},
        ErrorCase{"ProgramZero", "c\nP0", "楽器番号の指定範囲は(1～128)です\n2行目 ⇒ P0"},
        ErrorCase{"Program129", "P129", "楽器番号の指定範囲は(1～128)です\n1行目 ⇒ P129"},
        ErrorCase{"Variation128", "P5/128", "バリエーション番号の指定範囲は(0～127)です\n1行目 ⇒ P5/128"},
        ErrorCase{"ProgramBare", "P", "記述ミスがあります\n1行目 ⇒ P"},
        ErrorCase{"VariationNotNumber", "P/+1", "記述ミスがあります\n1行目 ⇒ P/+1"},
        ErrorCase{"ProgramSevenDigits", "P0000001", "記述ミスがあります\n1行目 ⇒ P0000001"},
        ErrorCase{"TransposeUp97", "T+97", "移調の指定範囲は(-96～+96)です\n1行目 ⇒ T+97"},
        ErrorCase{"TransposeDown97", "T-97", "移調の指定範囲は(-96～+96)です\n1行目 ⇒ T-97"},
        ErrorCase{"TransposeUnsigned", "T5", "記述ミスがあります\n1行目 ⇒ T5"},
        ErrorCase{"Reverb128", "R128", "残響の指定範囲は(0～127)です\n1行目 ⇒ R128"},
        ErrorCase{"Vibrato128", "W128:4", "揺らぎの指定範囲は(0～127)です\n1行目 ⇒ W128:4"},
        ErrorCase{"Chorus128", "Q128", "コーラスの指定範囲は(0～127)です\n1行目 ⇒ Q128"},
        ErrorCase{"ReverbBadLength", "R50:3", "音長数値にミスがあります\n1行目 ⇒ R50:3"},
        ErrorCase{"ReverbEmptyLength", "R50:", "記述ミスがあります\n1行目 ⇒ R50:"},
        ErrorCase{"Stereo65", "S+65", "ステレオの指定範囲は(-64～+64)です\n1行目 ⇒ S+65"},
        ErrorCase{"StereoUnsigned", "S5", "記述ミスがあります\n1行目 ⇒ S5"},
        ErrorCase{"Volume200", "V200", "音量の指定範囲は(0～127)です\n1行目 ⇒ V200"},
        ErrorCase{"VolumeEmpty", "V", "記述ミスがあります\n1行目 ⇒ V"},
        ErrorCase{"Bend241", "U+241", "ピッチベンドの指定範囲は(-240～+240)です\n1行目 ⇒ U+241"},
        ErrorCase{"BendUnsigned", "U5", "記述ミスがあります\n1行目 ⇒ U5"},
        ErrorCase{"HalfPedalZero", "Y.0", "ハーフペダルの指定範囲は(1～126)です\n1行目 ⇒ Y.0"},
        ErrorCase{"HalfPedal127", "Y.127", "ハーフペダルの指定範囲は(1～126)です\n1行目 ⇒ Y.127"},
        ErrorCase{"PedalTwo", "Y2", "記述ミスがあります\n1行目 ⇒ Y2"},
        ErrorCase{"PedalBadDelay", "Y1:3", "音長数値にミスがあります\n1行目 ⇒ Y1:3"},
        ErrorCase{"Controller130", "X130=1", "コントロール番号は(X0～X129)です\n1行目 ⇒ X130=1"},
        ErrorCase{"ControllerMissing", "X=1", "コントロール番号は(X0～X129)です\n1行目 ⇒ X=1"},
        ErrorCase{"ControllerNoEquals", "X7", "記述ミスがあります\n1行目 ⇒ X7"},
        ErrorCase{"ControllerValue128", "X7=128", "コントロール値は(0～127)です\n1行目 ⇒ X7=128"},
        ErrorCase{"ControllerNeverSet", "c\nX7=100:4", "X指定の遅延開始時点の値が不定です\n2行目 ⇒ X7=100:4"},
        ErrorCase{"PressureWithLength", "X128=64:4", "X128に遅延指定は使えません\n1行目 ⇒ X128=64:4"},
        ErrorCase{"FinePitchWithLength", "X129=+5:4", "X129に遅延指定は使えません\n1行目 ⇒ X129=+5:4"},
        ErrorCase{"Pressure128", "X128=128", "プレッシャー値の指定範囲は(0～127)です\n1行目 ⇒ X128=128"},
        ErrorCase{"KeyBeforePressure", "X128=200.128", "ノートナンバーの範囲は(0～127)です\n1行目 ⇒ X128=200.128"},
        ErrorCase{"PolyPressure128", "X128=128.60", "プレッシャー値の指定範囲は(0～127)です\n1行目 ⇒ X128=128.60"},
        ErrorCase{"FinePitchHigh", "X129=+8192", "微細ピッチの指定範囲は(-8192～+8191)です\n1行目 ⇒ X129=+8192"},
        ErrorCase{"FinePitchLow", "X129=-8193", "微細ピッチの指定範囲は(-8192～+8191)です\n1行目 ⇒ X129=-8193"},
        ErrorCase{"KeyOnDrum", "\\AZ+", "ドラムメンバーに調性記号は使えません\n1行目 ⇒ \\AZ+"},
        ErrorCase{"KeyEightSharps", "\\++++++++", "調性記号は７つまでです\n1行目 ⇒ \\++++++++"},
        ErrorCase{"KeyEightFlats", "\\B--------", "調性記号は７つまでです\n1行目 ⇒ \\B--------"},
        ErrorCase{"KeyMixedSigns", "\\+-", "記述ミスがあります\n1行目 ⇒ \\+-"},
        ErrorCase{"KeyNoMember", "\\1+", "記述ミスがあります\n1行目 ⇒ \\1+"},
        ErrorCase{"KeyEqualsWithTail", "\\=+", "記述ミスがあります\n1行目 ⇒ \\=+"},
        ErrorCase{"KeyNoSign", "\\AB", "記述ミスがあります\n1行目 ⇒ \\AB"},
        ErrorCase{"TempoZero", "c\n%0", "テンポの指定範囲は(1～999)です\n2行目 ⇒ %0"},
        ErrorCase{"Tempo1000", "%1000", "テンポの指定範囲は(1～999)です\n1行目 ⇒ %1000"},
        ErrorCase{"TempoTail", "%12.5", "記述ミスがあります\n1行目 ⇒ %12.5"},
        ErrorCase{"TimingInChord", "[c % e]", "強制タイミング合わせ(%)は和音内や連符内では使えません\n1行目 ⇒ %"},
        ErrorCase{"TimingInTuplet", "(c %A e)", "強制タイミング合わせ(%)は和音内や連符内では使えません\n1行目 ⇒ %A"},
        ErrorCase{"TimingMember", "%A1", "記述ミスがあります\n1行目 ⇒ %A1"},
        ErrorCase{"Wave128", "R=1.128.3", "波形加工パラメータの指定範囲は(0～127)です\n1行目 ⇒ R=1.128.3"},
        ErrorCase{"EnvelopeTwoSlots", "R=1.2", "記述ミスがあります\n1行目 ⇒ R=1.2"},
        ErrorCase{"FilterThreeSlots", "Q=1.2.3", "記述ミスがあります\n1行目 ⇒ Q=1.2.3"},
        ErrorCase{"VibratoFiveSlots", "W=1.2.3.4.5", "記述ミスがあります\n1行目 ⇒ W=1.2.3.4.5"},
        ErrorCase{"WaveNotNumber", "W=1.+.3", "記述ミスがあります\n1行目 ⇒ W=1.+.3"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- @ and #

TEST(MemberDeclaration, SelectsMembers) {
  CompileRun run;
  // Builds the letters of the selected members in channel order; memberLetter puts Z at channel 9,
  // which is why the full set reads "ABCDEFGHIZJKLMNO" rather than alphabetically.
  auto selected = [&] {
    std::string out;
    for (int channel = 0; channel < MEMBER_COUNT; ++channel)
      if (run.song.members[channel].selected) out += static_cast<char>(memberLetter(channel));
    return out;
  };
  ASSERT_EQ(run.compile("@BZJ"), 0) << run.error();
  EXPECT_EQ(selected(), "BZJ");
  ASSERT_EQ(run.compile("@~"), 0) << run.error();
  // With `~` and no letters every one of the sixteen members is selected; with letters after it,
  // as in "@~AZ", those are left out.
  EXPECT_EQ(selected(), "ABCDEFGHIZJKLMNO");
  ASSERT_EQ(run.compile("@~AZ"), 0) << run.error();
  EXPECT_EQ(selected(), "BCDEFGHIJKLMNO");
  // Without letters: the current member only.
  ASSERT_EQ(run.compile("@BC #D3 @"), 0) << run.error();
  EXPECT_EQ(selected(), "D");
  // `#` leaves the selection alone.
  ASSERT_EQ(run.compile("@BC #D3"), 0) << run.error();
  EXPECT_EQ(selected(), "BC");
}

TEST(MemberDeclaration, SkipModes) {
  CompileRun run;
  // `@-` makes member declarations and P..Y ineffective until `@+`.
  ASSERT_EQ(run.compile("@B @- @A P5 V10 @+ P6"), 0) << run.error();
  EXPECT_EQ(commandEvents(run), (std::vector<std::string>{"0 k15 C1 05 00"}));
  // `@=` lasts until the next finger declaration.
  ASSERT_EQ(run.compile("@= P5 @C #A1 P6 @+ P7"), 0) << run.error();
  // Under `@=` the P5 and @C are skipped; #A1 ends the mode, so P6 and, after @+, P7 go to the
  // still-selected A as 05 and 06.
  EXPECT_EQ(commandEvents(run), (std::vector<std::string>{"0 k15 C0 05 00", "0 k15 C0 06 00"}));
}

TEST(FingerDeclaration, SwitchesFingerAndParksTheRollStep) {
  CompileRun run;
  // The first chord is rolled by an eighth (480 ticks), so its two notes start at 0 and 480; A0
  // then stands at 960, and the bare `:` on the second chord reuses the step saved for A0.
  ASSERT_EQ(run.compile("[d m]:8 #B2 d #A0 [d m]:"), 0) << run.error();
  EXPECT_EQ(run.song.currentChannel, 0);
  EXPECT_EQ(run.song.currentFinger, 0);
  // The roll step of A0 came back: the second chord rolls by an eighth too.
  std::vector<uint32_t> a0;
  int b2 = 0;
  for (const auto& n : run.notes()) {
    if (n.channel == 0 && n.finger == 0) a0.push_back(n.start);
    if (n.channel == 1 && n.finger == 2) ++b2;
  }
  EXPECT_EQ(a0, (std::vector<uint32_t>{0, 480, 960, 1440}));
  EXPECT_EQ(b2, 1);
  // B2 never rolled a chord, so the step saved for it is still 0 after the switch back to A0.
  EXPECT_EQ(run.song.finger(1, 2).savedArpeggioStep, 0);
}

// ---------------------------------------------------------------- P and T

TEST(ProgramCommand, ChangesEverySelectedMember) {
  CompileRun run;
  // A's c fills 0 to 960; P41 then goes to A and C at 960 as 0x28; after @C the next c starts at
  // 960 and so P42/3 falls at 1920 on C only, with variation 3 in data2 and marker 15.
  ASSERT_EQ(run.compile("c @AC P41 @C c P42/3"), 0) << run.error();
  EXPECT_EQ(commandEvents(run),
            (std::vector<std::string>{"960 k15 C0 28 00", "960 k15 C2 28 00", "1920 k15 C2 29 03 m15"}));
  const Member& a = run.song.members[0];
  const Member& c = run.song.members[2];
  // A's note set its initial program before the change.
  EXPECT_EQ(a.initialProgram, 0);
  EXPECT_EQ(a.startTick, 0u);
  EXPECT_EQ(a.currentProgram, 40);
  // C's first program change is at 960, so that change sets its initial program and start tick.
  EXPECT_EQ(c.initialProgram, 40);
  EXPECT_EQ(c.startTick, 960u);
  EXPECT_EQ(c.initialBank, 0);
  EXPECT_EQ(c.currentProgram, 41);
}

TEST(ProgramCommand, VariationAloneResendsTheCurrentProgram) {
  CompileRun run;
  // P10 goes to both members as 09; `P/5` and `P/0` resend program 09 on one member each with the
  // new variation in data2, and the marker 15 appears even when the variation is 0.
  ASSERT_EQ(run.compile("@AB P10 @B P/5 @A P/0"), 0) << run.error();
  EXPECT_EQ(commandEvents(run), (std::vector<std::string>{"0 k15 C0 09 00", "0 k15 C1 09 00",
                                                           "0 k15 C1 09 05 m15", "0 k15 C0 09 00 m15"}));
  EXPECT_EQ(run.song.members[1].initialProgram, 9);
  EXPECT_EQ(run.song.members[1].initialBank, 0);  // the first change had no variation
}

TEST(ProgramCommand, InitialBankFromTheFirstChange) {
  CompileRun run;
  // The rest moves the position to 960 before the first change, so the start tick is 960; the
  // initial program and bank come from P20/8 (19, 8), and P30/2 changes only the current program.
  ASSERT_EQ(run.compile("_ P20/8 P30/2"), 0) << run.error();
  const Member& a = run.song.members[0];
  EXPECT_EQ(a.initialProgram, 19);
  EXPECT_EQ(a.initialBank, 8);
  EXPECT_EQ(a.startTick, 960u);
  EXPECT_EQ(a.currentProgram, 29);
}

TEST(ProgramCommand, DrumMemberReturnsToTheStandardKitFirst) {
  CompileRun run;
  // On the drum member, P26 is written as 0x19 alone, while P17 is preceded by a change to program
  // 00 at the same tick.
  ASSERT_EQ(run.compile("@Z P26 P17"), 0) << run.error();
  EXPECT_EQ(commandEvents(run),
            (std::vector<std::string>{"0 k15 C9 19 00", "0 k15 C9 00 00", "0 k15 C9 10 00"}));
}

TEST(ProgramCommand, VariationBecomesBankSelectInTheFinishedSong) {
  CompileRun run;
  ASSERT_EQ(run.compile("P5/3 c"), 0) << run.error();
  // finishTimeline rewrites the variation change; the check looks at the non-note events at tick
  // 0.
  ASSERT_EQ(finishTimeline(run.song, run.reporter), 0) << run.error();
  std::vector<std::string> sent;
  for (const SongEvent* e = run.song.eventList; e && e->time == 0; e = e->next)
    if ((e->status() & 0xF0) != 0x90) sent.push_back(message(e));
  // The member's set-up sends bank 0 (controllers 0 and 32) and program 04; the variation then
  // becomes controller 0 with value 3 and program 04 is sent again.
  EXPECT_EQ(sent, (std::vector<std::string>{"B0 00 00", "B0 20 00", "C0 04 00", "B0 00 03", "C0 04 00"}));
}

TEST(TransposeCommand, SetsSelectedNonDrumMembers) {
  CompileRun run;
  // T sets the field on A and B but not on the drum member Z; C's T0 leaves 0, and no event is
  // written at all.
  ASSERT_EQ(run.compile("@ABZ T+12 @B T-96 @C T0"), 0) << run.error();
  EXPECT_EQ(run.song.members[0].transpose, 12);
  EXPECT_EQ(run.song.members[1].transpose, -96);
  EXPECT_EQ(run.song.members[DRUM_CHANNEL_Z].transpose, 0);
  EXPECT_EQ(run.song.members[2].transpose, 0);
  EXPECT_EQ(run.song.eventList, nullptr);
  ASSERT_EQ(run.compile("x1 T+5 c"), 0) << run.error();
  // With T+5 the c is sounded as key 65, five semitones above the 60 it would be without the
  // transposition.
  EXPECT_EQ(run.keys(), (std::vector<int>{65}));
}

// ---------------------------------------------------------------- R Q W S V

struct ControllerCase {
  // `controller` indexes Member::controllerValues and `value` is what member B must hold there
  // after the score.
  const char* name;
  const char* score;
  std::vector<std::string> events;
  int controller;
  int value;
};
void PrintTo(const ControllerCase& c, std::ostream* os) { *os << c.name; }

class ControllerCommandTest : public ::testing::TestWithParam<ControllerCase> {};

TEST_P(ControllerCommandTest, SendsAndRemembers) {
  const ControllerCase& c = GetParam();
  CompileRun run;
  ASSERT_EQ(run.compile(c.score), 0) << run.error();
  EXPECT_EQ(commandEvents(run), c.events);
  // Every score selects only B, so member index 1 holds the remembered value.
  EXPECT_EQ(run.song.members[1].controllerValues[c.controller], c.value);
}

// Reverb, chorus and vibrato write controllers 91, 93 and 1 unchanged. Stereo maps -64..+64 onto
// 0..127 around 64, so S-10 gives 54 (0x36), and S+64 would be 128 and is held at 127. V writes
// kind 6 events carrying the command text; relative volumes start from 127, so V-27 gives 100, V+5
// stays at 127, and V-200 after V100 stops at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControllerCommandTest,
    ::testing::Values(
        ControllerCase{"Reverb", "@B R100", {"0 k15 B1 5B 64"}, 91, 100},
        ControllerCase{"Chorus", "@B Q7", {"0 k15 B1 5D 07"}, 93, 7},
        ControllerCase{"Vibrato", "@B c W0 W127", {"960 k15 B1 01 00", "960 k15 B1 01 7F"}, 1, 127},
        ControllerCase{"StereoRight", "@B S+64", {"0 k15 B1 0A 7F"}, 10, 127},
        ControllerCase{"StereoLeft", "@B S-64", {"0 k15 B1 0A 00"}, 10, 0},
        ControllerCase{"StereoCentre", "@B S0", {"0 k15 B1 0A 40"}, 10, 64},
        ControllerCase{"StereoSome", "@B S-10", {"0 k15 B1 0A 36"}, 10, 54},
        ControllerCase{"Volume", "@B V90", {"0 k6 B1 0B 5A V90"}, 11, 90},
        ControllerCase{"VolumeDown", "@B V-27", {"0 k6 B1 0B 64 V-27"}, 11, 100},
        ControllerCase{"VolumeClampedLow", "@B V100 V-200", {"0 k6 B1 0B 64 V100", "0 k6 B1 0B 00 V-200"}, 11, 0},
        ControllerCase{"VolumeClampedHigh", "@B V+5", {"0 k6 B1 0B 7F V+5"}, 11, 127}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ControllerCommand, StereoAndVolumeFields) {
  CompileRun run;
  // The stereo field keeps the signed written value, -20, for both members, not the controller
  // byte.
  ASSERT_EQ(run.compile("@AB S-20 V80"), 0) << run.error();
  EXPECT_EQ(run.song.members[0].stereoValue, -20);
  EXPECT_EQ(run.song.members[1].stereoValue, -20);
  // The volume label carries the value for the display.
  const auto labels = run.events(LETTER_CONTROL);
  ASSERT_EQ(labels.size(), 2u);
  // staffStep carries the volume 80 for display, and line is the score line the command came from.
  EXPECT_EQ(labels[0]->staffStep, 80);
  EXPECT_EQ(labels[0]->line, 1u);
  // The writing finger owns the event of its own member only.
  EXPECT_EQ(labels[0]->midi & 0x0F, 0u);
  EXPECT_EQ(labels[0]->finger, 0);
  EXPECT_EQ(labels[1]->midi & 0x0F, 1u);
  EXPECT_EQ(labels[1]->finger, NO_FINGER);
}

// Each member adds the relative step to its own value: A goes from 50 to 60, while B goes from 120
// to 130, which is held at 127.
TEST(ControllerCommand, RelativeVolumeFromEachMembersOwnValue) {
  CompileRun run;
  ASSERT_EQ(run.compile("@A V50 @B V120 @AB V+10"), 0) << run.error();
  EXPECT_EQ(run.song.members[0].controllerValues[11], 60);
  EXPECT_EQ(run.song.members[1].controllerValues[11], 127);
}

TEST(ControllerCommand, NeverMovesThePosition) {
  CompileRun run;
  // Lengths on R, V, U, Y and S only spread their steps over time; the second note still starts
  // right after the first, at 960.
  ASSERT_EQ(run.compile("c R10:1 V20:2 U+10:4 Y1:2-4 S+5:1 d"), 0) << run.error();
  EXPECT_EQ(run.starts(), (std::vector<uint32_t>{0, 960}));
}

// ---------------------------------------------------------------- gradual changes

struct RampCase {
  // The inputs of rampPoints and the points it must return for them.
  const char* name;
  int from, to;
  uint32_t start, length;
  int step;
  bool cap;
  std::vector<RampPoint> points;
};
void PrintTo(const RampCase& c, std::ostream* os) { *os << c.name; }

class RampPointsTest : public ::testing::TestWithParam<RampCase> {};

TEST_P(RampPointsTest, StepsAndTimes) {
  const RampCase& c = GetParam();
  EXPECT_EQ(rampPoints(c.from, c.to, c.start, c.length, c.step, c.cap), c.points);
}

// Worked cases. ThreeDown: 90 / 3 = 30 ticks per step, so the midpoints are 15, 45 and 75.
// Crowded: six steps over 2 ticks fall at 0.17, 0.5, 0.83, 1.17, 1.5 and 1.83, rounding to 0, 1,
// 1, 1, 2 and 2, so each tick keeps its latest value: 1, 4, 6. ZeroLength puts every step on the
// start tick, leaving only the target. WaveCut: 64 to 59 by 2 gives 62, 60 and 59, at (k - 0.5) *
// 60 * 2 / 5 = 12, 36 and 60. BendCapped: 0 to 40 by 32 gives 32 at 40, while the step that would
// fall at 120 is past the end at 100 and becomes the target there.
INSTANTIATE_TEST_SUITE_P(
    Cases, RampPointsTest,
    ::testing::Values(
        RampCase{"NoChange", 40, 40, 0, 960, 1, false, {}},
        // (k - 0.5) * 960 / 4: 120, 360, 600, 840.
        RampCase{"FourUp", 40, 44, 100, 960, 1, false, {{220, 41}, {460, 42}, {700, 43}, {940, 44}}},
        RampCase{"ThreeDown", 10, 7, 0, 90, 1, false, {{15, 9}, {45, 8}, {75, 7}}},
        // 1.5 * 10 / 3 = 5 exactly; 0.5 * 10 / 3 = 1.67 rounds to 2; 8.33 to 8.
        RampCase{"Rounded", 0, 3, 0, 10, 1, false, {{2, 1}, {5, 2}, {8, 3}}},
        // Several steps on one tick: the latest value is written there.
        RampCase{"Crowded", 0, 6, 0, 2, 1, false, {{0, 1}, {1, 4}, {2, 6}}},
        RampCase{"ZeroLength", 100, 50, 30, 0, 1, false, {{30, 50}}},
        // Wave parameters: steps of 2, the last cut to the target.
        RampCase{"WaveEven", 64, 70, 0, 60, 2, true, {{10, 66}, {30, 68}, {50, 70}}},
        RampCase{"WaveCut", 64, 59, 0, 60, 2, true, {{12, 62}, {36, 60}, {60, 59}}},
        // Pitch bend: steps of 32; a step at or after the end is the target at the end.
        RampCase{"BendCapped", 0, 40, 0, 100, 32, true, {{40, 32}, {100, 40}}},
        RampCase{"BendExact", 8192, 8256, 0, 64, 32, true, {{16, 8224}, {48, 8256}}},
        RampCase{"BendZeroLength", 8192, 0, 5, 0, 32, true, {{5, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GradualChange, VolumeRampHasADisplayEventFirst) {
  CompileRun run;
  ASSERT_EQ(run.compile("c\nV50:4"), 0) << run.error();
  const auto all = messages(run, 0xB0, 11);
  // The ramp starts at 960, after the note, and runs from the default 127 down to 50, writing
  // data2 126 for the first step and 50 for the last.
  ASSERT_EQ(all.size(), 77u);  // 127 down to 50, one step each
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->data2(), 126 - static_cast<int>(i)) << i;
    EXPECT_EQ(all[i]->kind, CHANNEL_MESSAGE);
    EXPECT_EQ(all[i]->line, 2u);
    // The step time is the midpoint (i + 0.5) * 960 / 77, rounded half up by comparing the
    // remainder with 77; for the last step, i = 76, it is 153 * 960 / 154 = 953.77, so 954.
    EXPECT_EQ(all[i]->time, 960u + (2 * i + 1) * 960 / (2 * 77) + ((2 * i + 1) * 960 % (2 * 77) >= 77 ? 1 : 0));
  }
  const auto labels = run.events(LETTER_CONTROL);
  ASSERT_EQ(labels.size(), 1u);
  const SongEvent* display = labels[0];
  // The label is on channel A but its `midi` is 0, so it is never sent; it stands at the ramp's
  // start, holds the command text and target 50, and its partner is the last step.
  EXPECT_EQ(display->midi, 0u);  // channel A, never sent
  EXPECT_EQ(display->time, 960u);
  EXPECT_EQ(toUtf8(display->text), "V50:4");
  EXPECT_EQ(display->staffStep, 50);
  EXPECT_EQ(display->partner, all.back());
  EXPECT_EQ(all.back()->time, 960u + 954u);
  EXPECT_EQ(run.song.members[0].controllerValues[11], 50);
}

TEST(GradualChange, NothingWhenTheValueStays) {
  CompileRun run;
  // A ramp whose start and target agree writes nothing, so both commands here leave an empty list;
  // the volume starts at 127, as the relative-volume cases show.
  ASSERT_EQ(run.compile("V127:4 R40:2"), 0) << run.error();
  EXPECT_EQ(run.song.eventList, nullptr);
}

TEST(GradualChange, ControllerStepsGoToEveryMember) {
  CompileRun run;
  ASSERT_EQ(run.compile("@AC R43:i6"), 0) << run.error();
  // The reverb goes from 40 to 43 over 6 ticks: three steps at (k - 0.5) * 6 / 3 = 1, 3 and 5 with
  // values 0x29 to 0x2B; at each tick both selected members get their step, A before C.
  EXPECT_EQ(commandEvents(run), (std::vector<std::string>{"1 k15 B0 5B 29", "1 k15 B2 5B 29", "3 k15 B0 5B 2A",
                                                           "3 k15 B2 5B 2A", "5 k15 B0 5B 2B",
                                                           "5 k15 B2 5B 2B"}));
  // Without a display event the first step spans the change.
  const auto a = messages(run, 0xB0, 91);
  // In the list of A's and C's steps A's first is index 0 and its last index 4; C's are 1 and 5.
  EXPECT_EQ(a[0]->partner, a[4]);
  EXPECT_EQ(a[1]->partner, a[5]);
}

TEST(GradualChange, StereoRampFromTheCurrentPosition) {
  CompileRun run;
  ASSERT_EQ(run.compile("S+2:2"), 0) << run.error();
  // The stereo ramp goes from 0 (byte 64) to +2 over a half note of 1920 ticks: two steps at 480
  // and 1440 with bytes 0x41 and 0x42.
  EXPECT_EQ(commandEvents(run), (std::vector<std::string>{"480 k15 B0 0A 41", "1440 k15 B0 0A 42"}));
  EXPECT_EQ(run.song.members[0].stereoValue, 2);
}

// Ticks a length of `lengthText` lasts after the first note of a triplet,
// measured with a velocity ramp written in the same place.
uint32_t tripletRampLength() {
  CompileRun run;
  EXPECT_EQ(run.compile("(d v50:4 r m)2"), 0) << run.error();
  return run.song.finger(0, 0).slopeEndTick - 640;
}

TEST(GradualChange, InsideATupletTheLengthIsScaled) {
  const uint32_t length = tripletRampLength();
  EXPECT_GT(length, 0u);
  EXPECT_LT(length, 960u);
  CompileRun run;
  ASSERT_EQ(run.compile("(d W2:4 r m)2"), 0) << run.error();
  const auto steps = messages(run, 0xB0, 1);
  ASSERT_EQ(steps.size(), 2u);
  // The vibrato rises from 0 to 2 in two steps at a quarter and three quarters of the scaled
  // length; adding 2 before dividing by 4 rounds those times to the nearest tick.
  EXPECT_EQ(steps[0]->time, 640u + (length + 2) / 4);
  EXPECT_EQ(steps[1]->time, 640u + (3 * length + 2) / 4);
}

// ---------------------------------------------------------------- U

struct BendCase {
  const char* name;
  const char* score;
  int value;
  int tenths;
};
void PrintTo(const BendCase& c, std::ostream* os) { *os << c.name; }

class BendCommandTest : public ::testing::TestWithParam<BendCase> {};

TEST_P(BendCommandTest, SendsTheValue) {
  const BendCase& c = GetParam();
  CompileRun run;
  ASSERT_EQ(run.compile(c.score), 0) << run.error();
  const auto bends = messages(run, 0xE0);
  ASSERT_EQ(bends.size(), 1u);
  // The 14-bit bend value is data1 for the low seven bits and data2 for the high seven bits.
  EXPECT_EQ(bends[0]->data1() | bends[0]->data2() << 7, c.value);
  EXPECT_EQ(bends[0]->kind, LETTER_CONTROL);
  EXPECT_EQ(toUtf8(bends[0]->text), c.score);
  const Member& a = run.song.members[0];
  EXPECT_EQ(a.pitchBend, c.value);
  EXPECT_EQ(a.bendTenths, c.tenths);
  // Every U command leaves the member's bend range flag at 1.
  EXPECT_EQ(a.bendRange24, 1);
}

// The value is (tenths + 240) * 16383 / 480, rounded half away from zero: 0 tenths give 8191.5, so
// the centre is 8192; +240 gives 16383 and -240 gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, BendCommandTest,
                         ::testing::Values(BendCase{"Top", "U+240", 16383, 240},
                                           BendCase{"Bottom", "U-240", 0, -240},
                                           BendCase{"Centre", "U0", 8192, 0},
                                           // 250 * 16383 / 480 = 8532.8
                                           BendCase{"Semitone", "U+10", 8533, 10},
                                           // 120 * 16383 / 480 = 4095.75
                                           BendCase{"DownHalf", "U-120", 4096, -120}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BendCommand, GradualBendStepsBy32AndEndsOnTime) {
  CompileRun run(true);
  // The bend rises from 8192 to 16383 in steps of 32; 8191 / 32 = 255.97, so there are 256
  // messages, the last cut to 16383 and, by the cap, no later than the end of the quarter at 960.
  ASSERT_EQ(run.compile("U+240:4"), 0) << run.error();
  const auto bends = messages(run, 0xE0);
  ASSERT_EQ(bends.size(), 256u);  // 8191 / 32 rounded up
  for (size_t i = 0; i + 1 < bends.size(); ++i)
    EXPECT_EQ(bends[i]->data1() | bends[i]->data2() << 7, 8192 + 32 * static_cast<int>(i + 1)) << i;
  EXPECT_EQ(bends.back()->data1() | bends.back()->data2() << 7, 16383);
  EXPECT_LE(bends.back()->time, 960u);
  const auto labels = run.events(LETTER_CONTROL);
  ASSERT_EQ(labels.size(), 1u);
  // The display label is on channel A with `midi` 0, so it is never sent; it stands at tick 0,
  // holds the command text, and its partner is the last bend message.
  EXPECT_EQ(labels[0]->midi, 0u);
  EXPECT_EQ(labels[0]->time, 0u);
  EXPECT_EQ(toUtf8(labels[0]->text), "U+240:4");
  EXPECT_EQ(labels[0]->partner, bends.back());
  // The printed score shows the bend in semitones: 28 * 16383 / 16383 - 14.
  EXPECT_EQ(run.song.finger(0, 0).bendMark, 14);
}

TEST(BendCommand, MarkOnlyWithALength) {
  CompileRun run(true);
  ASSERT_EQ(run.compile("U-120"), 0) << run.error();
  // A bend without a length leaves no mark for the printed score.
  EXPECT_EQ(run.song.finger(0, 0).bendMark, 0);
  ASSERT_EQ(run.compile("U-120:4 c"), 0) << run.error();
  // 28 * 4096 / 16383 = 7.0: a bend of -7 taken over by the note.
  const auto records = run.notation();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back()->bendMark, -7);
}

// ---------------------------------------------------------------- Y

TEST(PedalCommand, PressAtTheStartHasNoRelease) {
  CompileRun run;
  ASSERT_EQ(run.compile("Y1"), 0) << run.error();
  // At the start there is nothing to release, so Y1 writes only the labelled press, controller 64
  // at 127.
  EXPECT_EQ(commandEvents(run), (std::vector<std::string>{"0 k6 B0 40 7F Y1"}));
  EXPECT_EQ(run.events(LETTER_CONTROL)[0]->staffStep, 127);
}

TEST(PedalCommand, PressReleasesFirst) {
  CompileRun run;
  ASSERT_EQ(run.compile("c Y1 c Y.64 c Y0"), 0) << run.error();
  // A press where the pedal was already down is preceded by a release at the same tick (Y1 at 960
  // and the half pedal Y.64 at 1920); Y0 is a single message, and the pedal ends at 0.
  EXPECT_EQ(commandEvents(run),
            (std::vector<std::string>{"960 k15 B0 40 00", "960 k6 B0 40 7F Y1", "1920 k15 B0 40 00",
                                      "1920 k6 B0 40 40 Y.64", "2880 k6 B0 40 00 Y0"}));
  EXPECT_EQ(run.song.members[0].controllerValues[64], 0);
}

TEST(PedalCommand, TimingMovesPressAndRelease) {
  CompileRun run;
  ASSERT_EQ(run.compile("c c Y1:8-16"), 0) << run.error();
  // Y1 stands at 1920; the press is delayed by an eighth to 2400 and the release comes a sixteenth
  // earlier, at 1680. The label at 1920 has status 00 and sends nothing, while the moved press and
  // release are kind 15 messages.
  EXPECT_EQ(commandEvents(run), (std::vector<std::string>{"1680 k15 B0 40 00", "1920 k6 00 00 00 Y1:8-16",
                                                           "2400 k15 B0 40 7F"}));
  // The delay and the lead are stored on the member, and the `:` form in the next test reuses
  // them.
  EXPECT_EQ(run.song.members[0].pedalPressDelay, 480u);
  EXPECT_EQ(run.song.members[0].pedalReleaseLead, 240u);
  EXPECT_EQ(run.events(LETTER_CONTROL)[0]->staffStep, 127);
}

TEST(PedalCommand, ReleaseLeadBeforeTheStartIsLeftOut) {
  CompileRun run;
  ASSERT_EQ(run.compile("c Y1:-2"), 0) << run.error();
  // A release lead of a half note would put the release at 960 - 1920, before the song's start, so
  // only the labelled press at 960 is written.
  EXPECT_EQ(commandEvents(run), (std::vector<std::string>{"960 k6 B0 40 7F Y1:-2"}));
}

struct PedalTimingCase {
  const char* name;
  const char* score;
  // Both offsets are in ticks; "release" is how far the release comes before the command's
  // position.
  uint32_t press;    // delay of the last press after its position
  uint32_t release;  // lead of its release
  uint32_t storedPress;
  uint32_t storedRelease;
};
void PrintTo(const PedalTimingCase& c, std::ostream* os) { *os << c.name; }

class PedalTimingTest : public ::testing::TestWithParam<PedalTimingCase> {};

TEST_P(PedalTimingTest, StoredAndUsed) {
  const PedalTimingCase& c = GetParam();
  CompileRun run;
  // The last pedal command stands at 3840.
  ASSERT_EQ(run.compile(std::string("Y1:16-32 c1 ") + c.score), 0) << run.error();
  const auto pedal = messages(run, 0xB0, 64);
  ASSERT_GE(pedal.size(), 2u);
  EXPECT_EQ(pedal.back()->data2(), 127);
  EXPECT_EQ(pedal.back()->time, 3840u + c.press);
  EXPECT_EQ(pedal[pedal.size() - 2]->data2(), 0);
  EXPECT_EQ(pedal[pedal.size() - 2]->time, 3840u - c.release);
  EXPECT_EQ(run.song.members[0].pedalPressDelay, c.storedPress);
  EXPECT_EQ(run.song.members[0].pedalReleaseLead, c.storedRelease);
}

// Y1 with no tail uses no offsets but keeps the stored pair; `Y1:` with a bare colon applies the
// stored pair; `Y1:8` and `Y1:-16` set one offset and store 0 for the other; `Y1:-` clears both.
INSTANTIATE_TEST_SUITE_P(Cases, PedalTimingTest,
                         ::testing::Values(PedalTimingCase{"NoTiming", "Y1", 0, 0, 240, 120},
                                           PedalTimingCase{"Stored", "Y1:", 240, 120, 240, 120},
                                           PedalTimingCase{"PressOnly", "Y1:8", 480, 0, 480, 0},
                                           PedalTimingCase{"ReleaseOnly", "Y1:-16", 0, 240, 0, 240},
                                           PedalTimingCase{"DashAlone", "Y1:-", 0, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PedalCommand, PedalMarkForTheScore) {
  CompileRun run(true);
  ASSERT_EQ(run.compile("Y1 c Y0 d"), 0) << run.error();
  const auto records = run.notation();
  ASSERT_EQ(records.size(), 2u);
  // The press leaves 2 in the upper bits of the next note's marks and the release leaves 1.
  EXPECT_EQ(records[0]->marks >> 4, 2);
  EXPECT_EQ(records[1]->marks >> 4, 1);
}

TEST(PedalCommand, NoMarkForAnotherMember) {
  CompileRun run(true);
  ASSERT_EQ(run.compile("@B Y1 c"), 0) << run.error();
  // The pedal goes to member B while the note is written by finger A0, so that note's record gets
  // no pedal mark.
  EXPECT_EQ(run.notation()[0]->marks >> 4, 0);
}

// ---------------------------------------------------------------- X

TEST(GeneralController, MessagesAndFields) {
  CompileRun run;
  // X7 and X10 become controller messages, X128=64 channel pressure, X128=5.60 polyphonic pressure
  // on key 60 (0x3C) with value 5, and X129 a pitch bend of 8192 plus the value, so +100 gives
  // 8292 = 0x40 * 128 + 0x64. All of these are kind 14, and each selected member gets its own
  // copy.
  ASSERT_EQ(run.compile("@AB X7=100 X10=0 X128=64 X128=5.60 X129=+100 X129=0 X129=-8192"), 0) << run.error();
  EXPECT_EQ(commandEvents(run),
            (std::vector<std::string>{"0 k14 B0 07 64", "0 k14 B1 07 64", "0 k14 B0 0A 00", "0 k14 B1 0A 00",
                                      "0 k14 D0 40 00", "0 k14 D1 40 00", "0 k14 A0 3C 05", "0 k14 A1 3C 05",
                                      "0 k14 E0 64 40", "0 k14 E1 64 40", "0 k14 E0 00 40", "0 k14 E1 00 40",
                                      "0 k14 E0 00 00", "0 k14 E1 00 00"}));
  const Member& b = run.song.members[1];
  EXPECT_EQ(b.controllerValues[7], 100);
  EXPECT_EQ(b.controllerValues[10], 0);
  // X10=0 also updates the signed stereo field: byte 0 corresponds to -64.
  EXPECT_EQ(b.stereoValue, -64);
  EXPECT_EQ(b.bendRange24, 1);
  EXPECT_EQ(b.pitchBend, 8192);  // fine pitch leaves the bend alone
}

TEST(GeneralController, GradualChangeFromASetValue) {
  CompileRun run;
  ASSERT_EQ(run.compile("X7=100 X7=104:4"), 0) << run.error();
  // The second X7 ramps from the value set by the first: 100 to 104 in four steps at (k - 0.5) *
  // 960 / 4 = 120, 360, 600 and 840.
  EXPECT_EQ(commandEvents(run), (std::vector<std::string>{"0 k14 B0 07 64", "120 k14 B0 07 65", "360 k14 B0 07 66",
                                                           "600 k14 B0 07 67", "840 k14 B0 07 68"}));
  const auto steps = messages(run, 0xB0, 7);
  // steps[0] is the immediate X7=100, so the ramp's first step is steps[1], and its partner is the
  // last step.
  EXPECT_EQ(steps[1]->partner, steps[4]);
  // Controllers with an initial value can change gradually at once.
  ASSERT_EQ(run.compile("X11=125:4"), 0) << run.error();
  // Controller 11 starts at 127, so X11=125:4 gets two steps even though no X11 came before it,
  // whereas X7 without an earlier value fails.
  EXPECT_EQ(messages(run, 0xB0, 11).size(), 2u);
}

// ---------------------------------------------------------------- key signatures

TEST(KeySignatureCommand, SetsMembersButNotDrums) {
  CompileRun run;
  // The key signature is stored as 7 plus the number of sharps or minus the number of flats: +++
  // gives 10 and -- gives 5, while the drum member stays at 7.
  ASSERT_EQ(run.compile("\\+++"), 0) << run.error();
  for (int channel = 0; channel < MEMBER_COUNT; ++channel)
    EXPECT_EQ(run.song.members[channel].keySignature, channel == DRUM_CHANNEL_Z ? 7 : 10) << channel;
  ASSERT_EQ(run.compile("\\BC--"), 0) << run.error();
  EXPECT_EQ(run.song.members[0].keySignature, 7);
  EXPECT_EQ(run.song.members[1].keySignature, 5);
  EXPECT_EQ(run.song.members[2].keySignature, 5);
  // Seven sharps give 14, and `\A=` returns A alone to 7; seven flats give 0.
  ASSERT_EQ(run.compile("\\+++++++ \\A="), 0) << run.error();
  EXPECT_EQ(run.song.members[0].keySignature, 7);
  EXPECT_EQ(run.song.members[1].keySignature, 14);
  ASSERT_EQ(run.compile("\\-------"), 0) << run.error();
  EXPECT_EQ(run.song.members[3].keySignature, 0);
}

TEST(KeySignatureCommand, AppliesToNotes) {
  CompileRun run;
  ASSERT_EQ(run.compile("x1 \\A++ f c g"), 0) << run.error();
  // With two sharps, f and c are raised by a semitone (65 to 66 and 60 to 61), while g stays at
  // 67.
  EXPECT_EQ(run.keys(), (std::vector<int>{66, 61, 67}));
}

TEST(KeySignatureCommand, NotationForFingersFollowingTheMember) {
  CompileRun run(true);
  ASSERT_EQ(run.compile("#A1 y+ #A0 x1 \\A--- c"), 0) << run.error();
  // The key of member A is recorded on each finger of that member that is not excluded by the
  // check below; member B gets nothing.
  EXPECT_EQ(run.notationSummary(0, 0), (std::vector<std::string>{"9:4:0", "2:36:960"}));
  // Finger 1 has a key of its own; the others get the record too.
  for (const std::string& record : run.notationSummary(0, 1)) EXPECT_NE(record, "9:4:0");
  EXPECT_EQ(run.notationSummary(0, 5), (std::vector<std::string>{"9:4:0"}));
  EXPECT_TRUE(run.notationSummary(1, 0).empty());
}

// ---------------------------------------------------------------- %

TEST(TempoCommand, EventWithItsRampLength) {
  CompileRun run;
  ASSERT_EQ(run.compile("c\n%90 c %200:2"), 0) << run.error();
  const auto tempos = run.events(TEMPO_CHANGE);
  ASSERT_EQ(tempos.size(), 2u);
  EXPECT_EQ(tempos[0]->time, 960u);
  EXPECT_EQ(tempos[0]->midi, 0u);
  EXPECT_EQ(toUtf8(tempos[0]->text), "%90");
  EXPECT_EQ(tempos[0]->partnerNumber, 0u);
  EXPECT_EQ(tempos[0]->line, 2u);
  EXPECT_EQ(tempos[1]->time, 1920u);
  EXPECT_EQ(tempos[1]->partnerNumber, 1920u);
  EXPECT_EQ(run.song.tempo, 200);
  EXPECT_EQ(run.song.displayTempo, 200);
}

TEST(TempoCommand, MarksOnlyChangesOfTenOrMore) {
  CompileRun run(true);
  // Measured against the tempo before it, starting at the default 125: %120 differs by 5 (no
  // mark), %100 by 20, %105 by 5, %140 by 35, %135 by 5 and %120 by 15. So three records remain,
  // and the ramped ones differ in their middle field.
  ASSERT_EQ(run.compile("%120 c %100 c %105 c %140:2 c %135:1 c %120:1 c"), 0) << run.error();
  std::vector<std::string> marks;
  for (const std::string& s : run.notationSummary())
    if (s.rfind("11:", 0) == 0) marks.push_back(s);
  EXPECT_EQ(marks, (std::vector<std::string>{"11:0:100", "11:2:0", "11:1:0"}));
  EXPECT_EQ(run.song.displayTempo, 120);
  EXPECT_EQ(run.song.tempo, 120);
}

// A tiny reader of the writer's single track: "tick status data.." of every
// channel message, at its absolute file tick.
std::vector<std::string> trackMessages(const std::string& file) {
  std::vector<std::string> out;
  // The header chunk takes 14 bytes and the track chunk's id and length 8 more, so events begin at
  // 22.
  size_t at = 22;  // file header, track id and length
  uint32_t now = 0;
  uint8_t running = 0;
  auto readVariable = [&] {
    uint32_t v = 0;
    while (at < file.size()) {
      const uint8_t b = static_cast<uint8_t>(file[at++]);
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    return v;
  };
  while (at < file.size()) {
    now += readVariable();
    uint8_t status = static_cast<uint8_t>(file[at]);
    if (status & 0x80)
      ++at;
    else
      status = running;
    if (status == 0xFF) {
      const uint8_t type = static_cast<uint8_t>(file[at++]);
      at += readVariable();
      if (type == 0x2F) break;
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      at += readVariable();
      continue;
    }
    // Only channel messages set the running status; meta and SysEx events are skipped before this
    // line.
    running = status;
    // Program change (C0) and channel pressure (D0) have one data byte; the mask 0xE0 catches
    // both, and every other channel message has two.
    const int dataBytes = (status & 0xE0) == 0xC0 ? 1 : 2;
    char buffer[32];
    if (dataBytes == 1)
      std::snprintf(buffer, sizeof buffer, "%u %02X %02X", now, status, static_cast<uint8_t>(file[at]));
    else
      std::snprintf(buffer, sizeof buffer, "%u %02X %02X %02X", now, status, static_cast<uint8_t>(file[at]),
                    static_cast<uint8_t>(file[at + 1]));
    out.push_back(buffer);
    at += dataBytes;
  }
  return out;
}

// File ticks of the sounding note-ons.
std::vector<uint32_t> noteOnTicks(const std::string& file) {
  std::vector<uint32_t> out;
  for (const std::string& m : trackMessages(file)) {
    unsigned tick = 0, status = 0, key = 0, velocity = 0;
    // Program changes give only three fields and fail the count of 4; a note-on with velocity 0
    // acts as a note-off and is left out.
    if (std::sscanf(m.c_str(), "%u %X %X %X", &tick, &status, &key, &velocity) == 4 && (status & 0xF0) == 0x90 &&
        velocity > 0)
      out.push_back(tick);
  }
  return out;
}

TEST(TempoCommand, ImmediateChangeThroughToTheMidiFile) {
  CompileRun run;
  ASSERT_EQ(run.compile("c %250 c c %60 c", true), 0) << run.error();
  // 125: 120 steps a quarter; 250: 60; 60: 250.
  EXPECT_EQ(run.starts(), (std::vector<uint32_t>{0, 120, 180, 240}));
  EXPECT_EQ(run.song.songEnd, 490u);
  const std::string file = buildMidiFile(run.song, run.platform, {MIDI_TEXT_NONE});
  // One file tick per step after the 480-tick set-up section.
  EXPECT_EQ(noteOnTicks(file), (std::vector<uint32_t>{480, 600, 660, 720}));
}

TEST(TempoCommand, RampThroughToTheMidiFile) {
  CompileRun run;
  // From 125 to 250 over a whole note: the step rate falls linearly per
  // tick from 1/8 to 1/16, so t(x) = x / 8 - x * x / (32 * 3840).
  ASSERT_EQ(run.compile("%250:1 c c c c c", true), 0) << run.error();
  // Worked through t(x): t(960) = 120 - 7.5 = 112.5, which rounds to 113; t(1920) = 240 - 30 =
  // 210; t(2880) = 292.5, which rounds to 293; t(3840) = 480 - 120 = 360.
  EXPECT_EQ(run.starts(), (std::vector<uint32_t>{0, 113, 210, 293, 360}));
  const std::string file = buildMidiFile(run.song, run.platform, {MIDI_TEXT_NONE});
  // Each start is shifted by the same 480-tick set-up section as in the previous test.
  EXPECT_EQ(noteOnTicks(file), (std::vector<uint32_t>{480, 593, 690, 773, 840}));
}

TEST(TempoCommand, RampInsideATupletIsScaled) {
  CompileRun run;
  ASSERT_EQ(run.compile("(d %200:4 r m)2"), 0) << run.error();
  // Inside the triplet the tempo ramp's stored length is scaled in the same way as the velocity
  // ramp measured by tripletRampLength.
  EXPECT_EQ(run.events(TEMPO_CHANGE)[0]->partnerNumber, tripletRampLength());
}

TEST(ForcedTiming, BringsFingersToTheLatestPosition) {
  CompileRun run;
  // Before `%AB`, A0 stands at 2880, A1 at 960 and B0 at 3840 after its whole note; the command
  // brings every finger of A and B to the latest of these, 3840.
  ASSERT_EQ(run.compile("#A0 d d d #A1 d #B0 d1 #A1 %AB r #B3 m #A0 f"), 0) << run.error();
  const auto notes = run.notes();
  ASSERT_EQ(notes.size(), 8u);
  EXPECT_EQ(notes[5].start, 3840u);  // A1's d
  EXPECT_EQ(notes[6].start, 3840u);  // B3's e
  EXPECT_EQ(notes[7].start, 3840u);  // A0's f
  for (int index = 0; index < FINGERS_PER_MEMBER; ++index) {
    EXPECT_GE(run.song.finger(0, index).positionTick, 3840u);
    EXPECT_GE(run.song.finger(1, index).positionTick, 3840u);
  }
  // Member C is not named in `%AB`, so its finger stays at 0.
  EXPECT_EQ(run.song.finger(2, 0).positionTick, 0u);
  const auto marks = run.events(TIMING_MARK);
  ASSERT_EQ(marks.size(), 1u);
  // One timing mark is written at the common position on channel A with `midi` 0, holding the text
  // "(1)".
  EXPECT_EQ(marks[0]->time, 3840u);
  EXPECT_EQ(marks[0]->midi, 0u);
  EXPECT_EQ(toUtf8(marks[0]->text), "(1)");
}

struct TimingCase {
  const char* name;
  const char* command;
  std::vector<uint32_t> positions;  // of A0, B0, C0 after the command
};
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class ForcedTimingMembersTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(ForcedTimingMembersTest, MeansTheRightMembers) {
  const TimingCase& c = GetParam();
  CompileRun run;
  // Before the command under test, B0 stands at 1920 after two quarters, C0 at 2880 after three,
  // and A0 at 0.
  ASSERT_EQ(run.compile(std::string("#B0 c c #C0 c c c #A0 ") + c.command), 0) << run.error();
  EXPECT_EQ((std::vector<uint32_t>{run.song.finger(0, 0).positionTick, run.song.finger(1, 0).positionTick,
                                   run.song.finger(2, 0).positionTick}),
            c.positions);
}

// The fingers named are brought to the latest of their own positions: `%~A` moves B and C to 2880
// and leaves A at 0, while `%~` names nobody and moves nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ForcedTimingMembersTest,
                         ::testing::Values(TimingCase{"All", "%", {2880, 2880, 2880}},
                                           TimingCase{"Listed", "%AB", {1920, 1920, 2880}},
                                           TimingCase{"AllBut", "%~C", {1920, 1920, 2880}},
                                           TimingCase{"AllButA", "%~A", {0, 2880, 2880}},
                                           TimingCase{"None", "%~", {0, 1920, 2880}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ForcedTiming, NotationCatchesUpWithAnInvisibleRest) {
  CompileRun run(true);
  ASSERT_EQ(run.compile("#A0 x1 c c #A1 x1 c % d"), 0) << run.error();
  // A1 waits for A0 with a spacer of one quarter before its d.
  EXPECT_EQ(run.notationSummary(0, 1), (std::vector<std::string>{"2:36:960", "1:1:960", "2:37:960"}));
}

// Records that take no time in the printed score must not lengthen the spacer
// that `%` gives the fingers catching up.
struct MarkBeforeTimingCase {
  // `mark` is written on A0 after its two notes, and `record` is the last notation record it must
  // leave on A0.
  const char* name;
  const char* mark;
  std::string record;  // what the mark leaves in A0's notation
};
void PrintTo(const MarkBeforeTimingCase& c, std::ostream* os) { *os << c.name; }

class MarkBeforeTimingTest : public ::testing::TestWithParam<MarkBeforeTimingCase> {};

TEST_P(MarkBeforeTimingTest, SpacerIsOnlyTheMissingTime) {
  const MarkBeforeTimingCase& c = GetParam();
  CompileRun run(true);
  ASSERT_EQ(run.compile(std::string("#A0 x1 c c ") + c.mark + " #A1 x1 c % d"), 0) << run.error();
  EXPECT_EQ(run.notationSummary(0, 0).back(), c.record);
  // A0's notation time stays at 1920 after the mark, which takes no time in the printed score.
  EXPECT_EQ(run.song.finger(0, 0).notationTime, 1920);
  // A1 waits one quarter for A0, whatever the mark's record holds as its length.
  EXPECT_EQ(run.notationSummary(0, 1), (std::vector<std::string>{"2:36:960", "1:1:960", "2:37:960"}));
}

// The metronome marks reuse the tempo record seen in MarksOnlyChangesOfTenOrMore; the third case
// passes text through the `*LILY` command.
INSTANTIATE_TEST_SUITE_P(Cases, MarkBeforeTimingTest,
                         ::testing::Values(MarkBeforeTimingCase{"MetronomeMark", "%160", "11:0:160"},
                                           MarkBeforeTimingCase{"MetronomeMarkSlow", "%40", "11:0:40"},
                                           MarkBeforeTimingCase{"ShortestLength", "*LILY\"_16\"", "15:0:240"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ForcedTiming, FingerWithoutNotationCountsUnwrittenTime) {
  CompileRun run(true);
  // The hook runs before interpretation: it turns off notation for finger A1 and plants a non-zero
  // unwrittenTime2 that `%` must clear.
  run.beforeInterpret = [](Song& song) {
    song.finger(0, 1).scoreFlags[SCORE_FLAG_NOTATION] = 0;
    song.finger(0, 1).unwrittenTime2 = 7;
  };
  ASSERT_EQ(run.compile("#A0 c c c #A1 c %A"), 0) << run.error();
  const Finger& f = run.song.finger(0, 1);
  // A0 ends at 2880 after three quarters; A1, without notation, must account for all of that in
  // its three time counters together.
  EXPECT_EQ(f.unwrittenTime + f.notationTime + f.pendingRest, 2880);
  EXPECT_EQ(f.unwrittenTime2, 0);
}

// ---------------------------------------------------------------- wave shaping

TEST(WaveShaping, EachSlotToItsParameter) {
  CompileRun run;
  // R has three slots and W three, Q two; an empty slot is not sent. Each slot has its own
  // parameter byte in data2, and the value travels in the marker, so R=10..30 gives two messages
  // for each of A and B, and Q=.127 goes to B only.
  ASSERT_EQ(run.compile("@AB R=10..30 W=1.2.3 @B Q=.127"), 0) << run.error();
  EXPECT_EQ(commandEvents(run),
            (std::vector<std::string>{"0 k15 B0 62 63 m10", "0 k15 B0 62 66 m30", "0 k15 B1 62 63 m10",
                                      "0 k15 B1 62 66 m30", "0 k15 B0 62 08 m1", "0 k15 B0 62 09 m2",
                                      "0 k15 B0 62 0A m3", "0 k15 B1 62 08 m1", "0 k15 B1 62 09 m2",
                                      "0 k15 B1 62 0A m3", "0 k15 B1 62 21 m127"}));
  // The eight slots hold R in 0-2, W in 3-5 and Q in 6-7; slots never written stay at 64.
  EXPECT_EQ(run.song.members[1].waveParams, (std::array<uint8_t, 8>{10, 64, 30, 1, 2, 3, 64, 127}));
  EXPECT_EQ(run.song.members[0].waveParams, (std::array<uint8_t, 8>{10, 64, 30, 1, 2, 3, 64, 64}));
}

TEST(WaveShaping, OnlyTheDecay) {
  CompileRun run;
  ASSERT_EQ(run.compile("R=.70."), 0) << run.error();
  // Only R's middle slot is given, so only its parameter byte 0x64 is sent, with the value 70.
  EXPECT_EQ(commandEvents(run), (std::vector<std::string>{"0 k15 B0 62 64 m70"}));
}

TEST(WaveShaping, GradualInStepsOfTwo) {
  CompileRun run;
  ASSERT_EQ(run.compile("Q=70.:i60"), 0) << run.error();
  // Q's first slot rises from 64 to 70 in steps of 2 over 60 ticks, at the same times as the
  // WaveEven case of rampPoints: 10, 30 and 50.
  EXPECT_EQ(commandEvents(run),
            (std::vector<std::string>{"10 k15 B0 62 20 m66", "30 k15 B0 62 20 m68", "50 k15 B0 62 20 m70"}));
}

TEST(WaveShaping, ExpandedToGsParametersInTheFinishedSong) {
  CompileRun run;
  ASSERT_EQ(run.compile("W=.90. c", true), 0) << run.error();
  std::vector<std::string> sent;
  for (const SongEvent* e = run.song.eventList; e && e->time == 0; e = e->next)
    if ((e->status() & 0xF0) == 0xB0) sent.push_back(message(e));
  // In the finished song the parameter becomes the non-registered parameter number pair
  // (controllers 99 and 98) followed by data entry (controller 6) holding 90 = 0x5A.
  EXPECT_EQ(sent, (std::vector<std::string>{"B0 63 01", "B0 62 09", "B0 06 5A"}));
}

// ---------------------------------------------------------------- volume marks

TEST(VolumeMarks, DynamicsForTheScore) {
  CompileRun run(true);
  ASSERT_EQ(run.compile("V30 d V120 r V+5 m"), 0) << run.error();
  const auto records = run.notation();
  ASSERT_EQ(records.size(), 3u);
  // Each record takes its dynamics mark from the volume set before its note: V30 gives 2 and V120
  // gives 6.
  EXPECT_EQ(records[0]->dynamicsMark, 2);
  EXPECT_EQ(records[1]->dynamicsMark, 6);
  EXPECT_EQ(records[2]->dynamicsMark, 0);  // a change below 10
}

TEST(VolumeMarks, LongRampMakesAHairpin) {
  CompileRun run(true);
  // `1^1` ties two whole notes, so the ramp from 127 down to 60 spans both notes, and the score
  // gets the hairpin record instead of a dynamics mark.
  ASSERT_EQ(run.compile("V60:1^1 c1 c1"), 0) << run.error();
  const auto summary = run.notationSummary();
  ASSERT_FALSE(summary.empty());
  EXPECT_EQ(summary[0], "12:1:0");  // a decrescendo over two whole notes
}

TEST(VolumeMarks, NoneWithoutTheFlag) {
  CompileRun run(true);
  // Clearing scoreFlags[5] on A0 before interpretation turns the dynamics marks off.
  run.beforeInterpret = [](Song& song) { song.finger(0, 0).scoreFlags[5] = 0; };
  ASSERT_EQ(run.compile("V30 c"), 0) << run.error();
  EXPECT_EQ(run.notation()[0]->dynamicsMark, 0);
}

// ---------------------------------------------------------------- finished songs

TEST(FinishedSong, BankSelectionsAndParametersInTheMidiFile) {
  CompileRun run;
  ASSERT_EQ(run.compile("P5/3 W=.90. c", true), 0) << run.error();
  std::vector<std::string> atStart;
  for (const std::string& m : trackMessages(buildMidiFile(run.song, run.platform, {MIDI_TEXT_NONE})))
    if (m.rfind("480 B0", 0) == 0 || m.rfind("480 C0", 0) == 0) atStart.push_back(m.substr(4));
  EXPECT_EQ(atStart, (std::vector<std::string>{"B0 00 00", "B0 20 00", "C0 04", "B0 00 03", "C0 04", "B0 63 01",
                                               "B0 62 09", "B0 06 5A"}));
}

TEST(FinishedSong, BendRangeSetUpInTheMidiFile) {
  CompileRun run;
  // `@` alone selects the current member, B, so only B gets the bend and its range flag; A's note
  // leaves A's flag at 0.
  ASSERT_EQ(run.compile("#B0 @ U+10 c #A0 c", true), 0) << run.error();
  EXPECT_EQ(run.song.members[1].bendRange24, 1);
  EXPECT_EQ(run.song.members[0].bendRange24, 0);
  const std::string file = buildMidiFile(run.song, run.platform, {MIDI_TEXT_NONE});
  // Registered parameter 0 = 24 semitones on channel B.
  EXPECT_NE(file.find(std::string("\xB1\x65\x00", 3)), std::string::npos);
  EXPECT_NE(file.find(std::string("\x02\xB1\x06\x18", 4)), std::string::npos);
  EXPECT_EQ(file.find(std::string("\xB0\x65\x00", 3)), std::string::npos);
}

// A finger that holds only member commands for its own member gives no
// events; program and bank changes are the member's and stay, and commands
// for another member belong to no finger.
struct NoteLessFingerCase {
  // `sent` and `absent` are messages without their tick, as "status data..", that the MIDI file
  // must and must not contain.
  const char* name;
  const char* score;
  std::vector<std::string> sent;    // messages the MIDI file holds
  std::vector<std::string> absent;  // messages it must not hold
};
void PrintTo(const NoteLessFingerCase& c, std::ostream* os) { *os << c.name; }

class NoteLessFingerTest : public ::testing::TestWithParam<NoteLessFingerCase> {};

TEST_P(NoteLessFingerTest, GivesOnlyTheMembersProgram) {
  CompileRun run;
  ASSERT_EQ(run.compile(GetParam().score, true), 0) << run.error();
  std::vector<std::string> sent;
  for (const std::string& m : trackMessages(buildMidiFile(run.song, run.platform, {MIDI_TEXT_NONE})))
    sent.push_back(m.substr(m.find(' ') + 1));
  auto holds = [&](const std::string& m) { return std::find(sent.begin(), sent.end(), m) != sent.end(); };
  for (const std::string& m : GetParam().sent) EXPECT_TRUE(holds(m)) << m;
  for (const std::string& m : GetParam().absent) EXPECT_FALSE(holds(m)) << m;
}

// On note-less finger A1, volume, controllers, ramps, pedal and bend for its own member disappear,
// while the program and bank survive: U+10 would be 8533 = 0x42 * 128 + 0x55, i.e. "E0 55 42". On
// A0, which has notes, the same commands all stay, and commands A1 writes for member B stay too.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoteLessFingerTest,
    ::testing::Values(
        NoteLessFingerCase{
            "controller_commands_only", "#A1 V50 X7=3\n#A0 x1 c", {"90 3C 64"}, {"B0 0B 32", "B0 07 03"}},
        NoteLessFingerCase{"gradual_change", "#A1 V50:1 S+10:1\n#A0 x1 c c c c", {}, {"B0 0B 32", "B0 0A 4A"}},
        NoteLessFingerCase{"pedal_and_bend", "#A1 Y1 U+10\n#A0 x1 c", {}, {"B0 40 7F", "E0 55 42"}},
        NoteLessFingerCase{"program_of_the_member_stays", "#A1 P5 V50\n#A0 x1 c", {"C0 04"}, {"B0 0B 32"}},
        NoteLessFingerCase{"bank_and_variation_stay", "#A1 P5/3\n#A0 x1 c", {"B0 00 03", "C0 04"}, {}},
        NoteLessFingerCase{"the_same_on_the_finger_with_notes", "#A0 P5 V50 X7=3 x1 c",
                           {"C0 04", "B0 0B 32", "B0 07 03"}, {}},
        NoteLessFingerCase{"commands_for_another_member", "#A1 @B P9 V50 X7=3\n#B0 x1 c",
                           {"C1 08", "B1 0B 32", "B1 07 03"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The MIDI file leaves such a member out; the song keeps its program.
TEST(FinishedSong, MemberWithoutNotesKeepsItsProgramFromAnyFinger) {
  CompileRun run;
  // Member C has no notes; its P20 from finger C1 must remain, while its V50 must not.
  ASSERT_EQ(run.compile("#C1 @C P20 V50\n#A0 x1 c", true), 0) << run.error();
  std::vector<std::string> channelC;
  // Non-zero `midi` excludes display events, and the low nibble 2 of the status selects channel C;
  // the only survivor is program 19 (0x13).
  for (const SongEvent* e = run.song.eventList; e; e = e->next)
    if (e->midi && (e->status() & 0x0F) == 2) channelC.push_back(message(e));
  EXPECT_EQ(channelC, std::vector<std::string>{"C2 13 00"});
}

TEST(FinishedSong, PedalReleaseAndPressAtOneTimeBothSent) {
  CompileRun run;
  ASSERT_EQ(run.compile("c Y1 c", true), 0) << run.error();
  const auto pedal = messages(run, 0xB0, 64);
  ASSERT_EQ(pedal.size(), 2u);
  EXPECT_EQ(pedal[0]->data2(), 0);
  EXPECT_EQ(pedal[1]->data2(), 127);
  // In the finished song the note's 960 ticks are 120 steps at the default tempo; the release and
  // the press both fall on step 120 and both remain, release first.
  EXPECT_EQ(pedal[0]->time, 120u);
  EXPECT_EQ(pedal[1]->time, 120u);
}

}  // namespace
}  // namespace zelvo
