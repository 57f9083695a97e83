/*
 * Tests the Sequencer against a virtual clock with no timer or window. Player holds a Song, a
 * RecordingSink and a Sequencer bound to both. A test builds events with EventBuilder, calls
 * settle() so members and fingers with notes sound, then locate() and start(), and finally play().
 * play() calls tick() and adds PLAY_TIMER_PERIOD_MS to the sink's clock after each period. The
 * sink stamps every message it is sent with that clock and keeps the notices as text, so
 * expectations are compared as strings. Parameterised suites cover the chase and stop marks, and
 * the free functions (shuffle, finger switches, seek-bar position) are tested directly.
 */
#include "playback/sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/compile_fixture.h"
#include "support/event_builder.h"

namespace zelvo {
namespace {

using testing::EventBuilder;

// Decodes a packed short message: status in the low byte, first data byte in bits 8-15, second in
// bits 16-23. For example, 0x00643C90 becomes "90 3C 64".
std::string hex(uint32_t message) {
  char text[16];
  const uint8_t status = message & 0xFF;
  // Program change (Cn) and channel pressure (Dn) have one data byte, so only two bytes are
  // printed for them.
  if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0)
    std::snprintf(text, sizeof text, "%02X %02X", status, (message >> 8) & 0xFF);
  else
    std::snprintf(text, sizeof text, "%02X %02X %02X", status, (message >> 8) & 0xFF, (message >> 16) & 0xFF);
  return text;
}

// Writes down everything the sequencer sends and tells, with the virtual
// time in milliseconds: the periods run so far plus the pauses asked for.
class RecordingSink : public PlaybackSink {
 public:
  // Milliseconds: play() adds 4 per period and pause() adds what was asked for. Every line in sent
  // carries this value as its stamp.
  uint64_t clock = 0;
  std::vector<std::string> sent;  // "t=12 90 3C 64"
  std::vector<std::string> notices;
  std::vector<uint32_t> thumbs;
  // Starts as a non-null value that is not a real mark. An expectation of nullptr therefore passes
  // only after showStatusMark(nullptr) was actually called. It must not reach markText() before
  // showStatusMark has run.
  const SongEvent* shownMark = reinterpret_cast<const SongEvent*>(1);

  // Uses the same "t=<clock> " prefix as sendLong, which is what sentFrom() parses.
  void sendShort(uint32_t message) override { sent.push_back("t=" + std::to_string(clock) + " " + hex(message)); }
  // Writes each byte as " XX" after the stamp. A SysEx message therefore reads like the
  // GS_RESET_TEXT constant.
  void sendLong(uint32_t length, const uint8_t* bytes) override {
    std::string text = "t=" + std::to_string(clock);
    char b[4];
    for (uint32_t i = 0; i < length; ++i) {
      std::snprintf(b, sizeof b, " %02X", bytes[i]);
      text += b;
    }
    sent.push_back(text);
  }
  // Lets the pauses of a start show in the stamps. The GS reset's 32 ms pause is why StartAtZero
  // expects the clock at 32 before the first period.
  void pause(uint32_t ms) override { clock += ms; }
  // Records the note number (data1) with "on " or "off ". Muted or unsent notes can then be
  // checked separately from what was sent.
  void noteDisplay(const SongEvent* e, bool on) override {
    notices.push_back(std::string(on ? "on " : "off ") + std::to_string(e->data1()));
  }
  void postStatusMark(const SongEvent* mark) override { notices.push_back("mark " + markText(mark)); }
  void mediaCue(const char16_t* path) override { notices.push_back("media " + toUtf8(path)); }
  void followStop(const SongEvent* mark) override { notices.push_back("follow " + markText(mark)); }
  void thumbMoved(uint32_t position) override { thumbs.push_back(position); }
  void showStatusMark(const SongEvent* mark) override { shownMark = mark; }
  void setThumb(uint32_t position) override { thumbs.push_back(position); }

  // Returns "-" for a null mark or text. Otherwise it drops the first two char16_t units of the
  // text before converting, which is how u"halt" from textMark comes back as "halt".
  static std::string markText(const SongEvent* mark) {
    if (!mark || !mark->text) return "-";
    return toUtf8(std::u16string_view(mark->text).substr(2));
  }

  // Only what was sent at or after `from` ms, without the time.
  std::vector<std::string> sentFrom(uint64_t from) const {
    std::vector<std::string> out;
    for (const std::string& s : sent) {
      // stoull reads the digits after "t=" and stops at the space. For example, "t=32 C0 05" gives
      // 32 and keeps "C0 05".
      const uint64_t t = std::stoull(s.substr(2));
      if (t >= from) out.push_back(s.substr(s.find(' ') + 1));
    }
    return out;
  }
};

// Member order matters: song and sink are declared before sequencer and build, which take
// references to them during construction.
struct Player {
  Song song;
  RecordingSink sink;
  Sequencer sequencer{song, sink};
  EventBuilder build{song};

  // start() returns false and sends nothing unless the song is ready.
  Player() { song.songState = SONG_READY; }

  // Members and fingers with notes sound, as the timeline pass leaves them.
  void settle() {
    for (int m = 0; m < MEMBER_COUNT; ++m) {
      // Members and fingers without notes get -1 and those with notes get 1. A test that wants a
      // switched-off finger sets 0 afterwards.
      song.members[m].audible = song.members[m].hasNotes ? 1 : -1;
      for (int f = 0; f < FINGERS_PER_MEMBER; ++f) song.finger(m, f).audible = song.finger(m, f).hasNotes ? 1 : -1;
    }
  }

  // Runs periods on the virtual clock until the sequencer stops or `limit`
  // periods have run; the outcome of the last.
  TickOutcome play(int limit = 100000) {
    TickOutcome outcome = TickOutcome::PLAYING;
    // Stops at the first outcome other than PLAYING or after `limit` periods. Each period moves
    // the clock by 4 ms, so one song step lands 4 ms after the previous one.
    for (int i = 0; i < limit && outcome == TickOutcome::PLAYING; ++i) {
      outcome = sequencer.tick();
      sink.clock += PLAY_TIMER_PERIOD_MS;
    }
    // Still PLAYING when the limit ran out first, as with play(3) in MutedFinger.
    return outcome;
  }

  // What a start from `position` sends before the first period, after the
  // reset block.
  std::vector<std::string> chaseAt(uint32_t position) {
    // Locates before clearing, so that anything locate() might send is not counted in the chase.
    sequencer.locate(position);
    sink.sent.clear();
    // With skipSetup the reset block sends nothing (see ResetBlockCarriesTheSongsSetUp), so after
    // the clear only the chase remains in sent.
    song.skipSetup = 1;
    sequencer.start();
    return sink.sentFrom(0);
  }
};

// The GS reset exactly as RecordingSink::sendLong formats it.
const std::string GS_RESET_TEXT = "F0 41 10 42 12 40 00 7F 00 41 F7";

// Events at the start position are not chased: they go out in the first period, after the reset
// and its 32 ms pause.
TEST(Sequencer, StartAtZeroSendsTheResetBlockAndNoChase) {
  Player p;
  p.build.add(0, packMidi(0xC0, 5));
  p.build.control(0, 0, 7, 90);
  p.build.note(0, 0, 60, 0, 100);
  p.settle();
  p.sequencer.locate(0);
  ASSERT_TRUE(p.sequencer.start());
  // Only the GS reset, then a 32 ms pause before anything else.
  EXPECT_EQ(p.sink.sent, (std::vector<std::string>{"t=0 " + GS_RESET_TEXT}));
  EXPECT_EQ(p.sink.clock, 32u);
  p.play(1);
  EXPECT_EQ(p.sink.sentFrom(32), (std::vector<std::string>{"C0 05", "B0 07 5A", "90 3C 64"}));
}

// drumChannel 3 and zNotDrum produce part-mode switches, each followed by a program change to 0.
// The last three messages select the pitch-bend range RPN (101/100 = 0/0) and send 0x18 = 24 for
// bendRange24.
TEST(Sequencer, ResetBlockCarriesTheSongsSetUp) {
  Player p;
  p.build.note(3, 0, 60, 0, 10);
  p.settle();
  p.song.drumChannel = 3;
  p.song.zNotDrum = 1;
  p.song.zAssignMode = 2;
  p.song.effectSlots[0][EFFECT_SLOT_DATA] = 0x04;
  p.song.members[3].bendRange24 = 1;
  p.sequencer.sendSongReset();
  EXPECT_EQ(p.sink.sentFrom(0), (std::vector<std::string>{
                                    GS_RESET_TEXT,
                                    "F0 41 10 42 12 40 14 15 02 15 F7",  // channel 4 becomes a rhythm part
                                    "C3 00",
                                    "F0 41 10 42 12 40 10 15 00 1B F7",  // channel 10 a normal part
                                    "C9 00",
                                    "F0 41 10 42 12 40 10 14 02 1A F7",
                                    "F0 41 10 42 12 40 01 30 04 00 F7",
                                    "B3 65 00",
                                    "B3 64 00",
                                    "B3 06 18",
                                }));
  // *DATA"": nothing at all.
  Player quiet;
  // skipSetup stands for *DATA"", after which sendSongReset sends nothing, not even the GS reset.
  quiet.song.skipSetup = 1;
  quiet.sequencer.sendSongReset();
  EXPECT_TRUE(quiet.sink.sent.empty());
}

// One chase case: channel-0 messages placed at the given steps, and what a start from step 100
// must resend, in order.
struct ChaseCase {
  const char* name;
  std::vector<std::pair<uint32_t, uint32_t>> events;  // time, message on channel 0
  std::vector<std::string> resent;
};

class ChaseTest : public ::testing::TestWithParam<ChaseCase> {};

// The note from 0 to 200 gives member 0 notes, because the chase skips members without them (see
// ChaseSkipsMembers).
TEST_P(ChaseTest, ResendsWhatTheSongSetUpBeforeThePosition) {
  Player p;
  for (auto [time, message] : GetParam().events) p.build.add(time, message);
  p.build.note(0, 0, 60, 0, 200);
  p.settle();
  EXPECT_EQ(p.chaseAt(100), GetParam().resent);
}

// The expected orders show that each surviving value goes out in the order of its last occurrence.
// For example, pan at 11 is sent before volume's latest value at 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChaseTest,
    ::testing::Values(
        ChaseCase{"LaterProgramReplacesEarlier",
                  {{10, packMidi(0xC0, 5)}, {20, packMidi(0xC0, 7)}, {150, packMidi(0xC0, 9)}},
                  {"C0 07"}},
        // The earlier bank/program trio stays for what was played under it;
        // the new bank select follows it in song order.
        ChaseCase{"BankSelectAfterProgramKeepsTheEarlierTrio",
                  {{10, packMidi(0xB0, 0, 8)},
                   {11, packMidi(0xB0, 32, 1)},
                   {12, packMidi(0xC0, 5)},
                   {20, packMidi(0xB0, 0, 16)}},
                  {"B0 00 08", "B0 20 01", "C0 05", "B0 00 10"}},
        // The bank LSB set once stays in force through later bank MSB
        // changes: it is resent with the trio that still uses it.
        ChaseCase{"BankLsbOutlivesLaterBankSelects",
                  {{10, packMidi(0xB0, 0, 8)},
                   {11, packMidi(0xB0, 32, 1)},
                   {12, packMidi(0xC0, 5)},
                   {20, packMidi(0xB0, 0, 16)},
                   {21, packMidi(0xC0, 7)},
                   {30, packMidi(0xB0, 0, 24)}},
                  {"B0 20 01", "B0 00 10", "C0 07", "B0 00 18"}},
        ChaseCase{"PitchBendRangeResentEachTimeWithItsSelects",
                  {{10, packMidi(0xB0, 101, 0)},
                   {11, packMidi(0xB0, 100, 0)},
                   {12, packMidi(0xB0, 6, 12)},
                   {20, packMidi(0xB0, 101, 0)},
                   {21, packMidi(0xB0, 100, 0)},
                   {22, packMidi(0xB0, 6, 2)}},
                  {"B0 65 00", "B0 64 00", "B0 06 0C", "B0 65 00", "B0 64 00", "B0 06 02"}},
        ChaseCase{"GsPartParameterOnlyItsLatestValue",
                  {{10, packMidi(0xB0, 99, 1)},
                   {11, packMidi(0xB0, 98, 0x08)},
                   {12, packMidi(0xB0, 6, 70)},
                   {20, packMidi(0xB0, 99, 1)},
                   {21, packMidi(0xB0, 98, 0x08)},
                   {22, packMidi(0xB0, 6, 80)}},
                  {"B0 63 01", "B0 62 08", "B0 06 50"}},
        ChaseCase{"DrumParameterSlotPerNote",
                  {{10, packMidi(0xB0, 99, 24)},
                   {11, packMidi(0xB0, 98, 36)},
                   {12, packMidi(0xB0, 6, 70)},
                   {20, packMidi(0xB0, 98, 38)},
                   {21, packMidi(0xB0, 6, 60)},
                   {30, packMidi(0xB0, 98, 36)},
                   {31, packMidi(0xB0, 6, 50)}},
                  {"B0 63 18", "B0 62 26", "B0 06 3C", "B0 62 24", "B0 06 32"}},
        ChaseCase{"ControllersLatestEachAndModeMessagesExclusive",
                  {{10, packMidi(0xB0, 7, 100)},
                   {11, packMidi(0xB0, 10, 20)},
                   {12, packMidi(0xB0, 7, 90)},
                   {13, packMidi(0xB0, 126, 1)},
                   {14, packMidi(0xB0, 127, 0)},
                   {15, packMidi(0xB0, 123, 0)},
                   {16, packMidi(0xE0, 0, 0x50)},
                   {17, packMidi(0xD0, 30)},
                   {18, packMidi(0xE0, 0, 0x30)},
                   {19, packMidi(0xB0, 38, 5)}},
                  {"B0 0A 14", "B0 07 5A", "B0 7F 00", "D0 1E", "E0 00 30", "B0 26 05"}},
        ChaseCase{"NothingAtOrAfterThePosition", {{100, packMidi(0xC0, 5)}, {120, packMidi(0xB0, 7, 1)}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The program change on channel 1 is dropped because member B has no notes. Channel 0's program,
// data entry and the SysEx are resent.
TEST(Sequencer, ChaseSkipsMembersWithoutNotesAndPausesForTheSource) {
  Player p;
  p.build.add(10, packMidi(0xC1, 5));  // member B has no notes
  p.build.add(10, packMidi(0xC0, 5));
  p.build.control(11, 0, 6, 3);
  SongEvent* xg = p.build.add(12, 0, SYSEX_EVENT);
  // One char16_t per byte, the same bytes as XG_SYSTEM_ON. partnerNumber is set to their count, 9.
  const char16_t xgText[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7, 0};
  xg->text = p.song.songText(std::u16string_view(xgText, 9));
  xg->partnerNumber = 9;
  p.build.note(0, 0, 60, 0, 200);
  p.settle();
  EXPECT_EQ(p.chaseAt(100),
            (std::vector<std::string>{"C0 05", "B0 06 03", "F0 43 10 4C 00 00 7E 00 F7"}));
  // 1 ms after the program change and the data entry, 512 ms after XG on.
  EXPECT_EQ(p.sink.clock, 514u);
}

// Finger 1 is muted when its note starts. Switching it on during the note does not send that
// note's end either, so the source never gets an end without a start.
TEST(Sequencer, MutedFingerSendsNeitherStartNorEnd) {
  Player p;
  p.build.note(0, 0, 60, 0, 10);
  p.build.note(0, 1, 64, 0, 10);
  p.settle();
  p.song.finger(0, 1).audible = 0;
  p.sequencer.locate(0);
  p.sequencer.start();
  p.play(3);
  // play(3) stopped mid-note, so this switch happens while the note lasts.
  p.song.finger(0, 1).audible = 1;  // switched on while the note lasts
  p.play();
  // Only finger 0's note (0x3C) appears. Finger 1's note 64 (0x40) is in neither sent nor notices.
  EXPECT_EQ(p.sink.sentFrom(32), (std::vector<std::string>{"90 3C 64", "90 3C 00"}));
  EXPECT_EQ(p.sink.notices, (std::vector<std::string>{"on 60", "off 60"}));
}

// The 0x80 end is displayed ("off 60") but only the start is sent. At END nextEvent is null and
// the position equals songEnd.
TEST(Sequencer, NoteOffStatusIsShownButNeverSent) {
  Player p;
  auto [on, off] = p.build.note(0, 0, 60, 0, 10);
  off->midi = packMidi(0x80, 60, 0);
  p.settle();
  p.sequencer.locate(0);
  p.sequencer.start();
  EXPECT_EQ(p.play(), TickOutcome::END);
  EXPECT_EQ(p.sink.sentFrom(32), (std::vector<std::string>{"90 3C 64"}));
  EXPECT_EQ(p.sink.notices, (std::vector<std::string>{"on 60", "off 60"}));
  EXPECT_EQ(p.sequencer.nextEvent, nullptr);
  EXPECT_EQ(p.sequencer.playPosition, p.song.songEnd);
}

// One song step per period: the note ending at step 25 is sent at t = 25 × 4 = 100. skipSetup
// removes the reset pause, so the stamps start at 0.
TEST(Sequencer, EventsAreSentInTheirPeriod) {
  Player p;
  p.build.note(0, 0, 60, 0, 25);
  p.build.note(0, 0, 62, 25, 50);
  p.settle();
  p.song.skipSetup = 1;
  p.sequencer.locate(0);
  p.sequencer.start();
  p.play();
  EXPECT_EQ(p.sink.sent, (std::vector<std::string>{"t=0 90 3C 64", "t=100 90 3C 00", "t=100 90 3E 64",
                                                   "t=200 90 3E 00"}));
}

// Two marks at step 5 lead to one postStatusMark, for the later one ("two"). The media cue at step
// 8 is told in its own period.
TEST(Sequencer, MarksAndMediaCuesAreToldOncePerPeriod) {
  Player p;
  p.build.note(0, 0, 60, 0, 30);
  p.build.textMark(5, TEXT_MARK, u"one");
  p.build.textMark(5, SECTION_MARK, u"two");
  p.build.textMark(8, MEDIA_CUE, u"C:\\cue.wav");
  p.settle();
  p.sequencer.locate(0);
  p.sequencer.start();
  p.play();
  EXPECT_EQ(p.sink.notices,
            (std::vector<std::string>{"on 60", "mark two", "media C:\\cue.wav", "off 60"}));
}

// One stop-mark case: the repeat setting, where the mark sits, the expected outcome and where the
// position is left.
struct StopCase {
  const char* name;
  uint8_t repeatMode;
  bool quitAfterPlay;
  uint32_t stopTime;
  TickOutcome outcome;
  uint32_t position;  // where the period left the position
};

class StopMarkTest : public ::testing::TestWithParam<StopCase> {};

// After any of these outcomes the sequencer is no longer running, and a further tick() reports
// IDLE without doing anything.
TEST_P(StopMarkTest, StopMarkUnderEachMode) {
  const StopCase& c = GetParam();
  Player p;
  p.build.note(0, 0, 60, 0, 50);
  p.build.textMark(c.stopTime, STOP_MARK, u"halt");
  p.settle();
  p.sequencer.repeatMode = c.repeatMode;
  p.sequencer.quitAfterPlay = c.quitAfterPlay;
  p.sequencer.locate(0);
  p.sequencer.start();
  EXPECT_EQ(p.play(), c.outcome);
  EXPECT_EQ(p.sequencer.playPosition, c.position);
  EXPECT_FALSE(p.sequencer.running());
  EXPECT_EQ(p.sequencer.tick(), TickOutcome::IDLE);
}

// Under REPEAT_SONG a mark at 0 is passed and playback runs on to the end at 50. The album modes
// pass stop marks altogether, and quitAfterPlay passes them and ends with QUIT.
INSTANTIATE_TEST_SUITE_P(
    Modes, StopMarkTest,
    ::testing::Values(StopCase{"OffStopsThere", REPEAT_OFF, false, 20, TickOutcome::STOP_MARK, 20},
                      StopCase{"OffStopsAlsoAtZero", REPEAT_OFF, false, 0, TickOutcome::STOP_MARK, 0},
                      StopCase{"SongRepeatsThere", REPEAT_SONG, false, 20, TickOutcome::REPEAT, 20},
                      StopCase{"SongPassesAtZero", REPEAT_SONG, false, 0, TickOutcome::REPEAT, 50},
                      StopCase{"AlbumIgnoresIt", REPEAT_ALBUM_ORDER, false, 20, TickOutcome::REPEAT, 50},
                      StopCase{"ShuffleIgnoresIt", REPEAT_ALBUM_SHUFFLE, false, 20, TickOutcome::REPEAT, 50},
                      StopCase{"QuitAfterPlayPasses", REPEAT_OFF, true, 20, TickOutcome::QUIT, 50}),
    [](const auto& info) { return std::string(info.param.name); });

// The stop notice is told both as a status mark and to the score monitor ("follow"). A second
// start() plays on from after the mark to END instead of halting on it again.
TEST(Sequencer, StopMarkWithoutRepeatResumesAfterIt) {
  Player p;
  p.build.note(0, 0, 60, 0, 50);
  p.build.textMark(20, STOP_MARK, u"halt");
  p.settle();
  p.sequencer.locate(0);
  p.sequencer.start();
  ASSERT_EQ(p.play(), TickOutcome::STOP_MARK);
  EXPECT_EQ(p.sink.notices, (std::vector<std::string>{"on 60", "mark halt", "follow halt"}));
  ASSERT_TRUE(p.sequencer.start());
  EXPECT_EQ(p.play(), TickOutcome::END);
}

// Two stop marks, at 30 and 60, in a song of 100 steps. Each test step below checks where a REPEAT
// leaves the position and where rewindForRepeat() puts it.
TEST(Sequencer, SongRepeatLoopsBetweenStopMarks) {
  Player p;
  p.build.note(0, 0, 60, 0, 100);
  SongEvent* first = p.build.textMark(30, STOP_MARK, u"a");
  p.build.textMark(60, STOP_MARK, u"b");
  p.settle();
  p.sequencer.repeatMode = REPEAT_SONG;
  p.sequencer.locate(0);
  p.sequencer.start();
  // At the first mark: nothing before it, so from the beginning.
  ASSERT_EQ(p.play(), TickOutcome::REPEAT);
  EXPECT_EQ(p.sequencer.playPosition, 30u);
  p.sequencer.rewindForRepeat();
  EXPECT_EQ(p.sequencer.playPosition, 0u);
  // Passing it from the start... plays on to it again: the song loops 0..30.
  p.sequencer.start();
  ASSERT_EQ(p.play(), TickOutcome::REPEAT);
  EXPECT_EQ(p.sequencer.playPosition, 30u);
  // From past the first mark: the second loops back to the first.
  p.sequencer.locate(31);
  p.sequencer.start();
  ASSERT_EQ(p.play(), TickOutcome::REPEAT);
  EXPECT_EQ(p.sequencer.playPosition, 60u);
  p.sequencer.rewindForRepeat();
  EXPECT_EQ(p.sequencer.playPosition, 30u);
  // The restart point is the event after the first mark, so the repeat does not halt on the mark
  // at 30 again straight away.
  EXPECT_EQ(p.sequencer.nextEvent, first->next);
  // The end goes back to the last stop mark.
  p.sequencer.locate(61);
  p.sequencer.start();
  ASSERT_EQ(p.play(), TickOutcome::REPEAT);
  EXPECT_EQ(p.sequencer.playPosition, 100u);
  p.sequencer.rewindForRepeat();
  EXPECT_EQ(p.sequencer.playPosition, 60u);
}

TEST(Sequencer, SongRepeatWithoutMarksRestartsFromTheBeginning) {
  Player p;
  p.build.note(0, 0, 60, 0, 20);
  p.settle();
  p.sequencer.repeatMode = REPEAT_SONG;
  p.sequencer.locate(0);
  p.sequencer.start();
  ASSERT_EQ(p.play(), TickOutcome::REPEAT);
  p.sequencer.rewindForRepeat();
  EXPECT_EQ(p.sequencer.playPosition, 0u);
  // Without marks, rewindForRepeat() goes to step 0 and the head of the event list.
  EXPECT_EQ(p.sequencer.nextEvent, p.song.eventList);
}

// A start at END position rewinds to 0, so the note is played and displayed again.
TEST(Sequencer, StartAtTheEndRewinds) {
  Player p;
  p.build.note(0, 0, 60, 0, 20);
  p.settle();
  p.sequencer.locate(0);
  p.sequencer.start();
  ASSERT_EQ(p.play(), TickOutcome::END);
  p.sink.notices.clear();
  ASSERT_TRUE(p.sequencer.start());
  EXPECT_EQ(p.sequencer.playPosition, 0u);
  p.play();
  EXPECT_EQ(p.sink.notices, (std::vector<std::string>{"on 60", "off 60"}));
}

// A position past the end is clamped to songEnd (40): the thumb is told 40 and nextEvent is null.
// The program change at step 5 is still applied to member 0's current program.
TEST(Sequencer, LocatePastTheEndLeavesTheThumbAtTheEnd) {
  Player p;
  p.build.add(5, packMidi(0xC0, 9));
  p.build.note(0, 0, 60, 0, 40);
  p.settle();
  p.sequencer.locate(p.song.songEnd + 1);
  EXPECT_EQ(p.sequencer.nextEvent, nullptr);
  EXPECT_EQ(p.sequencer.playPosition, 40u);
  EXPECT_EQ(p.sink.thumbs.back(), 40u);
  EXPECT_EQ(p.song.members[0].currentProgram, 9);
}

// locate() reports the last mark before the position and the program state built up to it. At 12
// the program change at 15 is not reached, so initialProgram 1 applies. At 50 the bank comes from
// the bank select at 15 (B0 00 03).
TEST(Sequencer, LocateTellsTheLastMarkAndProgram) {
  Player p;
  p.build.note(0, 0, 60, 0, 100);
  p.build.textMark(10, TEXT_MARK, u"one");
  p.build.add(15, packMidi(0xB0, 0, 3));
  p.build.add(15, packMidi(0xC0, 7));
  p.build.textMark(20, SECTION_MARK, u"two");
  p.settle();
  p.song.members[0].initialProgram = 1;
  p.sequencer.locate(12);
  EXPECT_EQ(RecordingSink::markText(p.sink.shownMark), "one");
  EXPECT_EQ(p.song.members[0].currentProgram, 1);
  p.sequencer.locate(50);
  EXPECT_EQ(RecordingSink::markText(p.sink.shownMark), "two");
  EXPECT_EQ(p.song.members[0].currentProgram, 7);
  EXPECT_EQ(p.song.members[0].currentBank, 3);
  // No mark lies before step 5, so the status shows the song title.
  p.sequencer.locate(5);
  EXPECT_EQ(p.sink.shownMark, nullptr);  // the title
}

// Marks at 20 (section) and 50 (stop) in a song of 100 steps. amount 0 jumps over both kinds of
// mark, amount -1 over stop marks only.
TEST(Sequencer, MarkJumpsForwardAndBack) {
  Player p;
  p.build.note(0, 0, 60, 0, 100);
  p.build.textMark(20, SECTION_MARK, u"s");
  p.build.textMark(50, STOP_MARK, u"t");
  p.settle();
  p.sequencer.locate(0);
  p.sequencer.stepOrJump(1, 0);
  EXPECT_EQ(p.sequencer.playPosition, 20u);
  p.sequencer.stepOrJump(1, 0);
  EXPECT_EQ(p.sequencer.playPosition, 50u);
  p.sequencer.stepOrJump(1, 0);
  EXPECT_EQ(p.sequencer.playPosition, 100u);  // no more marks: past the end
  EXPECT_EQ(p.sequencer.nextEvent, nullptr);
  p.sequencer.stepOrJump(-1, 0);
  EXPECT_EQ(p.sequencer.playPosition, 50u);
  // The mark just jumped to is passed over going back.
  p.sequencer.stepOrJump(-1, 0);
  EXPECT_EQ(p.sequencer.playPosition, 20u);
  p.sequencer.stepOrJump(-1, 0);
  EXPECT_EQ(p.sequencer.playPosition, 0u);
  // Stop marks only.
  p.sequencer.stepOrJump(1, -1);
  EXPECT_EQ(p.sequencer.playPosition, 50u);
  EXPECT_EQ(RecordingSink::markText(p.sink.shownMark), "t");
}

// Track width 100 over 1000 steps gives 10 steps a pixel. So +8 pixels goes 500→580 and -1 goes
// 580→570. ±100 or 200 pixels are clamped to 0 and to 1000, with nextEvent null at the end.
TEST(Sequencer, PixelStepsFollowTheSeekBarScale) {
  Player p;
  p.build.note(0, 0, 60, 0, 1000);
  p.settle();
  p.sequencer.seekTrackWidth = 100;  // 10 steps a pixel
  p.sequencer.locate(500);
  p.sequencer.stepOrJump(1, 8);
  EXPECT_EQ(p.sequencer.playPosition, 580u);
  p.sequencer.stepOrJump(-1, 1);
  EXPECT_EQ(p.sequencer.playPosition, 570u);
  p.sequencer.stepOrJump(-1, 100);
  EXPECT_EQ(p.sequencer.playPosition, 0u);
  p.sequencer.stepOrJump(1, 200);
  EXPECT_EQ(p.sequencer.playPosition, 1000u);
  EXPECT_EQ(p.sequencer.nextEvent, nullptr);
}

// Both note starts are at step 10. Pointing nextEvent at the second event means one of them was
// played.
TEST(Sequencer, KeepingThePlaceSkipsWhatWasPlayedAtThePosition) {
  Player p;
  p.build.note(0, 0, 60, 10, 30);
  p.build.note(0, 1, 64, 10, 30);
  p.settle();
  p.sequencer.locate(10);
  // One of the two notes at 10 was played.
  p.sequencer.nextEvent = p.song.eventList->next;
  p.sequencer.rememberPlace();
  EXPECT_EQ(p.sequencer.skipAtPosition, 1);
  // -1 keeps step 10 and skips skipAtPosition (1) events there, which lands on the same event as
  // before the reload.
  p.sequencer.locate(-1);
  EXPECT_EQ(p.sequencer.playPosition, 10u);
  EXPECT_EQ(p.sequencer.nextEvent, p.song.eventList->next);
}

// A score compiled by CompileRun and run with bare ticks. The note-on and note-off notices are
// counted so that each of the score's three notes must start and end exactly once.
TEST(Sequencer, CompiledScorePlaysEveryNoteOnce) {
  testing::CompileRun run;
  ASSERT_EQ(run.compile("d4 r m2\n", true), 0);
  RecordingSink sink;
  Sequencer sequencer(run.song, sink);
  run.song.songState = SONG_READY;
  sequencer.locate(0);
  ASSERT_TRUE(sequencer.start());
  TickOutcome outcome = TickOutcome::PLAYING;
  while (outcome == TickOutcome::PLAYING) outcome = sequencer.tick();
  EXPECT_EQ(outcome, TickOutcome::END);
  int starts = 0, ends = 0;
  // rfind(…, 0) == 0 tests for the "on " prefix. Every other notice counts as an end.
  for (const std::string& s : sink.notices) (s.rfind("on ", 0) == 0 ? starts : ends)++;
  EXPECT_EQ(starts, 3);
  EXPECT_EQ(ends, 3);
}

// With no audition channel, only channel 2 (the only one with notes) gets the five mode and
// controller resets. With audition channel 9, that channel alone gets these five plus its own
// defaults.
TEST(Sequencer, SilenceResetsUsedChannelsOrTheAuditionChannel) {
  Player p;
  p.build.note(2, 0, 60, 0, 10);
  p.settle();
  p.sequencer.silenceChannels(-1);
  EXPECT_EQ(p.sink.sentFrom(0),
            (std::vector<std::string>{"B2 7C 00", "B2 7F 00", "B2 7B 00", "B2 78 00", "B2 79 00"}));
  p.sink.sent.clear();
  p.sequencer.silenceChannels(9);
  const std::vector<std::string> sent = p.sink.sentFrom(0);
  // Five resets, then 7 and 16 further messages, with a pitch-bend centre (E9 00 40) at index 5
  // and a program change to 0 at index 7.
  ASSERT_EQ(sent.size(), 5u + 7u + 16u);
  EXPECT_EQ(sent[0], "B9 7C 00");
  EXPECT_EQ(sent[5], "E9 00 40");
  EXPECT_EQ(sent[7], "C9 00");
  EXPECT_EQ(sent.back(), "B9 06 40");
}

TEST(Sequencer, ShuffleOverThreePlaysAllBeforeRepeatingNeverTheSameTwice) {
  // Every sequence of random numbers over two rounds.
  for (uint32_t seed = 0; seed < 81; ++seed) {
    std::vector<bool> played(3, false);
    int current = 0;
    std::vector<int> order{current};
    uint32_t r = seed;
    for (int i = 0; i < 4; ++i, r /= 3) {
      const int next = nextShuffled(played, current, r % 3);
      ASSERT_NE(next, current) << "seed " << seed;
      order.push_back(current = next);
    }
    // 0 1 2 form the first round; the wrap never repeats the last entry.
    std::vector<int> round(order.begin(), order.begin() + 3);
    std::sort(round.begin(), round.end());
    EXPECT_EQ(round, (std::vector<int>{0, 1, 2})) << "seed " << seed;
  }
  // With one entry the only pick is that entry itself, whatever the random number.
  std::vector<bool> one(1, false);
  EXPECT_EQ(nextShuffled(one, 0, 5), 0);
  EXPECT_EQ(nextInOrder(2, 3), 0);
  EXPECT_EQ(nextInOrder(0, 3), 1);
}

TEST(Sequencer, FingerSwitches) {
  Song song;
  // Member A (0) has notes on fingers 0 and 1, and member D (3) on finger 0. The switches never
  // touch a finger without notes.
  for (int f : {0, 1}) song.finger(0, f).hasNotes = 1, song.finger(0, f).audible = 1;
  song.finger(3, 0).hasNotes = 1, song.finger(3, 0).audible = 1;
  switchFingers(song, 0, 1, 1);
  EXPECT_EQ(song.finger(0, 1).audible, 0);
  switchFingers(song, 0, 1, 1);
  EXPECT_EQ(song.finger(0, 1).audible, 1);
  switchFingers(song, 3, 0, 0);  // only D1 on
  EXPECT_EQ(song.finger(0, 0).audible, 0);
  EXPECT_EQ(song.finger(0, 1).audible, 0);
  EXPECT_EQ(song.finger(3, 0).audible, 1);
  switchFingers(song, 0, 0, 2);  // A has one off: all on
  EXPECT_EQ(song.finger(0, 0).audible, 1);
  EXPECT_EQ(song.finger(0, 1).audible, 1);
  switchFingers(song, 0, 0, 2);  // all on: all off
  EXPECT_EQ(song.finger(0, 0).audible, 0);
  // 255 has bit 7 set, so it acts over every member: since some finger is off, all fingers with
  // notes are switched on.
  switchFingers(song, 0, 0, 255);  // any off anywhere: everything on
  EXPECT_EQ(song.finger(0, 0).audible, 1);
  EXPECT_EQ(song.finger(3, 0).audible, 1);
  EXPECT_EQ(song.finger(5, 0).audible, -1);  // no notes: untouched
  // Everything with notes is on now, so the same switch over every member turns it all off.
  switchFingers(song, 0, 0, -1);
  EXPECT_EQ(song.finger(3, 0).audible, 0);
}

// Measures of the default seek bar: 17-pixel arrow and thumb, and a 734-pixel track, with a song
// of 1000 steps.
TEST(Sequencer, PositionFromTheSeekBar) {
  SeekGeometry g;
  g.clientWidth = 785, g.arrowWidth = 17, g.thumbWidth = 17, g.trackWidth = 734;
  EXPECT_EQ(positionFromSeekX(780, g, 1000), -1);  // right of the track: keep
  EXPECT_EQ(positionFromSeekX(5, g, 1000), 0);
  // 367 is half of the 734-pixel track, so this x lands on 500 of 1000. x = 5, left of the track,
  // gives 0, and x = 768 goes past songEnd, to 1001.
  EXPECT_EQ(positionFromSeekX(17 + 8 - 2 + 367, g, 1000), 500);
  EXPECT_EQ(positionFromSeekX(768, g, 1000), 1001);  // clamped past the end
}

}  // namespace
}  // namespace zelvo
