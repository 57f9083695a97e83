/*
 * Drives the controller passes on hand-built event lists. Each case builds events with
 * EventBuilder, runs cleanUpControllers, expandBanksAndPrograms or mergeDisplayTexts, and compares
 * describe(song) with one string per surviving event in list order. A string shows the time, the
 * message bytes in hex, k with the kind, and any text in quotes. A display-only event shows only
 * its channel byte.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "compiler/timeline.h"
#include "support/event_builder.h"

namespace zelvo {
namespace {

using ::testing::ElementsAreArray;
using testing::describe;
using testing::EventBuilder;

// The variation marker the program command leaves on a program change.
uint32_t programWithVariation(int channel, int program, int variation) {
  // Puts the variation in data2 and 0x0F in the top byte, the marker BankExpansion checks before
  // expanding.
  return packMidi(0xC0 | channel, program, variation) | 0x0Fu << 24;
}

struct PassCase {
  const char* name;
  std::function<void(EventBuilder&, Song&)> build;
  std::vector<std::string> expected;
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

// ---------------------------------------------------------------- clean-up

class CleanUpTest : public ::testing::TestWithParam<PassCase> {};

// Every clean-up case starts with one note on channel 0 from tick 0 to 960, so that member has
// notes and the others have none.
TEST_P(CleanUpTest, Keeps) {
  Song song;
  EventBuilder b(song);
  b.note(0, 0, 60, 0, 960);
  GetParam().build(b, song);
  cleanUpControllers(song);
  EXPECT_THAT(describe(song), ElementsAreArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanUpTest,
    ::testing::Values(
        PassCase{"FingerWithoutNotesContributesNothing",
                 [](EventBuilder& b, Song&) {
                   // The first event sits on a finger without notes and is killed. The second, on
                   // the note's finger, stays.
                   b.add(0, packMidi(0xB0, 1, 20), LETTER_CONTROL, u"M20", 3);
                   b.add(0, packMidi(0xB0, 93, 20), CHANNEL_MESSAGE, nullptr, 0);
                 },
                 {"0 90 3C 64 k0", "0 B0 5D 14 k15", "960 90 3C 00 k16"}},
        PassCase{"NoteLessFingerKeepsOnlyItsMembersProgramAndBank",
                 [](EventBuilder& b, Song&) {
                   // All of these sit on a note-less finger, so only the bank select and the
                   // program change survive. The label, controller 11 and the gradual step go.
                   b.add(0, 0, LETTER_CONTROL, u"V50:1", 1);  // the label of a change on channel A
                   b.add(0, packMidi(0xB0, 11, 40), CHANNEL_MESSAGE, nullptr, 1);
                   b.add(0, packMidi(0xB0, 0, 3), CHANNEL_MESSAGE, nullptr, 1);
                   b.add(0, packMidi(0xC0, 5), CHANNEL_MESSAGE, nullptr, 1);
                   b.add(0, packMidi(0xB0, 7, 3), X_CONTROL, nullptr, 1);
                 },
                 {"0 90 3C 64 k0", "0 B0 00 03 k15", "0 C0 05 k15", "960 90 3C 00 k16"}},
        PassCase{"ChannelMessagesAfterSongEndDie",
                 [](EventBuilder& b, Song& song) {
                   // With songEnd at 960, the message at 960 stays and the one at 1000 is dropped.
                   b.control(960, 0, 7, 100);
                   b.control(1000, 0, 7, 90);
                   song.songEnd = 960;
                 },
                 {"0 90 3C 64 k0", "960 90 3C 00 k16", "960 B0 07 64 k15"}},
        PassCase{"MemberWithoutNotesKeepsProgramAndBank",
                 [](EventBuilder& b, Song&) {
                   // Channel 1 has no notes, so its bank and program stay while volume, pan and
                   // pitch bend go.
                   b.control(0, 1, 0, 3);
                   b.add(0, packMidi(0xC1, 5));
                   b.control(0, 1, 7, 100, LETTER_CONTROL, u"V100");
                   b.control(0, 1, 10, 64);
                   b.add(0, packMidi(0xE1, 0, 64));
                 },
                 {"0 90 3C 64 k0", "0 B1 00 03 k15", "0 C1 05 k15", "960 90 3C 00 k16"}},
        PassCase{"LaterMessageOfSlotAtOneTimeWins",
                 [](EventBuilder& b, Song&) {
                   // The two pan values at 480 share slot 10, so 16 is killed. Both volume
                   // messages survive because controller 7 has no slot.
                   b.control(480, 0, 10, 16);
                   b.control(480, 0, 7, 100);  // untracked: not compared
                   b.control(480, 0, 10, 32);
                   b.control(480, 0, 7, 100);
                 },
                 {"0 90 3C 64 k0", "480 B0 07 64 k15", "480 B0 0A 20 k15", "480 B0 07 64 k15", "960 90 3C 00 k16"}},
        PassCase{"ReplacedMessageKeepsItsLabel",
                 [](EventBuilder& b, Song&) {
                   // The replaced pan keeps its label as a display-only event on channel 0.
                   b.control(480, 0, 10, 16, LETTER_CONTROL, u"S-48");
                   b.control(480, 0, 10, 32);
                 },
                 {"0 90 3C 64 k0", "480 00 k6 'S-48'", "480 B0 0A 20 k15", "960 90 3C 00 k16"}},
        PassCase{"LabelledReplacementTakesTheLabelsPlace",
                 [](EventBuilder& b, Song&) {
                   // When the replacement has a label of its own, the earlier event goes entirely.
                   b.control(480, 0, 10, 16, LETTER_CONTROL, u"S-48");
                   b.control(480, 0, 10, 32, LETTER_CONTROL, u"S-32");
                 },
                 {"0 90 3C 64 k0", "480 B0 0A 20 k6 'S-32'", "960 90 3C 00 k16"}},
        PassCase{"PedalReleaseAndPressAtOneTime",
                 [](EventBuilder& b, Song&) {
                   // A release followed by a press at one time keeps both.
                   b.control(480, 0, 64, 0);
                   b.control(480, 0, 64, 127);
                 },
                 {"0 90 3C 64 k0", "480 B0 40 00 k15", "480 B0 40 7F k15", "960 90 3C 00 k16"}},
        PassCase{"PedalPressedTwiceAtOneTime",
                 [](EventBuilder& b, Song&) {
                   // With two presses at one time, only the later one, 100 (0x64), stays.
                   b.control(480, 0, 64, 127);
                   b.control(480, 0, 64, 100);
                 },
                 {"0 90 3C 64 k0", "480 B0 40 64 k15", "960 90 3C 00 k16"}},
        PassCase{"StepsOfGradualChangeReplaceNothing",
                 [](EventBuilder& b, Song&) {
                   // At 480 the gradual step comes first and at 600 it comes last; in neither
                   // order does one message replace the other.
                   b.control(480, 0, 11, 80, X_CONTROL);
                   b.control(480, 0, 11, 96);
                   b.control(600, 0, 1, 10);
                   b.control(600, 0, 1, 20, X_CONTROL);
                 },
                 {"0 90 3C 64 k0", "480 B0 0B 50 k14", "480 B0 0B 60 k15", "600 B0 01 0A k15", "600 B0 01 14 k14",
                  "960 90 3C 00 k16"}},
        PassCase{"RepeatedValueIsDropped",
                 [](EventBuilder& b, Song&) {
                   // 200 repeats the value at 100 and is dropped. The gradual step at 300 is kept
                   // and clears the memory, so 400 is sent again. The second pitch bend is a
                   // repeat and goes.
                   b.control(100, 0, 10, 64);
                   b.control(200, 0, 10, 64);
                   b.control(300, 0, 10, 64, X_CONTROL);  // forgets the value
                   b.control(400, 0, 10, 64);
                   b.add(500, packMidi(0xE0, 0, 70));
                   b.add(600, packMidi(0xE0, 0, 70));
                 },
                 {"0 90 3C 64 k0", "100 B0 0A 40 k15", "300 B0 0A 40 k14", "400 B0 0A 40 k15", "500 E0 00 46 k15",
                  "960 90 3C 00 k16"}},
        PassCase{"RepeatedPedalKeepsItsLabel",
                 [](EventBuilder& b, Song&) {
                   // The repeated pedal becomes a display-only label at 200, while the repeated
                   // controller 91 goes along with its label.
                   b.control(100, 0, 64, 127, LETTER_CONTROL, u"Y");
                   b.control(200, 0, 64, 127, LETTER_CONTROL, u"Y");
                   b.control(300, 0, 91, 40, LETTER_CONTROL, u"R40");
                   b.control(400, 0, 91, 40, LETTER_CONTROL, u"R40");
                 },
                 {"0 90 3C 64 k0", "100 B0 40 7F k6 'Y'", "200 00 k6 'Y'", "300 B0 5B 28 k6 'R40'", "960 90 3C 00 k16"}},
        PassCase{"TextFollowedByTextAtOneTime",
                 [](EventBuilder& b, Song&) {
                   // 'first' is replaced by 'second' at one time, but 'third' leaves 'second'
                   // standing, because only a text mark gives way.
                   b.textMark(480, TEXT_MARK, u"first");
                   b.textMark(480, SECTION_MARK, u"second");
                   b.textMark(480, TEXT_MARK, u"third");
                   b.textMark(600, TEXT_MARK, u"later");
                 },
                 {"0 90 3C 64 k0", "480 00 k10 'second'", "480 00 k9 'third'", "600 00 k9 'later'",
                  "960 90 3C 00 k16"}},
        PassCase{"MediaCueAtOneTimeReplacesThePrevious",
                 [](EventBuilder& b, Song&) {
                   // b.wav replaces a.wav at 480, while c.wav at another time stays.
                   b.textMark(480, MEDIA_CUE, u"a.wav");
                   b.textMark(480, MEDIA_CUE, u"b.wav");
                   b.textMark(500, MEDIA_CUE, u"c.wav");
                 },
                 {"0 90 3C 64 k0", "480 00 k12 'b.wav'", "500 00 k12 'c.wav'", "960 90 3C 00 k16"}},
        PassCase{"FontChanges",
                 [](EventBuilder& b, Song&) {
                   // 1B replaces 1A before any text is seen. 1B at 200 and both changes at 300 go
                   // because 1B is already in force by then.
                   b.add(100, 0, FONT_CHANGE, u"1A");
                   b.add(100, 0, FONT_CHANGE, u"1B");  // supersedes 1A: no text between
                   b.textMark(100, TEXT_MARK, u"x");
                   b.add(200, 0, FONT_CHANGE, u"1B");  // already in force
                   b.add(300, 0, FONT_CHANGE, u"1C");
                   b.add(300, 0, FONT_CHANGE, u"1B");  // 1C superseded, and 1B is in force
                   b.textMark(400, TEXT_MARK, u"y");
                 },
                 {"0 90 3C 64 k0", "100 00 k18 '1B'", "100 00 k9 'x'", "400 00 k9 'y'", "960 90 3C 00 k16"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- expansion

class ExpansionTest : public ::testing::TestWithParam<PassCase> {};

// Only member 0 is marked as having notes, so member 1's expansion gets no bank LSB.
TEST_P(ExpansionTest, Expands) {
  Song song;
  EventBuilder b(song);
  song.members[0].hasNotes = 1;
  GetParam().build(b, song);
  expandBanksAndPrograms(song);
  EXPECT_THAT(describe(song), ElementsAreArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpansionTest,
    ::testing::Values(
        PassCase{"VariationThenTheSameAgain",
                 [](EventBuilder& b, Song&) {
                   // The first change expands fully and the second only adds its bank MSB.
                   // Thinning then drops everything at 480, since bank 3 and program 5 are already
                   // in effect.
                   b.add(0, programWithVariation(0, 5, 3));
                   b.add(480, programWithVariation(0, 5, 3));
                 },
                 {"0 B0 00 00 k15", "0 B0 20 00 k15", "0 C0 05 k15", "0 B0 00 03 k15", "0 C0 05 k15"}},
        PassCase{"VariationZero",
                 [](EventBuilder& b, Song&) { b.add(0, programWithVariation(0, 5, 0)); },
                 {"0 B0 00 00 k15", "0 B0 20 00 k15", "0 C0 05 k15"}},
        PassCase{"MemberWithoutNotesGetsNoBankLsb",
                 [](EventBuilder& b, Song&) { b.add(0, programWithVariation(1, 5, 3)); },
                 {"0 B1 00 00 k15", "0 C1 05 k15", "0 B1 00 03 k15", "0 C1 05 k15"}},
        PassCase{"OtherProgramSameVariation",
                 [](EventBuilder& b, Song&) {
                   // A new program expands fully. Thinning then drops the repeated bank LSB 0 at
                   // 480 but keeps bank MSB 0, because 3 was in effect.
                   b.add(0, programWithVariation(0, 5, 3));
                   b.add(480, programWithVariation(0, 6, 3));
                 },
                 {"0 B0 00 00 k15", "0 B0 20 00 k15", "0 C0 05 k15", "0 B0 00 03 k15", "0 C0 05 k15",
                  "480 B0 00 00 k15", "480 C0 06 k15", "480 B0 00 03 k15", "480 C0 06 k15"}},
        PassCase{"SameProgramOtherVariation",
                 [](EventBuilder& b, Song&) {
                   b.add(0, programWithVariation(0, 5, 3));
                   b.add(480, programWithVariation(0, 5, 8));
                 },
                 {"0 B0 00 00 k15", "0 B0 20 00 k15", "0 C0 05 k15", "0 B0 00 03 k15", "0 C0 05 k15",
                  "480 B0 00 00 k15", "480 C0 05 k15", "480 B0 00 08 k15", "480 C0 05 k15"}},
        PassCase{"BankSelectBetweenForcesFullExpansion",
                 [](EventBuilder& b, Song&) {
                   // The gradual bank select 7 makes the known MSB differ, which forces full
                   // expansion at 480. The pending select at 240 is itself dropped when bank MSB 0
                   // replaces it before any program change.
                   b.add(0, programWithVariation(0, 5, 3));
                   b.control(240, 0, 0, 7, X_CONTROL);
                   b.add(480, programWithVariation(0, 5, 3));
                 },
                 {"0 B0 00 00 k15", "0 B0 20 00 k15", "0 C0 05 k15", "0 B0 00 03 k15", "0 C0 05 k15",
                  "480 B0 00 00 k15", "480 C0 05 k15", "480 B0 00 03 k15", "480 C0 05 k15"}},
        PassCase{"PlainProgramChangesRepeatedAreThinned",
                 [](EventBuilder& b, Song&) {
                   // The repeated program 5 at 480 changes nothing and is dropped, while 6 is new
                   // and stays.
                   b.add(0, packMidi(0xC0, 5));
                   b.add(480, packMidi(0xC0, 5));
                   b.add(960, packMidi(0xC0, 6));
                 },
                 {"0 C0 05 k15", "960 C0 06 k15"}},
        PassCase{"ParameterMessages",
                 [](EventBuilder& b, Song&) {
                   // Each message carries the data-entry value in its top byte. At 0 it expands to
                   // 99 = 1, 98 = 8 and 6 = 0x40. At 480 all three repeat and go, and at 960 only
                   // the new value remains. At 1440 the new parameter 9 keeps its data entry even
                   // though 0x48 repeats.
                   b.control(0, 0, 0x62, 8)->midi |= 0x40u << 24;
                   b.control(480, 0, 0x62, 8)->midi |= 0x40u << 24;  // nothing new
                   b.control(960, 0, 0x62, 8)->midi |= 0x48u << 24;  // new value only
                   b.control(1440, 0, 0x62, 9)->midi |= 0x48u << 24;
                 },
                 {"0 B0 63 01 k15", "0 B0 62 08 k15", "0 B0 06 40 k15", "960 B0 06 48 k15", "1440 B0 62 09 k15",
                  "1440 B0 06 48 k15"}},
        PassCase{"RegisteredParameterSelectionsAreTheirOwnKind",
                 [](EventBuilder& b, Song&) {
                   // At 10 the repeated 101 is dropped while the changed 100 and its data entry
                   // stay. At 20 everything repeats and goes.
                   b.control(0, 0, 101, 0);
                   b.control(0, 0, 100, 0);
                   b.control(0, 0, 6, 24);
                   b.control(10, 0, 101, 0);
                   b.control(10, 0, 100, 1);
                   b.control(10, 0, 6, 24);
                   b.control(20, 0, 101, 0);
                   b.control(20, 0, 100, 1);
                   b.control(20, 0, 6, 24);
                 },
                 {"0 B0 65 00 k15", "0 B0 64 00 k15", "0 B0 06 18 k15", "10 B0 64 01 k15", "10 B0 06 18 k15"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- labels

TEST(DisplayTextMerge, LabelsAtOneTimeShareTheFirstEvent) {
  // Labels of one member, letter and time are joined on the first event as 'Y0Y'. The later event
  // keeps its message as a plain channel message without text, and another member, letter or time
  // stays apart.
  Song song;
  EventBuilder b(song);
  b.control(0, 0, 64, 0, LETTER_CONTROL, u"Y0");
  b.control(0, 0, 64, 127, LETTER_CONTROL, u"Y");
  b.control(0, 1, 64, 127, LETTER_CONTROL, u"Y");  // another member
  b.control(0, 0, 7, 100, LETTER_CONTROL, u"V100");  // another letter
  b.control(10, 0, 64, 0, LETTER_CONTROL, u"Y0");  // another time
  b.control(10, 0, 10, 0, LETTER_CONTROL, u"S-64");  // letters other than V, U, Y stay
  b.control(10, 0, 10, 10, LETTER_CONTROL, u"S-54");
  mergeDisplayTexts(song);
  EXPECT_THAT(describe(song), ElementsAreArray({"0 B0 40 00 k6 'Y0Y'", "0 B0 40 7F k15", "0 B1 40 7F k6 'Y'",
                                                "0 B0 07 64 k6 'V100'", "10 B0 40 00 k6 'Y0'", "10 B0 0A 00 k6 'S-64'",
                                                "10 B0 0A 0A k6 'S-54'"}));
}

}  // namespace
}  // namespace zelvo
