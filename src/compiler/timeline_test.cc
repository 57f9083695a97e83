/*
 * Checks the passes of timeline.h on small hand-built songs, then finishTimeline as a whole. Each
 * test fills a fresh Song through EventBuilder, runs one pass or the whole chain, and compares the
 * event list as rendered by describe, partner links, or song fields. The parameterised suites pair
 * a case name with a builder lambda and the expected description, and PrintTo plus the name lambda
 * make gtest show that name. The random tests use a fixed linear congruential generator so that
 * any failure reproduces from its seed. The last test requires finishTimeline's joined walks to
 * give the same list as the passes called one by one in the driver's order.
 */
#include "compiler/timeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/capture_ui.h"
#include "support/event_builder.h"
#include "support/memory_platform.h"

namespace zelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::describe;
using testing::EventBuilder;

// ---------------------------------------------------------------- ties

struct TieCase {
  // name becomes the gtest instance name, build adds the events to an empty song, and expected is
  // describe's output after joinTies.
  const char* name;
  std::function<void(EventBuilder&)> build;
  std::vector<std::string> expected;
  // Index in the finished list of a note-on and of the note-off it should
  // partner with; -1 to skip.
  int noteOn = -1, noteOff = -1;
};
// Prints only the case name, so gtest does not dump the raw bytes of a struct that holds a
// std::function.
void PrintTo(const TieCase& c, std::ostream* os) { *os << c.name; }

class TieTest : public ::testing::TestWithParam<TieCase> {};

// Runs joinTies alone. After the description matches, the list is copied into a vector so that the
// two indexes can check that the note-on and note-off point at each other both ways; at() fails
// the test if an index lies past the list.
TEST_P(TieTest, Joins) {
  Song song;
  EventBuilder b(song);
  GetParam().build(b);
  joinTies(song);
  EXPECT_THAT(describe(song), ElementsAreArray(GetParam().expected));
  if (GetParam().noteOn >= 0) {
    // The indexes count the events left after joinTies, the same list the expected description
    // shows.
    std::vector<SongEvent*> events;
    for (SongEvent* e = song.eventList; e; e = e->next) events.push_back(e);
    SongEvent* on = events.at(GetParam().noteOn);
    SongEvent* off = events.at(GetParam().noteOff);
    EXPECT_EQ(on->partner, off);
    EXPECT_EQ(off->partner, on);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TieTest,
    ::testing::Values(
        // c4& c4: one note of 1920 ticks.
        TieCase{"TwoQuartersBecomeAHalf",
                [](EventBuilder& b) {
                  // The tied note-off at 960 and the note-on at 960 both go, so the note-on at 0
                  // partners with the note-off at 1920: indexes 0 and 1.
                  b.tiedNote(0, 0, 60, 0, 960);
                  b.note(0, 0, 60, 960, 1920);
                },
                {"0 90 3C 64 k0", "1920 90 3C 00 k16"}, 0, 1},
        // c4/& d4: the staccato note-off was moved back to its written end
        // by the tie; nothing joins it, so it stays a plain note-off there.
        TieCase{"StaccatoTieToOtherPitchKeepsFullLength",
                [](EventBuilder& b) {
                  // The tied note-off at 960 meets no note-on of key 60, so it stays as an
                  // ordinary note-off (k16, like the untied ones) and keeps its partner at index
                  // 0.
                  b.tiedNote(0, 0, 60, 0, 960);
                  b.note(0, 0, 62, 960, 1920);
                },
                {"0 90 3C 64 k0", "960 90 3C 00 k16", "960 90 3E 64 k0", "1920 90 3E 00 k16"}, 0, 1},
        TieCase{"ThreeTiedNotesBecomeOne",
                [](EventBuilder& b) {
                  // Ties chain: 0–480 joins 480–960, which joins 960–1200, leaving one note-on at
                  // 0 and one note-off at 1200.
                  b.tiedNote(0, 0, 60, 0, 480);
                  b.tiedNote(0, 0, 60, 480, 960);
                  b.note(0, 0, 60, 960, 1200);
                },
                {"0 90 3C 64 k0", "1200 90 3C 00 k16"}, 0, 1},
        TieCase{"RestBetweenBreaksTheTie",
                [](EventBuilder& b) {
                  // The next note of key 60 starts at 960, not at the tied end 480, so nothing
                  // joins and both notes stay whole.
                  b.tiedNote(0, 0, 60, 0, 480);
                  b.note(0, 0, 60, 960, 1200);
                },
                {"0 90 3C 64 k0", "480 90 3C 00 k16", "960 90 3C 64 k0", "1200 90 3C 00 k16"}, 0, 1},
        TieCase{"OtherFingerIsNotJoined",
                [](EventBuilder& b) {
                  // Same key and member, but finger 1 instead of finger 0, so the tie does not
                  // reach it.
                  b.tiedNote(0, 0, 60, 0, 480);
                  b.note(0, 1, 60, 480, 960);
                },
                {"0 90 3C 64 k0", "480 90 3C 00 k16", "480 90 3C 64 k0", "960 90 3C 00 k16"}, 0, 1},
        TieCase{"ChordTiesEachPitch",
                [](EventBuilder& b) {
                  // Each key joins separately. The note-offs at 960 follow the order in which the
                  // second notes were added (64, then 60), so the note-on of key 60 partners with
                  // index 3.
                  b.tiedNote(0, 0, 60, 0, 480);
                  b.tiedNote(0, 0, 64, 0, 480);
                  b.note(0, 0, 64, 480, 960);
                  b.note(0, 0, 60, 480, 960);
                },
                {"0 90 3C 64 k0", "0 90 40 64 k0", "960 90 40 00 k16", "960 90 3C 00 k16"}, 0, 3},
        TieCase{"SecondNoteWithDynamicsTextStaysAsMark",
                [](EventBuilder& b) {
                  // The second note-on carries text, so instead of dying it stays at 480 with
                  // message 0 and its text; an event is dead only when it has neither. The joined
                  // note-off therefore sits at index 2.
                  b.tiedNote(0, 0, 60, 0, 480);
                  auto second = b.note(0, 0, 60, 480, 960);
                  second.first->text = u"v120";
                },
                {"0 90 3C 64 k0", "480 00 k3 'v120'", "960 90 3C 00 k16"}, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- tempo

TEST(TempoPass, QuarterAtDefaultTempoIs120Steps) {
  // At the default tempo 125 a tick is 62.5 / (4 × 125) = 0.125 steps, so 960 ticks give 120 steps
  // and 1920 give 240.
  Song song;
  EventBuilder b(song);
  b.note(0, 0, 60, 0, 960);
  b.note(0, 0, 62, 960, 1920);
  convertTempo(song);
  EXPECT_THAT(describe(song), ElementsAre("0 90 3C 64 k0", "120 90 3C 00 k16", "120 90 3E 64 k0", "240 90 3E 00 k16"));
  EXPECT_EQ(song.songEnd, 240u);
  // The tick stays for the displays.
  EXPECT_EQ(song.eventTail->tick, 1920u);
}

TEST(TempoPass, ChangeMidSong) {
  // The tempo change sits between the two notes at tick 960, so the conversion applies the new
  // rate only to ticks after it.
  Song song;
  EventBuilder b(song);
  b.note(0, 0, 60, 0, 960);
  b.tempo(960, u"%250");
  b.note(0, 0, 62, 960, 1920);
  // At tempo 250 a tick is 62.5 / 1000 = 0.0625 steps.
  convertTempo(song);
  // 960 ticks at 125 are 120 steps; at 250 they are 60.
  EXPECT_EQ(song.songEnd, 180u);
  EXPECT_EQ(describe(song).back(), "180 90 3E 00 k16");
}

TEST(TempoPass, RampFallsLinearlyInStepsPerTick) {
  // The second command ramps over 3840 ticks from tempo 60 to tempo 120, starting at the same tick
  // 0 as the first command.
  Song song;
  EventBuilder b(song);
  b.tempo(0, u"%60");
  b.tempo(0, u"%120:1", 3840);
  std::vector<SongEvent*> marks;
  // Controllers serve as time markers; their converted times show the integral of the ramp.
  for (uint32_t tick : {960, 1440, 2880, 3840, 4800}) marks.push_back(b.control(tick, 0, 1, 0));
  convertTempo(song);
  // Rate falls linearly from 62.5/240 to 62.5/480 steps per tick over 3840
  // ticks: quarters of 234.375, 203.125, 171.875 and 140.625 steps, then
  // 125 steps a quarter at the new tempo.
  std::vector<uint32_t> times;
  for (SongEvent* e : marks) times.push_back(e->time);
  // Traced through exactSteps at 1440 ticks: 1440 × 62.5/240 = 375, minus (62.5/240 − 62.5/480)/2
  // × 1440²/3840 = 35.16, gives 339.84, rounded to 340. At 4800, past the ramp, 4800 × 62.5/480 +
  // 3840 × 0.0651 = 625 + 250 = 875.
  EXPECT_THAT(times, ElementsAre(234u, 340u, 609u, 750u, 875u));
  // The first command at the same time gave its text to the ramp.
  ASSERT_NE(song.eventList, nullptr);
  // Only one tempo event remains at time 0: the next event is already the first marker.
  EXPECT_EQ(describe(song.eventList), "0 00 k7 '%60%120:1'");
  EXPECT_EQ(song.eventList->next, marks[0]);
}

TEST(TempoPass, OnlyTheSecondOfTwoTempoCommandsAtOneTimeCounts) {
  // Unlike the ramp case, the first command's text is not kept. The note then lasts 960 × 0.0625 =
  // 60 steps at tempo 250, not the 250 steps tempo 60 would give.
  Song song;
  EventBuilder b(song);
  b.tempo(0, u"%60");
  b.tempo(0, u"%250");
  b.note(0, 0, 60, 0, 960);
  convertTempo(song);
  EXPECT_THAT(describe(song), ElementsAre("0 00 k7 '%250'", "0 90 3C 64 k0", "60 90 3C 00 k16"));
}

TEST(TempoPass, SongEndAfterLastEventIsConverted) {
  // songEnd is set in ticks beyond the last event (480 ticks) and still converts on its own: 3840
  // × 0.125 = 480 steps.
  Song song;
  EventBuilder b(song);
  b.note(0, 0, 60, 0, 480);
  song.songEnd = 3840;
  convertTempo(song);
  EXPECT_EQ(song.songEnd, 480u);
}

// message is the UTF-8 text of the one box a failing song must show.
struct LengthCase {
  const char* name;
  std::function<void(EventBuilder&, Song&)> build;
  const char* message;  // "" when the song passes
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class SongLengthTest : public ::testing::TestWithParam<LengthCase> {};

// Runs the whole finishTimeline so that the length checks after tempo conversion are reached. A
// passing song may show no box at all; a failing one shows exactly one box and is marked
// SONG_FAILED.
TEST_P(SongLengthTest, Checks) {
  testing::MemoryPlatform platform;
  testing::CaptureUi ui;
  Reporter reporter(platform, ui);
  reporter.batchMode = true;
  Song song;
  EventBuilder b(song);
  GetParam().build(b, song);
  const int result = finishTimeline(song, reporter);
  if (*GetParam().message == 0) {
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(ui.boxes.empty());
  } else {
    EXPECT_NE(result, 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(toUtf8(ui.boxes[0].text), GetParam().message);
    EXPECT_EQ(song.songState, SONG_FAILED);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SongLengthTest,
    ::testing::Values(
        LengthCase{"NoNotesPasses", [](EventBuilder& b, Song&) { b.control(0, 0, 7, 100); }, ""},
        LengthCase{"NotesAllAtZeroAreTooShort", [](EventBuilder& b, Song&) { b.note(0, 0, 60, 0, 0); },
                   "演奏時間が短すぎます\n( 4 ミリ秒 以下 )"},
        LengthCase{"OneTickRoundsToNothing", [](EventBuilder& b, Song&) { b.note(0, 0, 60, 0, 3); },
                   "演奏時間が短すぎます\n( 4 ミリ秒 以下 )"},
        LengthCase{"FourTicksAreAStep", [](EventBuilder& b, Song&) { b.note(0, 0, 60, 0, 4); }, ""},
        // 0x7FFFFFFD ticks at tempo 1 are about 3.36e10 steps: far beyond
        // what the song end can hold, and reported with the true length.
        LengthCase{"FarTooLong",
                   [](EventBuilder& b, Song&) {
                     b.tempo(0, u"%1");
                     b.note(0, 0, 60, 0, 0x7FFFFFFD);
                   },
                   "演奏時間が長すぎます\n(約1552日間の演奏)"},
        // At tempo 1 a tick is 15.625 steps: 137438954 ticks reach 0x7FFFFFFE.
        LengthCase{"JustTooLong",
                   [](EventBuilder& b, Song&) {
                     // 137438954 × 15.625 = 2147483656.25 steps, past 0x7FFFFFFE = 2147483646.
                     b.tempo(0, u"%1");
                     b.note(0, 0, 60, 0, 137438954);
                   },
                   "演奏時間が長すぎます\n(約96日間の演奏)"},
        LengthCase{"LongestThatFits",
                   [](EventBuilder& b, Song&) {
                     b.tempo(0, u"%1");
                     // 137438953 × 15.625 = 2147483640.6, rounded to 2147483641, which stays below
                     // 0x7FFFFFFE; one tick more fails, as the case above shows.
                     b.note(0, 0, 60, 0, 137438953);
                   },
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- text appends

struct AppendCase {
  // position and deleteCount travel in the edit event's finger and staffStep fields, as the test
  // stores them. Positive positions count from the start and delete after, negative ones count
  // from the end and delete before, and −1 means the end.
  const char* name;
  const char16_t* mark;  // none: no text mark before the append
  int position;
  int deleteCount;
  const char16_t* append;
  const char* expected;
};
void PrintTo(const AppendCase& c, std::ostream* os) { *os << c.name; }

class TextAppendTest : public ::testing::TestWithParam<AppendCase> {};

// The merged edit takes the kind of the mark before it (k10 for SECTION_MARK), or the text-mark
// kind k9 when there is no mark. Its finger and staffStep are reset, and its stored text starts
// with U+200B, which the compared description does not show.
TEST_P(TextAppendTest, Merges) {
  testing::MemoryPlatform platform;
  testing::CaptureUi ui;
  Reporter reporter(platform, ui);
  Song song;
  EventBuilder b(song);
  const AppendCase& c = GetParam();
  if (c.mark) b.textMark(0, SECTION_MARK, c.mark);
  SongEvent* edit = b.add(480, 0, TEXT_APPEND, c.append);
  // The cast through int8_t keeps a negative position recoverable from the unsigned finger field.
  edit->finger = static_cast<uint8_t>(static_cast<int8_t>(c.position));
  edit->staffStep = static_cast<int8_t>(c.deleteCount);
  ASSERT_EQ(mergeTextAppends(song, reporter), 0);
  EXPECT_EQ(describe(edit), std::string("480 00 k") + (c.mark ? "10" : "9") + " '" + c.expected + "'");
  EXPECT_EQ(edit->finger, NO_FINGER);
  EXPECT_EQ(edit->staffStep, 0);
  EXPECT_EQ(edit->text[0], u'\u200B');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextAppendTest,
    ::testing::Values(AppendCase{"AtEnd", u"abc", -1, 0, u"XY", "abcXY"},
                      AppendCase{"AtStart", u"abc", 0, 0, u"XY", "XYabc"},
                      AppendCase{"ReplaceFromStart", u"abcdef", 1, 2, u"X", "aXdef"},
                      AppendCase{"BeforeLast", u"abcdef", -2, 0, u"X", "abcdeXf"},
                      AppendCase{"DeleteBeforePositionFromEnd", u"abcdef", -2, 2, u"X", "abcXf"},
                      AppendCase{"PositionPastEnd", u"abc", 50, 3, u"X", "abcX"},
                      AppendCase{"DeleteMoreThanThereIs", u"abc", -1, 10, u"X", "X"},
                      AppendCase{"SurrogatePairIsOneCharacter", u"a\U0001F3B5b", 2, 0, u"X", "a\U0001F3B5Xb"},
                      AppendCase{"WithoutMarkStartsEmpty", nullptr, -1, 0, u"new", "new"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextAppend, LimitOf127) {
  testing::MemoryPlatform platform;
  testing::CaptureUi ui;
  Reporter reporter(platform, ui);
  reporter.batchMode = true;
  // 100 characters, so the mark length alone decides whether the limit of 127 is crossed.
  const std::u16string hundred(100, u'x');

  {
    // 27 + 100 fit exactly; a second append edits that result.
    Song song;
    EventBuilder b(song);
    b.textMark(0, TEXT_MARK, std::u16string(27, u'a'));
    // finger 0xFF is position −1: append at the end, giving exactly 127 characters.
    b.add(0, 0, TEXT_APPEND, hundred.c_str())->finger = 0xFF;
    // The second append edits the 127-character result of the first: position 0, deleting one
    // character. The full stored text, prefix included, is compared.
    SongEvent* second = b.add(0, 0, TEXT_APPEND, u"Z");
    second->finger = 0;
    second->staffStep = 1;
    ASSERT_EQ(mergeTextAppends(song, reporter), 0);
    EXPECT_EQ(std::u16string(second->text), u"\u200B Z" + std::u16string(26, u'a') + hundred);
    EXPECT_TRUE(ui.boxes.empty());
  }
  {
    Song song;
    EventBuilder b(song);
    b.textMark(0, TEXT_MARK, std::u16string(50, u'a'));
    // 50 + 100 = 150 characters, over 127. The report quotes the line from the event's line field
    // and shows the grown text.
    SongEvent* edit = b.add(0, 0, TEXT_APPEND, hundred.c_str());
    edit->finger = 0xFF;
    edit->line = 7;
    EXPECT_NE(mergeTextAppends(song, reporter), 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(toUtf8(ui.boxes[0].text), "追記後の文字数が上限を越えました ( 150 ＞127文字 )\n7行目 ⇒ " +
                                            std::string(50, 'a') + std::string(100, 'x'));
    EXPECT_EQ(song.songState, SONG_FAILED);
  }
}

// ---------------------------------------------------------------- finalisation

TEST(MemberFinalisation, AudibleStatesAndDrumSettings) {
  Song song;
  EventBuilder b(song);
  // Member 2 gets a note on finger 1 only, and member 4 a note on finger 0; member 5 gets no notes
  // at all.
  b.note(2, 1, 60, 0, 10);
  b.note(4, 0, 60, 0, 10);
  song.members[4].audible = 0;  // the user silenced it on an earlier load
  song.members[5].bendRange24 = 1;
  song.members[2].bendRange24 = 1;
  song.zNotDrum = 1;
  song.zAssignMode = 2;
  song.drumChannel = 6;
  song.drumAssignMode = 1;
  // Members and fingers with notes become audible (1), except where a 0 is already set; those
  // without notes get −1. bendRange24 and the drum settings are cleared only for members without
  // notes, here member 5, DRUM_CHANNEL_Z and member 6.
  finalizeMembers(song);
  EXPECT_EQ(song.members[2].audible, 1);
  EXPECT_EQ(song.members[4].audible, 0);
  EXPECT_EQ(song.members[5].audible, -1);
  EXPECT_EQ(song.finger(2, 1).audible, 1);
  EXPECT_EQ(song.finger(2, 0).audible, -1);
  EXPECT_EQ(song.members[2].bendRange24, 1);
  EXPECT_EQ(song.members[5].bendRange24, 0);
  EXPECT_EQ(song.zNotDrum, 0);
  EXPECT_EQ(song.zAssignMode, -1);
  EXPECT_EQ(song.drumChannel, -1);
  EXPECT_EQ(song.drumAssignMode, -1);
}

TEST(MemberFinalisation, DrumSettingsOfMembersWithNotesStay) {
  Song song;
  EventBuilder b(song);
  // Notes on DRUM_CHANNEL_Z and on member 6, the configured drum channel, keep all four drum
  // settings.
  b.note(DRUM_CHANNEL_Z, 0, 36, 0, 10);
  b.note(6, 0, 36, 0, 10);
  song.zNotDrum = 1;
  song.zAssignMode = 2;
  song.drumChannel = 6;
  song.drumAssignMode = 1;
  finalizeMembers(song);
  EXPECT_EQ(song.zNotDrum, 1);
  EXPECT_EQ(song.zAssignMode, 2);
  EXPECT_EQ(song.drumChannel, 6);
  EXPECT_EQ(song.drumAssignMode, 1);
}

// ---------------------------------------------------------------- ordering

TEST(Ordering, NoteOffsThenOthersThenNoteOnsAtOneTime) {
  Song song;
  EventBuilder b(song);
  // The notes of the first round end at 480, so their note-offs are already in the list at 480
  // before the later events are added.
  b.note(0, 0, 60, 0, 480);
  b.note(1, 0, 62, 0, 480);
  // Inserted in this order at 480: a note-on, a controller, the note-offs
  // (already there, earlier), then more.
  song.fingers[0].lastEvent = nullptr;
  b.note(0, 0, 64, 480, 960);
  b.control(480, 0, 7, 90);
  b.note(1, 0, 65, 480, 960);
  b.textMark(480, TEXT_MARK, u"t");
  // A NOTE_OFF kind with no partner still sorts with the note-offs, ahead of the controller and
  // the text added before it.
  b.add(480, packMidi(0x90, 67, 0), NOTE_OFF);  // a lone note-off after others
  orderEqualTimes(song);
  EXPECT_THAT(describe(song), ElementsAre("0 90 3C 64 k0", "0 91 3E 64 k0",                       //
                                          "480 90 3C 00 k16", "480 91 3E 00 k16", "480 90 43 00 k16",  //
                                          "480 B0 07 5A k15", "480 00 k9 't'",                         //
                                          "480 90 40 64 k0", "480 91 41 64 k0",                        //
                                          "960 90 40 00 k16", "960 91 41 00 k16"));
}

TEST(Ordering, ZeroLengthNoteKeepsItsNoteOffBehindItsNoteOn) {
  Song song;
  EventBuilder b(song);
  b.note(0, 0, 60, 0, 480);
  // A note of no length: its note-off's partner has the same time, so the note-off starts a new
  // group at 480.
  b.note(0, 1, 62, 480, 480);  // a note of no length
  b.control(480, 0, 7, 90);
  b.note(0, 2, 64, 0, 480);
  // Traced: the first group at 480 is [3C off, 3E on] and stays as it is. The second group [3E
  // off, controller, 40 off] puts both note-offs first, so the note-off of key 64 cannot move
  // ahead of the zero-length note-on.
  orderEqualTimes(song);
  // The group ends at the zero-length note-off: the controller and the
  // note-off after it stay behind it.
  EXPECT_THAT(describe(song), ElementsAre("0 90 3C 64 k0", "0 90 40 64 k0", "480 90 3C 00 k16", "480 90 3E 64 k0",
                                          "480 90 3E 00 k16", "480 90 40 00 k16", "480 B0 07 5A k15"));
}

// ---------------------------------------------------------------- whole run

// Random songs (fixed seed) through every pass: the finished list keeps the
// invariants the players and writers rely on.
// The order at equal times against a plain stable partition of each group
// into note-offs, others and note-ons, on random lists crowded at few times
// with notes of zero length, raw note-off messages and texts among them.
TEST(Ordering, EachGroupIsAStablePartition) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    uint32_t state = seed;
    auto next = [&state](uint32_t range) {
      // A plain linear congruential step; the shift drops the weakest low bits before taking the
      // range.
      state = state * 1103515245u + 12345u;
      return (state >> 8) % range;
    };
    Song song;
    EventBuilder b(song);
    const int count = 5 + static_cast<int>(next(60));
    for (int i = 0; i < count; ++i) {
      // Only four distinct times, so many events crowd each time.
      const uint32_t at = next(4) * 120;
      const int channel = static_cast<int>(next(2));
      switch (next(6)) {
        case 0:
        case 1: b.note(channel, static_cast<int>(next(2)), 60 + static_cast<int>(next(12)), at, at + next(3) * 120); break;
        // Raw note-off messages and raw note-ons of velocity 0 or 64, each added without a note
        // kind.
        case 2: b.add(at, packMidi(0x80 | channel, 60, 0)); break;
        case 3: b.add(at, packMidi(0x90 | channel, 62, next(2) * 64)); break;
        case 4: b.control(at, channel, 7, 100); break;
        default: b.textMark(at, TEXT_MARK, u"t"); break;
      }
    }
    std::vector<SongEvent*> before;
    for (SongEvent* e = song.eventList; e; e = e->next) before.push_back(e);
    auto classOf = [](const SongEvent* e) {
      // Classes match the order under test: 0 note-offs, 1 others, 2 note-ons. Raw messages are
      // classed by their bytes, so a raw 0x9n with velocity 64 counts among the others, because
      // only the kind makes a note-on.
      if (isNoteOnKind(e->kind)) return 2;
      if (e->kind == NOTE_OFF || e->kind == TIED_NOTE_OFF) return 0;
      const uint8_t type = e->status() & 0xF0;
      return type == 0x80 || (type == 0x90 && e->data2() == 0) ? 0 : 1;
    };
    std::vector<SongEvent*> expected;
    for (size_t i = 0; i < before.size();) {
      size_t j = i + 1;
      // The model group runs on while times are equal and stops before a NOTE_OFF whose partner
      // has the same time, as EqualTimeOrder::startsGroup does. Only events built by note() have
      // the NOTE_OFF kind and a partner here.
      while (j < before.size() && before[j]->time == before[i]->time &&
             !(before[j]->kind == NOTE_OFF && before[j]->partner->time == before[j]->time))
        ++j;
      std::vector<SongEvent*> group(before.begin() + i, before.begin() + j);
      // stable_sort keeps the list order within each class, which the pass must keep too.
      std::stable_sort(group.begin(), group.end(),
                       [&](const SongEvent* x, const SongEvent* y) { return classOf(x) < classOf(y); });
      expected.insert(expected.end(), group.begin(), group.end());
      i = j;
    }

    orderEqualTimes(song);

    std::vector<SongEvent*> after;
    const SongEvent* previous = nullptr;
    // Besides the order, the pass must leave the prev links and eventTail consistent with the
    // reordered next links.
    for (SongEvent* e = song.eventList; e; previous = e, e = e->next) {
      ASSERT_EQ(e->prev, previous) << "seed " << seed;
      after.push_back(e);
    }
    ASSERT_EQ(song.eventTail, previous) << "seed " << seed;
    ASSERT_EQ(after, expected) << "seed " << seed;
  }
}

TEST(FinishTimeline, FinishedListInvariants) {
  testing::MemoryPlatform platform;
  testing::CaptureUi ui;
  Reporter reporter(platform, ui);
  uint32_t seed = 12345;
  // Same generator as the other random tests, with one seed running through all 20 rounds.
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  for (int round = 0; round < 20; ++round) {
    Song song;
    // Even rounds take the notation passes as well.
    song.lilyPondConfigured = round % 2 == 0;
    EventBuilder b(song);
    for (int i = 0; i < 300; ++i) {
      const int channel = static_cast<int>(next(4));
      const int finger = static_cast<int>(next(2));
      const uint32_t at = next(40) * 120;
      switch (next(6)) {
        // Tied notes last one to three quarters of 120 ticks, so many meet other notes of the same
        // key.
        case 0: b.tiedNote(channel, finger, 60 + static_cast<int>(next(3)), at, at + 120 * (1 + next(3))); break;
        // Controllers 64 and 10 at value 0 or 127, sometimes of kind X_CONTROL instead of
        // CHANNEL_MESSAGE.
        case 1: b.control(at, channel, next(2) ? 64 : 10, next(2) * 127, next(3) ? CHANNEL_MESSAGE : X_CONTROL); break;
        // Program changes carry 0x0F in the top byte, the variation form that BankExpansion turns
        // into bank selections and plain program changes.
        case 2: b.add(at, packMidi(0xC0 | channel, next(4), next(3)) | 0x0Fu << 24); break;
        case 3: b.tempo(at, next(2) ? u"%100" : u"%150", next(2) * 480); break;
        default: b.note(channel, finger, 60 + static_cast<int>(next(3)), at, at + next(4) * 60); break;
      }
    }
    ASSERT_EQ(finishTimeline(song, reporter), 0) << (ui.boxes.empty() ? "" : toUtf8(ui.boxes[0].text));
    const SongEvent* previous = nullptr;
    for (const SongEvent* e = song.eventList; e; previous = e, e = e->next) {
      ASSERT_EQ(e->prev, previous);
      // No dead event may survive, even though several passes share one walk.
      EXPECT_TRUE(e->midi != 0 || e->text) << describe(e);
      EXPECT_NE(e->kind, TIED_NOTE_OFF);
      // Every top-byte tag, such as the 0x0F on variation programs, must be consumed by the end.
      EXPECT_EQ(e->midi >> 24, 0u) << describe(e);
      if (previous) {
        EXPECT_LE(previous->time, e->time);
      }
      EXPECT_LE(e->time, song.songEnd);
      // Note-on kinds with message 0 are marks kept for their text, as in the tie test, and have
      // no partner to check.
      if (isNoteOnKind(e->kind) && e->midi) {
        ASSERT_NE(e->partner, nullptr);
        EXPECT_EQ(e->partner->partner, e);
        EXPECT_GE(e->partner->time, e->time);
      }
    }
    EXPECT_EQ(previous, song.eventTail);
  }
}

// Between its two walks of the whole list the compile acts only on what is
// not a note of a finger with notes. Songs of notes with a little of
// everything else among them, each of which a step changes.
struct AmongNotesCase {
  const char* name;
  std::function<void(EventBuilder&, Song&)> build;
  std::vector<std::string> expected;
};
void PrintTo(const AmongNotesCase& c, std::ostream* os) { *os << c.name; }

class AmongNotesTest : public ::testing::TestWithParam<AmongNotesCase> {};

// Builds a song whose notes are mostly interleaved with other events, then checks the finished
// list exactly; the steps that skip plain notes must still act on the events between them.
TEST_P(AmongNotesTest, StepsActOnTheirEventsOnly) {
  testing::MemoryPlatform platform;
  testing::CaptureUi ui;
  Reporter reporter(platform, ui);
  Song song;
  EventBuilder b(song);
  GetParam().build(b, song);
  ASSERT_EQ(finishTimeline(song, reporter), 0);
  EXPECT_THAT(describe(song), ElementsAreArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    FinishTimeline, AmongNotesTest,
    ::testing::Values(
        AmongNotesCase{"NotesAlone",
                       [](EventBuilder& b, Song&) {
                         b.note(0, 0, 60, 0, 480);
                         b.note(0, 1, 64, 0, 240);
                       },
                       {"0 90 3C 64 k0", "0 90 40 64 k0", "30 90 40 00 k16", "60 90 3C 00 k16"}},
        AmongNotesCase{"NoteOfAFingerWithoutNotesDies",
                       [](EventBuilder& b, Song& song) {
                         b.note(0, 0, 60, 0, 480);
                         b.note(0, 1, 62, 0, 240);
                         // The finger's notes are removed along with its note-ons and note-offs,
                         // while finger 0 is untouched.
                         song.finger(0, 1).hasNotes = 0;
                       },
                       {"0 90 3C 64 k0", "60 90 3C 00 k16"}},
        AmongNotesCase{"ProgramSentAgainIsDropped",
                       [](EventBuilder& b, Song&) {
                         b.note(0, 0, 60, 0, 960);
                         b.add(240, packMidi(0xC0, 5));
                         b.note(0, 1, 62, 240, 480);
                         b.add(480, packMidi(0xC0, 5));
                       },
                       {"0 90 3C 64 k0", "30 C0 05 k15", "30 90 3E 64 k0", "60 90 3E 00 k16", "120 90 3C 00 k16"}},
        AmongNotesCase{"VariationProgramGetsItsBanksBesideNotes",
                       [](EventBuilder& b, Song&) {
                         b.note(1, 0, 60, 0, 480);
                         b.note(1, 1, 64, 240, 480);
                         b.add(240, packMidi(0xC1, 5, 3) | 0x0Fu << 24);
                       },
                       {"0 91 3C 64 k0", "30 B1 00 00 k15", "30 B1 20 00 k15", "30 C1 05 k15", "30 B1 00 03 k15",
                        "30 C1 05 k15", "30 91 40 64 k0", "60 91 3C 00 k16", "60 91 40 00 k16"}},
        AmongNotesCase{"LabelsOfOneTimeJoinAcrossANote",
                       [](EventBuilder& b, Song&) {
                         b.note(0, 0, 60, 0, 480);
                         b.control(240, 0, 7, 100, LETTER_CONTROL, u"V100");
                         b.note(0, 1, 64, 240, 480);
                         b.control(240, 0, 11, 90, LETTER_CONTROL, u"V90");
                       },
                       {"0 90 3C 64 k0", "30 B0 07 64 k6 'V100V90'", "30 B0 0B 5A k15", "30 90 40 64 k0",
                        "60 90 3C 00 k16", "60 90 40 00 k16"}},
        // The second label of channel A keeps neither message nor text, and
        // stays: nothing prunes after the labels are joined.
        AmongNotesCase{"JoinedDisplayLabelStaysEmpty",
                       [](EventBuilder& b, Song&) {
                         b.note(0, 0, 60, 0, 480);
                         b.add(240, 0, LETTER_CONTROL, u"V50");
                         b.add(240, 0, LETTER_CONTROL, u"V60");
                       },
                       {"0 90 3C 64 k0", "30 00 k6 'V50V60'", "30 00 k15", "60 90 3C 00 k16"}},
        AmongNotesCase{"TextEditBetweenNotes",
                       [](EventBuilder& b, Song&) {
                         b.textMark(0, TEXT_MARK, u"ab");
                         b.note(0, 0, 60, 0, 480);
                         SongEvent* edit = b.add(240, 0, TEXT_APPEND, u"c");
                         // Position −1: the edit appends to the mark 'ab' and takes its kind.
                         edit->finger = static_cast<uint8_t>(-1);
                       },
                       {"0 00 k9 'ab'", "0 90 3C 64 k0", "30 00 k9 'abc'", "60 90 3C 00 k16"}}));

// The compile runs several passes in one walk of the event list. Random
// songs crowded at few times, with every kind the passes treat (ties, tempo
// changes at one time, text edits, font changes, labels, selections,
// variation programs, parameter numbers, traffic of fingers without notes,
// events past the end, dead events), must come out of finishTimeline exactly
// as out of the passes run one after the other.
struct RandomSong {
  uint32_t seed;
  // Same linear congruential step as the other random tests, kept in the struct so that two songs
  // built from one seed match.
  uint32_t next(uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  }

  void build(Song& song) {
    EventBuilder b(song);
    // Controllers 0 and 32, 98 to 101 and 6 exercise bank and parameter selection; the rest are
    // plain traffic.
    static const int CONTROLLERS[] = {0, 32, 1, 6, 7, 10, 11, 64, 91, 93, 98, 99, 100, 101};
    static const char16_t* const LABELS[] = {u"V50", u"V50:1", u"U3", u"Y", u"M20", nullptr};
    static const char16_t* const WORDS[] = {u"a", u"bc", u"日本", u"\U0001D11E"};
    const int count = 20 + static_cast<int>(next(60));
    for (int i = 0; i < count; ++i) {
      const int channel = static_cast<int>(next(3));
      // Notes use finger % 2, so finger 2 only ever carries controllers.
      const uint8_t finger = static_cast<uint8_t>(next(3));  // finger 2 never has notes
      const uint32_t at = next(6) * 240;
      switch (next(15)) {
        case 0: b.tiedNote(channel, finger % 2, 60 + static_cast<int>(next(2)), at, at + 240 * next(3)); break;
        case 1:
        case 2: b.note(channel, finger % 2, 60 + static_cast<int>(next(2)), at, at + 120 * next(3)); break;
        case 3:
          // A tempo command without text, and ramps of 480 ticks on a third of the changes.
          b.tempo(at, next(4) ? (next(2) ? u"%100" : u"%150.5") : nullptr, next(3) ? 0 : 480);
          break;
        case 4: b.textMark(at, static_cast<int8_t>(TEXT_MARK + next(4)), WORDS[next(4)]); break;
        case 5: {
          SongEvent* edit = b.add(at, 0, TEXT_APPEND, next(3) ? WORDS[next(4)] : nullptr);
          // Positions −2 to 2 and delete counts 0 to 2, among texts that hold CJK and a surrogate
          // pair.
          edit->finger = static_cast<uint8_t>(static_cast<int8_t>(next(5)) - 2);
          edit->staffStep = static_cast<int8_t>(next(3));
          break;
        }
        case 6: b.add(at, 0, FONT_CHANGE, next(2) ? u"1A" : u"1B"); break;
        case 7:
        case 8: {
          static const int8_t KINDS[] = {CHANNEL_MESSAGE, CHANNEL_MESSAGE, LETTER_CONTROL, X_CONTROL};
          SongEvent* e = b.control(at, channel, CONTROLLERS[next(14)], static_cast<int>(next(3)) * 63,
                                   KINDS[next(4)], LABELS[next(6)]);
          if (next(4) == 0) e->finger = finger;
          break;
        }
        case 9:
          // Program changes, two thirds of them tagged as variation programs.
          b.add(at, packMidi(0xC0 | channel, next(3), next(3)) | (next(3) ? 0x0Fu << 24 : 0));
          break;
        // Parameter-number controllers with an arbitrary top byte between 0 and 99.
        case 10: b.add(at, packMidi(0xB0 | channel, 0x62, next(3)) | next(100) << 24); break;
        case 11: b.add(at, packMidi(0xE0 | channel, 0, 64 + next(2)), next(2) ? LETTER_CONTROL : CHANNEL_MESSAGE); break;
        case 12: b.add(at, 0, next(2) ? LETTER_CONTROL : CHANNEL_MESSAGE, LABELS[next(6)]); break;
        case 13: b.add(at, 0, CHANNEL_MESSAGE); break;  // dead from the start
        default: b.textMark(at, MEDIA_CUE, WORDS[next(2)]); break;
      }
    }
    // A note from 0 to 1200 ticks keeps every song long enough, so finishTimeline can fail only
    // through the text limit.
    b.note(0, 0, 72, 0, 1200);  // the song lasts
    // songEnd stays in ticks until conversion; events start up to 1200 ticks and notes run on up
    // to 480 ticks more.
    if (next(3) == 0) song.songEnd = 1200;  // later events fall past the end
    if (next(4) == 0) song.finger(2, 1).hasNotes = 0;  // notes the clean-up drops
  }
};

// The list with each event's partner as an index into it.
std::vector<std::string> describeWithPartners(const Song& song) {
  std::vector<const SongEvent*> order;
  for (const SongEvent* e = song.eventList; e; e = e->next) order.push_back(e);
  std::vector<std::string> out = describe(song);
  for (size_t i = 0; i < order.size() && i < out.size(); ++i) {
    // Partners of tempo changes and sysex events are left out of the comparison. A partner missing
    // from the list prints as 'gone' instead of an index, so it shows up as a difference.
    if (!order[i]->partner || order[i]->kind == TEMPO_CHANGE || order[i]->kind == SYSEX_EVENT) continue;
    auto at = std::find(order.begin(), order.end(), order[i]->partner);
    out[i] += " p" + (at == order.end() ? std::string("gone") : std::to_string(at - order.begin()));
  }
  return out;
}

// Both songs are built from one seed and must describe alike before anything runs.
TEST(FinishTimeline, OneWalkForSeveralPassesGivesWhatThePassesInTurnGive) {
  testing::MemoryPlatform platform;
  testing::CaptureUi ui;
  Reporter reporter(platform, ui);
  int checked = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    Song joined, inTurn;
    RandomSong{seed}.build(joined);
    RandomSong{seed}.build(inTurn);
    ASSERT_EQ(describe(joined), describe(inTurn));

    const int result = finishTimeline(joined, reporter);

    joinTies(inTurn);
    // The song end before capping must stay under MAX_SONG_END_STEPS, otherwise the length checks
    // would stop finishTimeline for a reason other than text edits.
    const int64_t endSteps = convertTempo(inTurn);
    ASSERT_GT(inTurn.songEnd, 0u);
    ASSERT_LT(endSteps, MAX_SONG_END_STEPS);
    // Both routes must stop at the same text edit; after an error the lists are not compared.
    ASSERT_EQ(mergeTextAppends(inTurn, reporter), result) << "seed " << seed;
    if (result != 0) continue;  // a text edit too long: both stop there
    finalizeMembers(inTurn);
    cleanUpControllers(inTurn);
    expandBanksAndPrograms(inTurn);
    mergeDisplayTexts(inTurn);
    orderEqualTimes(inTurn);

    // The lists must match event for event, partners included.
    ASSERT_EQ(describeWithPartners(joined), describeWithPartners(inTurn)) << "seed " << seed;
    EXPECT_EQ(joined.eventCount(), inTurn.eventCount()) << "seed " << seed;
    EXPECT_EQ(joined.songEnd, inTurn.songEnd);
    for (int n = 0; n < MEMBER_COUNT; ++n) EXPECT_EQ(joined.members[n].audible, inTurn.members[n].audible);
    ++checked;
  }
  // Out of 400 seeds, more than 300 must get through the text limit, so that the comparison covers
  // most of them.
  EXPECT_GT(checked, 300);  // the text limit stops only a few
}

}  // namespace
}  // namespace zelvo
