// Notes, rests, chords and tuplets as the song plays and prints them.
#include <gtest/gtest.h>

#include <numeric>

#include "compiler/interpreter.h"
#include "model/dump.h"
#include "support/compile_fixture.h"

namespace zelvo {
namespace {

using testing::CompileRun;

// Start and end of a sounding note, and its written start and end.
struct Span {
  // The first pair is when the note sounds and the second is where it stands in the written score;
  // gates and grooves move only the first pair, as the Gates and Grooves cases show.
  uint32_t start, end, tick, writtenEnd;
  bool operator==(const Span&) const = default;
};
// gtest uses this to print a Span when a comparison fails, so a mismatch reads as sounding
// start..end followed by written start..end in brackets.
std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << s.start << ".." << s.end << " (" << s.tick << ".." << s.writtenEnd << ")";
}

// One row of the timing table: the name becomes the gtest test name, and the spans are listed in
// the order that run.notes() returns the notes.
struct TimingCase {
  const char* name;
  const char* score;
  std::vector<Span> spans;
};
// Only the name is printed for a parameter, so failure output stays short even for long span
// lists.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class TimingTest : public ::testing::TestWithParam<TimingCase> {};

// Compiles the score and flattens every note that sounds into a Span so that the whole list can be
// compared in one assertion.
TEST_P(TimingTest, Spans) {
  const TimingCase& c = GetParam();
  CompileRun run;
  // Every score gets the same "x1 " prefix, so the table entries hold only the notes under test. A
  // nonzero return stops the case and prints the compiler's error text.
  ASSERT_EQ(run.compile(std::string("x1 ") + c.score), 0) << run.error();
  std::vector<Span> spans;
  for (const auto& n : run.notes()) spans.push_back({n.start, n.end, n.tick, n.writtenEnd});
  EXPECT_EQ(spans, c.spans);
}

// Lengths in ticks, with a quarter at 960. A dot adds half and a second dot adds a quarter more
// (960+480+240 = 1680). ^ adds a term (1920+480), ~ subtracts one (3840-960), and `3 multiplies
// (480*3). i takes raw ticks. A written length carries to the next note, and a rest advances time
// and passes its length on (1920..3840). A zero length produces no note and does not move time.
INSTANTIATE_TEST_SUITE_P(
    Lengths, TimingTest,
    ::testing::Values(TimingCase{"Dotted", "c4.", {{0, 1440, 0, 1440}}},
                      TimingCase{"DoubleDotted", "c4..", {{0, 1680, 0, 1680}}},
                      TimingCase{"TiedTerms", "c2^8", {{0, 2400, 0, 2400}}},
                      TimingCase{"SubtractedTerm", "c1~4", {{0, 2880, 0, 2880}}},
                      TimingCase{"Multiplied", "c8`3", {{0, 1440, 0, 1440}}},
                      TimingCase{"Raw", "ci7", {{0, 7, 0, 7}}},
                      TimingCase{"LengthCarriesOver", "c8 d", {{0, 480, 0, 480}, {480, 960, 480, 960}}},
                      TimingCase{"ZeroLengthCompilesNothing", "c0 d4", {{0, 960, 0, 960}}},
                      TimingCase{"RestAdvances", "_2 c", {{1920, 3840, 1920, 3840}}},
                      TimingCase{"Accidental", "c+8 d", {{0, 480, 0, 480}, {480, 960, 480, 960}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The gate shortens only the sounding end; the written span stays whole. / alone keeps 3/4 (960 to
// 720), // keeps half, /-10 and /+50 scale by percent (864, 1440), /^8 and /~8 add or remove 480
// ticks, and going below zero clamps to 0. /16 fixes the sound at 240. A gate carries to a note
// written without a length and is cleared by a note or chord that has one. Inside a tuplet the
// added 960 is halved like the tuplet (480+480).
INSTANTIATE_TEST_SUITE_P(
    Gates, TimingTest,
    ::testing::Values(
        TimingCase{"GateCarriesToNoteWithoutLength", "c4/ d", {{0, 720, 0, 960}, {960, 1680, 960, 1920}}},
        TimingCase{"WrittenLengthClearsGate", "c4/ d8", {{0, 720, 0, 960}, {960, 1440, 960, 1440}}},
        TimingCase{"HalfGate", "c//", {{0, 480, 0, 960}}}, TimingCase{"Percent", "c/-10", {{0, 864, 0, 960}}},
        TimingCase{"PercentLonger", "c/+50", {{0, 1440, 0, 960}}},
        TimingCase{"AddedTicks", "c/^8", {{0, 1440, 0, 960}}},
        TimingCase{"SubtractedTicks", "c/~8", {{0, 480, 0, 960}}},
        TimingCase{"SubtractedBelowZero", "c/~2", {{0, 0, 0, 960}}},
        TimingCase{"FixedSounding", "c2/16", {{0, 240, 0, 1920}}},
        TimingCase{"GateOnChord", "[c e]2/", {{0, 1440, 0, 1920}, {0, 1440, 0, 1920}}},
        TimingCase{"ChordLengthClearsGateForAfter",
                   "c/ [d]2 e",
                   {{0, 720, 0, 960}, {960, 2880, 960, 2880}, {2880, 4800, 2880, 4800}}},
        TimingCase{"GateInTupletIsScaled", "(c/^4 d)4", {{0, 960, 0, 480}, {480, 1440, 480, 960}}}),
    [](const auto& info) { return std::string(info.param.name); });

// p moves the start and q moves the end of the next notes. p+10 brings d in by 96 ticks (960 to
// 864) while its written start stays at 960. A start is clamped at 0, and p~8 delays c by 480
// after a 960 rest. q+50, q~8 and q8 give ends of 1440, 480 and a fixed 480. An explicit gate
// overrides q (720, not 1440), and q0 turns the groove off.
INSTANTIATE_TEST_SUITE_P(Grooves, TimingTest,
                         ::testing::Values(TimingCase{"StartEarlierByPercent",
                                                      "c p+10 d",
                                                      {{0, 960, 0, 960}, {864, 1920, 960, 1920}}},
                                           TimingCase{"StartNeverBeforeZero", "p^8 c", {{0, 960, 0, 960}}},
                                           TimingCase{
                                               "StartLaterByTicks", "_ p~8 c", {{1440, 1920, 960, 1920}}},
                                           TimingCase{"EndByPercent", "q+50 c", {{0, 1440, 0, 960}}},
                                           TimingCase{"EndByTicks", "q~8 c", {{0, 480, 0, 960}}},
                                           TimingCase{"EndFixedLength", "q8 c2", {{0, 480, 0, 1920}}},
                                           TimingCase{"GateWinsOverEndGroove", "q+50 c/", {{0, 720, 0, 960}}},
                                           TimingCase{"GrooveOff", "q8 q0 c", {{0, 960, 0, 960}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A chord advances by its own length, and a note written shorter inside it keeps its own end (e4
// ends at 960 in a half-note chord). A roll such as :8 starts each next note 480 later but ends
// them all at the chord's end. A step longer than the chord is capped, so e gets a zero-length
// span at 960. A bare : reuses the last step. Nested chords and tuplets share out the inner
// length, and a zero-length chord adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Chords, TimingTest,
    ::testing::Values(
        TimingCase{"Plain",
                   "[c e g]2 d",
                   {{0, 1920, 0, 1920}, {0, 1920, 0, 1920}, {0, 1920, 0, 1920}, {1920, 3840, 1920, 3840}}},
        TimingCase{
            "ShorterNotes", "[c2 e4]2 d", {{0, 1920, 0, 1920}, {0, 960, 0, 960}, {1920, 3840, 1920, 3840}}},
        TimingCase{
            "RolledUp", "[c e g]2:8", {{0, 1920, 0, 1920}, {480, 1920, 480, 1920}, {960, 1920, 960, 1920}}},
        TimingCase{"RolledDown",
                   "[c e g]2:8-",
                   {{0, 1920, 0, 1920}, {480, 1920, 480, 1920}, {960, 1920, 960, 1920}}},
        TimingCase{"RollCappedAtTheEnd", "[c e]4:2", {{0, 960, 0, 960}, {960, 960, 960, 960}}},
        TimingCase{
            "RollStepKept",
            "[c e]4:8 [c e]4:",
            {{0, 960, 0, 960}, {480, 960, 480, 960}, {960, 1920, 960, 1920}, {1440, 1920, 1440, 1920}}},
        TimingCase{"ChordInChord",
                   "[c [e g]4]2 a",
                   {{0, 1920, 0, 1920}, {0, 960, 0, 960}, {0, 960, 0, 960}, {1920, 3840, 1920, 3840}}},
        TimingCase{
            "TupletInChord", "[c (d e)4]2", {{0, 1920, 0, 1920}, {0, 480, 0, 480}, {480, 960, 480, 960}}},
        TimingCase{"ZeroLengthChord", "[c e]0 d4", {{0, 960, 0, 960}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A tuplet divides its length among its elements by their written lengths: 960/3 = 320, or 2:1:1
// gives 480/240/240. Uneven splits are rounded at each boundary (33, 67, 100), so the total stays
// exact. The tuplet's length carries to the next note. In a nested tuplet the inner group takes
// its share first (1920/3 = 640) and then splits it again (213, 427, 640). A rest keeps its slot
// without a note. A repeated group counts once per pass, so {c}3 d is four elements of 240 each.
INSTANTIATE_TEST_SUITE_P(
    Tuplets, TimingTest,
    ::testing::Values(
        TimingCase{"Triplet", "(c d e)4", {{0, 320, 0, 320}, {320, 640, 320, 640}, {640, 960, 640, 960}}},
        TimingCase{
            "FourInDottedHalf",
            "(c d e d)2.",
            {{0, 720, 0, 720}, {720, 1440, 720, 1440}, {1440, 2160, 1440, 2160}, {2160, 2880, 2160, 2880}}},
        TimingCase{
            "KeepsRatio", "(c8 d16 e16)4", {{0, 480, 0, 480}, {480, 720, 480, 720}, {720, 960, 720, 960}}},
        TimingCase{"UnevenAddsUp", "(c d e)i100", {{0, 33, 0, 33}, {33, 67, 33, 67}, {67, 100, 67, 100}}},
        TimingCase{
            "LengthCarriesAfter", "(c d)8 e", {{0, 240, 0, 240}, {240, 480, 240, 480}, {480, 960, 480, 960}}},
        TimingCase{"Nested",
                   "((c d e)4 f g)2",
                   {{0, 213, 0, 213},
                    {213, 427, 213, 427},
                    {427, 640, 427, 640},
                    {640, 1280, 640, 1280},
                    {1280, 1920, 1280, 1920}}},
        TimingCase{"ChordsInTuplet",
                   "([c e] ,)4",
                   {{0, 480, 0, 480}, {0, 480, 0, 480}, {480, 960, 480, 960}, {480, 960, 480, 960}}},
        TimingCase{"RestInTuplet", "(c _ e)4", {{0, 320, 0, 320}, {640, 960, 640, 960}}},
        TimingCase{"GroupInTuplet",
                   "({c}3 d)4",
                   {{0, 240, 0, 240}, {240, 480, 240, 480}, {480, 720, 480, 720}, {720, 960, 720, 960}}},
        // The replay takes e's length as its own: half of the tuplet each.
        TimingCase{"ReplayInTupletCounts",
                   "(c d)4 (e ())2",
                   {{0, 480, 0, 480},
                    {480, 960, 480, 960},
                    {960, 1920, 960, 1920},
                    {1920, 2400, 1920, 2400},
                    {2400, 2880, 2400, 2880}}},
        TimingCase{"ZeroLengthTupletSkipped", "(c d)0 e4", {{0, 960, 0, 960}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the count and the length, a tuplet's notes follow each other
// without gaps and end exactly at the tuplet's end.
TEST(Tuplet, NotesAddUpExactlyToItsLength) {
  // Sweeps element counts 1 to 13 across lengths that do not divide evenly (i100, i7, 8`3), where
  // rounding errors would show up as gaps or as a wrong end.
  for (int count = 1; count <= 13; ++count) {
    for (const char* length : {"4", "2.", "i100", "i7", "1^16", "8`3"}) {
      // The leading rest takes the default 960 ticks, so the tuplet starts at 960 and not at 0.
      std::string score = "x1 _ (";
      // Every third element, counting from the second, is d8. This makes the shares uneven, while
      // the other elements take whatever length is current.
      for (int i = 0; i < count; ++i) score += i % 3 == 1 ? "d8 " : "c ";
      // A quarter rest and then e follow the tuplet, so e must start at 960 + total + 960, which
      // checks that the tuplet advanced time by exactly its length.
      score += std::string(")") + length + " _4 e";
      CompileRun run;
      ASSERT_EQ(run.compile(score), 0) << score << run.error();
      const auto notes = run.notes();
      ASSERT_EQ(notes.size(), static_cast<size_t>(count + 1)) << score;
      // The expected total is parsed from the same length text with a default of 960, so the test
      // does not have to work out ticks by hand; for example "1^16" gives 3840+240 = 4080.
      const int32_t total = parseLength(run.song, run.reporter, 960, LENGTH_NOTE, fromUtf8(length));
      uint32_t at = 960;
      // Each note must start where the previous one ended; one rounding slip would break this
      // chain.
      for (int i = 0; i < count; ++i) {
        EXPECT_EQ(notes[i].start, at) << score << " note " << i;
        at = notes[i].end;
      }
      EXPECT_EQ(at, 960u + total) << score;
      EXPECT_EQ(notes.back().start, 960u + total + 960) << score;
    }
  }
}

// Each score holds an inner eighth-note triplet plus count more elements, alternating c and an
// inner (d e)16 pair. This checks that nested rounding still adds up to the outer length.
TEST(Tuplet, NestedNotesAddUpExactlyToTheOuterLength) {
  for (int count = 1; count <= 9; ++count) {
    for (const char* length : {"2", "2.", "i250", "1`3"}) {
      std::string score = "x1 _ ((c d e)8 ";
      for (int i = 0; i < count; ++i) score += i % 2 ? "(d e)16 " : "c ";
      score += std::string(")") + length + " _4 e";
      CompileRun run;
      ASSERT_EQ(run.compile(score), 0) << score << run.error();
      const auto notes = run.notes();
      const int32_t total = parseLength(run.song, run.reporter, 960, LENGTH_NOTE, fromUtf8(length));
      uint32_t at = 960;
      // The loop stops before the last note, which is the trailing e checked below.
      for (size_t i = 0; i + 1 < notes.size(); ++i) {
        EXPECT_EQ(notes[i].start, at) << score << " note " << i;
        at = notes[i].end;
      }
      EXPECT_EQ(at, 960u + total) << score;
      EXPECT_EQ(notes.back().start, 960u + total + 960) << score;
    }
  }
}

TEST(Tuplet, EmptyTupletIsAnError) {
  CompileRun run;
  EXPECT_NE(run.compile("x1 c\n(c0 d0)4"), 0);
  EXPECT_EQ(run.error(), "連符の中身がありません\n2行目 ⇒ )4");
}

// An error inside a tuplet quotes the faulty element "d3" on its own line, not the tuplet's
// closing.
TEST(Tuplet, ErrorInsideNamesTheElement) {
  CompileRun run;
  EXPECT_NE(run.compile("x1 (c\nd3 e)4"), 0);
  EXPECT_EQ(run.error(), "音長数値にミスがあります\n2行目 ⇒ d3");
}

// A bad length, roll or gate written after a closing bracket is reported with the closing bracket
// and its whole suffix as the quoted text.
TEST(Chord, ErrorsInTheClosingNameTheClosing) {
  for (auto [score, error] :
       {std::pair{"x1 [c\ne]3", "音長数値にミスがあります\n2行目 ⇒ ]3"},
        std::pair{"x1 [c e]4:8-4", "記述ミスがあります\n1行目 ⇒ ]4:8-4"},
        std::pair{"x1 (c e)4/+200", "スタッカート値の指定範囲は(-100～+100)です\n1行目 ⇒ )4/+200"}}) {
    CompileRun run;
    EXPECT_NE(run.compile(score), 0) << score;
    EXPECT_EQ(run.error(), error) << score;
  }
}

// A downward roll sounds the last written note first: g (67) at 0. {e}2 adds two e notes, so c
// (60) is the fourth note and starts after three steps of 480, at 1440.
TEST(Chord, DownwardRollStartsWithTheLastNote) {
  CompileRun run;
  ASSERT_EQ(run.compile("x1 [c {e}2 g]2:8-"), 0) << run.error();
  const auto notes = run.notes();
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].key, 67);
  EXPECT_EQ(notes[0].start, 0u);
  EXPECT_EQ(notes.back().key, 60);
  EXPECT_EQ(notes.back().start, 1440u);
}

// Expected velocities are listed in the order the notes are returned.
struct VelocityCase {
  const char* name;
  const char* score;
  std::vector<int> velocities;
};
void PrintTo(const VelocityCase& c, std::ostream* os) { *os << c.name; }

class VelocityTest : public ::testing::TestWithParam<VelocityCase> {};

TEST_P(VelocityTest, Velocities) {
  const VelocityCase& c = GetParam();
  CompileRun run;
  ASSERT_EQ(run.compile(std::string("x1 ") + c.score), 0) << run.error();
  std::vector<int> velocities;
  for (const auto& n : run.notes()) velocities.push_back(n.velocity);
  EXPECT_EQ(velocities, c.velocities);
}

// The default is 100. Relative changes clamp to 0..127. w adds 20 to the next note only, or w+5,
// w-10 or w0 adjust the amount, and the sum is capped at 127. One w covers a whole chord or
// tuplet, and a zero-length note still uses it up. v40:1 ramps from 100 to 40 across four quarters
// in steps of 15. Inside the half-note tuplet the ramp reaches 40 by the third note, and a new v
// value ends a ramp.
INSTANTIATE_TEST_SUITE_P(
    Cases, VelocityTest,
    ::testing::Values(VelocityCase{"Default", "c", {100}}, VelocityCase{"Absolute", "v40 c", {40}},
                      VelocityCase{"RelativeClamped", "v+50 c v-200 d", {127, 0}},
                      VelocityCase{"AccentNextNoteOnly", "w c d", {120, 100}},
                      VelocityCase{"AccentValue", "w+5 c w-10 d w0 e", {105, 90, 100}},
                      VelocityCase{"AccentWholeChord", "w [c e] d", {120, 120, 100}},
                      VelocityCase{"AccentWholeTuplet", "w (c d)4 e", {120, 120, 100}},
                      VelocityCase{"AccentCappedAt127", "v120 w c", {127}},
                      VelocityCase{"ZeroLengthUsesUpAccent", "w c0 d4 e", {100, 100}},
                      VelocityCase{"RampDown", "v40:1 c c c c c", {100, 85, 70, 55, 40}},
                      VelocityCase{"RampInTupletIsScaled", "(v40:1 c c c c)2 c", {100, 70, 40, 40, 40}},
                      VelocityCase{"RampEndedByNewValue", "v40:1 c v90 c", {100, 90}}),
    [](const auto& info) { return std::string(info.param.name); });

// CompileRun(true) also builds notation records, which lets the test check how the silent note
// prints.
TEST(Velocity, ZeroVelocityIsStoredForDisplayOnly) {
  CompileRun run(true);
  ASSERT_EQ(run.compile("x1 v0 c _ v100 d"), 0) << run.error();
  const auto ons = run.notes();
  ASSERT_EQ(ons.size(), 2u);
  const SongEvent* first = run.song.eventList;
  while (!isNoteOnKind(first->kind)) first = first->next;
  // A velocity-0 note is kept with status 0x80, the MIDI note-off status, as are its data2 of 1
  // and its partner event, so it makes no sound but stays in the song.
  EXPECT_EQ(first->status(), 0x80);
  EXPECT_EQ(first->data2(), 1);
  EXPECT_EQ(first->partner->status(), 0x80);
  // Silent note and silent rest print as one invisible rest before d.
  EXPECT_EQ(run.notationSummary(), (std::vector<std::string>{"1:1:1920", "2:37:960"}));
}

// An accent on c is followed at 960 by a dynamics mark with data2 90, the level set by v90. That
// third mark has no text.
TEST(Accent, LeavesAMarkBackToTheUnaccentedLevel) {
  CompileRun run;
  ASSERT_EQ(run.compile("x1 v90 w c d"), 0) << run.error();
  const auto marks = run.events(DYNAMICS_MARK);
  ASSERT_EQ(marks.size(), 3u);  // v90, w, and the return after c
  EXPECT_EQ(marks[2]->time, 960u);
  EXPECT_EQ(marks[2]->data2(), 90);
  EXPECT_EQ(marks[2]->text, nullptr);
}

// Once a note exists the song becomes SONG_READY. The song ends at 3840: a 1920 rest plus c, whose
// half-note length carried over from the rest. members[2] starts at 1920 with program 0, while
// members[0] keeps -1 and has no notes even though finger(0, 0) does.
TEST(Song, StateAndProgramStart) {
  CompileRun run;
  ASSERT_EQ(run.compile("x1 _ #C0 x1 _2 c"), 0) << run.error();
  EXPECT_EQ(run.song.songState, SONG_READY);
  EXPECT_EQ(run.song.songEnd, 3840u);
  EXPECT_EQ(run.song.members[2].initialProgram, 0);
  EXPECT_EQ(run.song.members[2].startTick, 1920u);
  EXPECT_EQ(run.song.members[0].initialProgram, -1);
  EXPECT_EQ(run.song.members[0].hasNotes, 0);
  EXPECT_EQ(run.song.finger(0, 0).hasNotes, 1);
}

// Without any note the state stays SONG_LOADING, even though the compile succeeds.
TEST(Song, NoNotesLeavesTheSongLoading) {
  CompileRun run;
  ASSERT_EQ(run.compile("x1 v80 o3"), 0) << run.error();
  EXPECT_EQ(run.song.songState, SONG_LOADING);
}

// Notation records, with a LilyPond program configured (every score flag set).
struct NotationCase {
  // The name is used as the gtest test name.
  const char* name;
  const char* score;
  // The expected records are formatted as strings, so one comparison covers order, kind, value and
  // length.
  std::vector<std::string> records;  // kind:value:length
};
void PrintTo(const NotationCase& c, std::ostream* os) { *os << c.name; }

class NotationTest : public ::testing::TestWithParam<NotationCase> {};

// Compares the whole record list, so an extra or missing record fails the case just as a wrong
// value does.
TEST_P(NotationTest, Records) {
  const NotationCase& c = GetParam();
  CompileRun run(true);
  ASSERT_EQ(run.compile(std::string("x1 ") + c.score), 0) << run.error();
  EXPECT_EQ(run.notationSummary(), c.records);
}

// A plain chord is bracketed by records of one kind with values 0 and 1. When a note in it is
// shorter the chord takes other kinds, and a nested chord closes with value 2. A tuplet's notes
// carry their written lengths (480 each in a quarter triplet). A rest inside a chord produces no
// record. A rolled chord closes with value 3, and a hairpin is recorded before c and again before
// d.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotationTest,
    ::testing::Values(
        NotationCase{"Notes", "c4 d8 _16", {"2:36:960", "2:37:480", "1:0:240"}},
        NotationCase{"TransposedWithFlag8", "y/+2 c", {"9:7:0", "2:37:960"}},
        NotationCase{"Chord", "[c e]4", {"5:0:960", "3:36:960", "3:38:960", "5:1:960"}},
        NotationCase{"ChordWithShorterNotes", "[c2 e4]2", {"6:0:1920", "4:36:1920", "4:38:960", "6:1:1920"}},
        NotationCase{"NestedShorterChord",
                     "[c2 [e4 g8]4]2",
                     {"6:0:1920", "4:36:1920", "6:0:960", "4:38:960", "4:40:480", "6:2:960", "6:1:1920"}},
        NotationCase{"Triplet", "(c d e)4", {"7:0:960", "2:36:480", "2:37:480", "2:38:480", "7:1:960"}},
        NotationCase{
            "UnequalTuplet", "(c8 d16 e16)4", {"7:0:960", "2:36:480", "2:37:240", "2:38:240", "7:1:960"}},
        NotationCase{"TupletInShorterChord",
                     "[c2 (d e)4]2",
                     {"6:0:1920", "4:36:1920", "7:0:960", "4:37:240", "4:38:240", "7:2:960", "6:1:1920"}},
        NotationCase{"Tie", "c & c", {"2:36:960", "14:0:0", "2:36:960"}},
        NotationCase{"RolledChordClosing", "[c e]4:8", {"5:0:960", "3:36:960", "3:38:960", "5:3:960"}},
        NotationCase{"RestsInChordAreNotPrinted", "[c _]4", {"5:0:960", "3:36:960", "5:1:960"}},
        NotationCase{"SilentRestInTupletStays", "v0 (_ _)4 v100 c", {"7:0:960", "1:1:240", "1:1:240", "7:1:960", "2:36:960"}},
        NotationCase{"KeyAndClef", "y+ ?3 c", {"9:8:0", "10:3:0", "2:30:960"}},
        NotationCase{"MemberKeyShown", "y/+1", {"9:7:0"}},
        NotationCase{"HairpinWithItsEnd", "v40:1 c1 d", {"12:1:0", "2:36:3840", "12:0:0", "2:37:3840"}},
        NotationCase{"NoHairpinInsideChord", "[v40:1 c]1", {"5:0:3840", "3:36:3840", "5:1:3840"}},
        NotationCase{"MacroCallsPrintWithFlag14", "$m{c}0 ${m} d", {"2:36:960", "2:37:960"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Notation, MacroCallsPrintNothingWithoutFlag14) {
  CompileRun run(true);
  // The hook runs before interpretation and clears only the macro flag on finger(0, 0), while
  // every other score flag stays set.
  run.beforeInterpret = [](Song& song) { song.finger(0, 0).scoreFlags[SCORE_FLAG_IN_MACROS] = 0; };
  ASSERT_EQ(run.compile("x1 $m{c}0 ${m} d $m2{e}"), 0) << run.error();
  // The ${m} call prints nothing; only d and the e of $m2 appear.
  EXPECT_EQ(run.notationSummary(), (std::vector<std::string>{"2:37:960", "2:38:960"}));
}

// For each tuplet the test checks bendMark on the opening record, param holding the sum of written
// lengths (3*480 = 1440, 480+240+240 = 960), and the length of the last note.
TEST(Notation, TupletDisplayIndexAndSums) {
  struct Case {
    const char* score;
    int8_t index;
    int32_t param;
    int32_t noteLength;
  };
  for (const Case& c :
       {Case{"(c d e)4", 9, 1440, 480}, Case{"(c d)4", 12, 480, 240}, Case{"(c d e d e)2", 9, 2400, 480},
        Case{"(c8 d16 e16)4", -1, 960, 240}, Case{"(c8 d8 e8)4", 9, 1440, 480}}) {
    CompileRun run(true);
    ASSERT_EQ(run.compile(std::string("x1 ") + c.score), 0) << run.error();
    const auto records = run.notation();
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0]->bendMark, c.index) << c.score;
    EXPECT_EQ(records[0]->param, c.param) << c.score;
    // The record at size()-2 is the last note, just before the tuplet's closing record.
    EXPECT_EQ(records[records.size() - 2]->length, c.noteLength) << c.score;
  }
}

TEST(Notation, StaccatoAndAccentMarks) {
  CompileRun run(true);
  // The score holds four gated notes, two accented notes, a gated chord and an accented chord,
  // which gives 14 records: eight from the notes and three (opening, two notes, closing) from each
  // chord.
  ASSERT_EQ(run.compile("x1 c/.. c/ c// c//// w c w+5 c [c e]/ w [c e]"), 0) << run.error();
  const auto r = run.notation();
  ASSERT_EQ(r.size(), 14u);
  EXPECT_EQ(r[0]->staccatoMark, 1);
  EXPECT_EQ(r[1]->staccatoMark, 2);
  EXPECT_EQ(r[2]->staccatoMark, 3);
  EXPECT_EQ(r[3]->staccatoMark, 4);
  // The accent mark is kept in the low four bits of marks; the pedal is kept in the high bits, as
  // the next test reads.
  EXPECT_EQ(r[4]->marks & 0x0F, 2);
  EXPECT_EQ(r[5]->marks & 0x0F, 1);
  // A chord carries its notes' marks on its closing record.
  EXPECT_EQ(r[7]->staccatoMark, 0);
  // r[6] opens the gated chord, r[7] and r[8] are its notes, and r[9] closes it carrying the /
  // mark.
  EXPECT_EQ(r[9]->kind, NOTATION_CHORD);
  EXPECT_EQ(r[9]->staccatoMark, 2);
  EXPECT_EQ(r[13]->marks & 0x0F, 1);
}

// A chord prints the pedal and dynamics that its notes took over from the
// finger on its closing record, like their staccato and accent marks.
TEST(Notation, ChordCarriesPedalAndDynamics) {
  struct Case {
    const char* score;
    uint8_t pedal, dynamics;
  };
  // Quoted chord names such as 'C' or 'Am/G' also end in a NOTATION_CHORD record, so they get the
  // same pedal and dynamics check as bracketed chords.
  for (const Case& c : {Case{"Y1 [c e g]", 2, 0}, Case{"Y1 c Y0 [c e g]", 1, 0}, Case{"v10 [c e g]", 0, 1},
                        Case{"Y1 v120 [c e g]", 2, 6}, Case{"[c e g]", 0, 0}, Case{"Y1 'C'", 2, 0},
                        Case{"Y1 'G7(9)'", 2, 0}, Case{"v30 Y1 'Am/G'", 2, 2}}) {
    CompileRun run(true);
    ASSERT_EQ(run.compile(std::string("x1 ") + c.score), 0) << run.error();
    const auto r = run.notation();
    ASSERT_FALSE(r.empty());
    const NotationEvent* closing = r.back();
    ASSERT_EQ(closing->kind, NOTATION_CHORD) << c.score;
    // The pedal state sits in the high four bits of marks; Y0 before the chord changes it from 2
    // to 1.
    EXPECT_EQ(closing->marks >> 4, c.pedal) << c.score;
    EXPECT_EQ(closing->dynamicsMark, c.dynamics) << c.score;
  }
}

TEST(Notation, ShortNotesAndAccidentals) {
  CompileRun run(true);
  // The nine records are: c16, c32, c+, b-, and the eighth triplet as opening, three notes and
  // closing.
  ASSERT_EQ(run.compile("x1 c16 c32 c+ b- (c d e)8"), 0) << run.error();
  const auto r = run.notation();
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[0]->shortNote, 0);
  EXPECT_EQ(r[1]->shortNote, 1);
  EXPECT_EQ(r[2]->accidental, 1);
  EXPECT_EQ(r[3]->accidental, -1);
  // b- is recorded with value 42 and accidental -1. It is also the highest key, 70, while c at 60
  // is the lowest.
  EXPECT_EQ(r[3]->value, 42);
  // Eighth-note triplet: sixteenths on paper, short.
  EXPECT_EQ(r[5]->shortNote, 1);
  EXPECT_EQ(run.song.finger(0, 0).highestNote, 70);
  EXPECT_EQ(run.song.finger(0, 0).lowestNote, 60);
}

TEST(Notation, DynamicsMarksOnTheNextNote) {
  struct Case {
    const char* score;
    uint8_t mark;
  };
  // Each v value or ramp leaves its mark on the following note. Some levels give mark 0, such as
  // v95 and v70 without a ramp.
  for (const Case& c :
       {Case{"v10 c", 1}, Case{"v30 c", 2}, Case{"v120 c", 6}, Case{"v90 c", 9}, Case{"v95 c", 0},
        Case{"v70 c", 0}, Case{"v70:2 c", 5}, Case{"v20:4 c", 5}, Case{"v127:4 c", 10}}) {
    CompileRun run(true);
    ASSERT_EQ(run.compile(std::string("x1 ") + c.score), 0) << run.error();
    const auto r = run.notation();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back()->dynamicsMark, c.mark) << c.score;
  }
}

TEST(Notation, WithoutScoreFlagTheCountersAdvance) {
  // With CompileRun(false) no notation records are built, but the unwritten-time counters still
  // add up every length: c8 480, chord 960, tuplet 1920, and the rest, which carries the half
  // length, 1920.
  CompileRun run(false);
  ASSERT_EQ(run.compile("x1 c8 [c e]4 (c d e)2 _"), 0) << run.error();
  EXPECT_TRUE(run.notation().empty());
  EXPECT_EQ(run.song.finger(0, 0).unwrittenTime, 480 + 960 + 1920 + 1920);
  EXPECT_EQ(run.song.finger(0, 0).unwrittenTime2, 480 + 960 + 1920 + 1920);
}

// A repeat meets the same note texts again under whatever the passes before
// it changed; each pass must sound and stand on the staff as if written out.
// The written-out score meets the same texts too, so the notes are also
// checked against their known keys (in time order; times in steps).
struct RepeatStateCase {
  // The name is used as the gtest test name.
  const char* name;
  const char* repeated;
  const char* writtenOut;
  std::vector<int> keys;
  // Starts are only compared when the case is sensitive to timing, such as default lengths and
  // tuplets.
  std::vector<uint32_t> starts;  // empty: not checked
};
void PrintTo(const RepeatStateCase& c, std::ostream* os) { *os << c.name; }

class RepeatStateTest : public ::testing::TestWithParam<RepeatStateCase> {};

TEST_P(RepeatStateTest, SameEventsAsWrittenOut) {
  const RepeatStateCase& c = GetParam();
  CompileRun repeated, writtenOut;
  // Both scores are compiled with the same second argument, so their dumps can be compared as they
  // are.
  ASSERT_EQ(repeated.compile(c.repeated, true), 0) << repeated.error();
  ASSERT_EQ(writtenOut.compile(c.writtenOut, true), 0) << writtenOut.error();
  // The full event and notation dumps must be identical, so any state left over from an earlier
  // pass shows up as a difference.
  EXPECT_EQ(dumpEvents(repeated.song), dumpEvents(writtenOut.song));
  EXPECT_EQ(dumpNotation(repeated.song), dumpNotation(writtenOut.song));
  EXPECT_EQ(repeated.keys(), c.keys);
  if (!c.starts.empty()) {
    EXPECT_EQ(repeated.starts(), c.starts);
  }
}

// Each pass must begin from the state the previous pass left. > lowers each pass by 12 (60, 48,
// 36); y+ raises f to 66 until y- or y restores it; y/ transposition accumulates (+2 then -3).
// Written accidentals follow the key again on each pass. The default length carries between
// passes, so the second c is an eighth at 240. Members written one after another each give their
// own keys for the same {c d} text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatStateTest,
    ::testing::Values(
        RepeatStateCase{"OctaveStep", "x1 { c d > }3", "x1 c d > c d > c d >", {60, 62, 48, 50, 36, 38}, {}},
        RepeatStateCase{"OctaveSet", "x1 { c o5 c o4 }2", "x1 c o5 c o4 c o5 c o4", {60, 72, 60, 72}, {}},
        RepeatStateCase{"KeyChange", "x1 { f b y+ f b y- }2", "x1 f b y+ f b y- f b y+ f b y-",
                        {65, 71, 66, 71, 65, 70, 66, 71}, {}},
        RepeatStateCase{"KeyBackToMember", "x1 { f y+ f y }2", "x1 f y+ f y f y+ f y", {65, 66, 65, 66}, {}},
        RepeatStateCase{"Transposition", "x1 { c y/+2 c y/-3 }2", "x1 c y/+2 c y/-3 c y/+2 c y/-3",
                        {60, 62, 57, 62}, {}},
        RepeatStateCase{"WrittenAccidentals", "x1 y+ { f f= f+ f- f++ }2", "x1 y+ f f= f+ f- f++ f f= f+ f- f++",
                        {66, 65, 66, 64, 67, 66, 65, 66, 64, 67}, {}},
        RepeatStateCase{"Clef", "x1 { c ?1 c ?0 }2", "x1 c ?1 c ?0 c ?1 c ?0", {60, 57, 60, 57}, {}},
        RepeatStateCase{"NoteNames", "{ d x1 d x0 }2", "d x1 d x0 d x1 d x0", {60, 62, 60, 62}, {}},
        RepeatStateCase{"GermanLetters", "x2 { b h y+++++++ b h y= }2", "x2 b h y+++++++ b h y= b h y+++++++ b h y=",
                        {70, 71, 70, 72, 70, 71, 70, 72}, {}},
        RepeatStateCase{"DefaultLength", "x1 { c d8 e }2", "x1 c d8 e c d8 e", {60, 62, 64, 60, 62, 64},
                        {0, 120, 180, 240, 300, 360}},
        RepeatStateCase{"Tuplet", "x1 { (c d e)4 c }2", "x1 (c d e)4 c (c d e)4 c", {60, 62, 64, 60, 60, 62, 64, 60},
                        {0, 40, 80, 120, 240, 280, 320, 360}},
        RepeatStateCase{"Chord", "x1 { [c e g]4 c o5 }2", "x1 [c e g]4 c o5 [c e g]4 c o5",
                        {60, 64, 67, 60, 72, 76, 79, 72}, {}},
        RepeatStateCase{"Nested", "x1 { { c > }2 o3 }2", "x1 c > c > o3 c > c > o3", {60, 48, 48, 36}, {}},
        RepeatStateCase{"MembersShareTexts", "#A0 x1 o3 { c d }2 #B0 x1 o5 y+ { c f }2",
                        "#A0 x1 o3 c d c d #B0 x1 o5 y+ c f c f", {48, 72, 50, 78, 48, 72, 50, 78}, {}},
        RepeatStateCase{"DrumMember", "#A0 x1 y+ { f }2 #Z0 x1 y+ { f }2", "#A0 x1 y+ f f #Z0 x1 y+ f f",
                        {66, 65, 66, 65}, {}},
        RepeatStateCase{"LongTexts", "x1 { c+4./^16. c++4./~16. d c16./^32. }2",
                        "x1 c+4./^16. c++4./~16. d c16./^32. c+4./^16. c++4./~16. d c16./^32.",
                        {61, 62, 62, 60, 61, 62, 62, 60}, {0, 180, 360, 540, 585, 765, 945, 1125}}));

// A note met again sets its gate again, or keeps the one before it when
// nothing follows its length; the times are those of the notes decoded anew
// each time (steps, start and end of each note).
struct RepeatGateCase {
  // The name is used as the gtest test name.
  const char* name;
  const char* score;
  // Each pair is a note's sounding start and end in steps, with an eighth at 60.
  std::vector<std::pair<uint32_t, uint32_t>> times;
};
void PrintTo(const RepeatGateCase& c, std::ostream* os) { *os << c.name; }

class RepeatGateTest : public ::testing::TestWithParam<RepeatGateCase> {};

// Every note that sounds is compared, so a gate kept from the previous pass would change an end.
TEST_P(RepeatGateTest, SoundsAsDecodedAnew) {
  const RepeatGateCase& c = GetParam();
  CompileRun run;
  ASSERT_EQ(run.compile(c.score, true), 0) << run.error();
  std::vector<std::pair<uint32_t, uint32_t>> times;
  for (const testing::Note& n : run.notes()) times.emplace_back(n.start, n.end);
  EXPECT_EQ(times, c.times);
}

// / keeps 45 of 60 and carries to the following c; c8 clears it. /+20 gives 72 and carries. In the
// second case /^16 gives 120+30 = 150 and /~16 gives 90. c4/8 fixes 60 and carries that to the
// plain c. /0 and /= give the whole 120. The second pass repeats the same pattern from 420 and
// from 900.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatGateTest,
    ::testing::Values(
        RepeatGateCase{"Staccatos",
                       "x1 { c8/ c c8 c c8/. c8/+20 c }2",
                       {{0, 45}, {60, 105}, {120, 180}, {180, 240}, {240, 293}, {300, 372}, {360, 432},
                        {420, 465}, {480, 525}, {540, 600}, {600, 660}, {660, 713}, {720, 792}, {780, 852}}},
        RepeatGateCase{"GateLengths",
                       "x1 { c4/^16 c c4/~16 c8 c4/8 c c4/0 c4/= c }2",
                       {{0, 150}, {120, 270}, {240, 330}, {360, 420}, {420, 480}, {540, 600},
                        {660, 780}, {780, 900}, {900, 1020}, {1020, 1170}, {1140, 1290}, {1260, 1350},
                        {1380, 1440}, {1440, 1500}, {1560, 1620}, {1680, 1800}, {1800, 1920}, {1920, 2040}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether a chord prints as one chord or as voices depends on its length
// each time it is met: repeated and replayed chords of another length
// change their kind.
struct ChordKindCase {
  // The name is used as the gtest test name.
  const char* name;
  const char* score;
  // One entry per chord opening, either "chord" or "voices", in score order.
  std::vector<std::string> kinds;
};
void PrintTo(const ChordKindCase& c, std::ostream* os) { *os << c.name; }

class RepeatedChordKindTest : public ::testing::TestWithParam<ChordKindCase> {};

TEST_P(RepeatedChordKindTest, FollowsTheLength) {
  const ChordKindCase& c = GetParam();
  CompileRun run(true);
  ASSERT_EQ(run.compile(c.score), 0) << run.error();
  std::vector<std::string> kinds;
  for (const NotationEvent* n : run.notation())
    if ((n->kind == NOTATION_CHORD || n->kind == NOTATION_SECOND_VOICE) && n->value == 0)
      kinds.push_back(n->kind == NOTATION_CHORD ? "chord" : "voices");
  EXPECT_EQ(kinds, c.kinds);
}

// A chord whose notes are all as long as the chord prints as "chord"; a shorter note makes it
// "voices". [c d8] at the default quarter is voices, but after c8 sets the length to an eighth it
// becomes a chord. The ,8 replay becomes a chord and ,2 becomes voices again.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatedChordKindTest,
    ::testing::Values(ChordKindCase{"Replays", "x1 [c d8]4 ,8 ,2", {"voices", "chord", "voices"}},
                      ChordKindCase{"DefaultLengthInRepeat", "x1 { [c d8] c8 }3", {"voices", "chord", "chord"}},
                      ChordKindCase{"BackToLonger", "x1 { [c d8] c16 }2 c2 { [c d8] }1", {"voices", "chord", "voices"}},
                      ChordKindCase{"Written", "x1 { [c d8]4 [c d8]8 }2", {"voices", "chord", "voices", "chord"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A tuplet shares out whatever length it has each time it is met: replays
// and repeats of another length (times in steps).
struct TupletTimesCase {
  // The name is used as the gtest test name.
  const char* name;
  const char* score;
  // Start steps of every note in time order, with a quarter at 120.
  std::vector<uint32_t> starts;
};
void PrintTo(const TupletTimesCase& c, std::ostream* os) { *os << c.name; }

class RepeatedTupletTest : public ::testing::TestWithParam<TupletTimesCase> {};

TEST_P(RepeatedTupletTest, SharesItsLengthAnew) {
  const TupletTimesCase& c = GetParam();
  CompileRun run;
  // The second argument to compile is the same one used by the other tests that check times in
  // steps.
  ASSERT_EQ(run.compile(c.score, true), 0) << run.error();
  EXPECT_EQ(run.starts(), c.starts);
}

// Each () replays the tuplet at its new length: 40 each at a quarter, 20 at an eighth and 80 at a
// half. In the repeat, c d8 e first splits 120 as 60/30/30. After c8 the default length is an
// eighth, so all three are equal at 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatedTupletTest,
    ::testing::Values(TupletTimesCase{"Replays", "x1 (c d e)4 ()8 ()2", {0, 40, 80, 120, 140, 160, 180, 260, 340}},
                      TupletTimesCase{"DefaultLengthInRepeat",
                               "x1 { (c d8 e) c8 }3",
                               {0, 60, 90, 120, 180, 200, 220, 240, 300, 320, 340, 360}},
                      TupletTimesCase{"NestedAndWritten",
                               "x1 { (c [d e] f8)4 ((c d)8 e)2 }2 (c [d e] f8)8",
                               {0, 48, 48, 96, 120, 180, 240, 360, 408, 408, 456, 480, 540, 600, 720, 740, 740, 760}},
                      TupletTimesCase{"ChordReplayInside",
                               "x1 [c e]4 { (c , d8)4 c16 }2",
                               {0, 0, 120, 168, 168, 216, 240, 270, 318, 318, 366, 390}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo
