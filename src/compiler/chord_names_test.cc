/*
 * Exercises chord names through full compiles with CompileRun rather than by calling
 * parseChordName directly. Parameterized cases compare the played keys and the accidental each
 * note shows. Error cases compare the first line of the reported message. Single tests cover
 * lengths, rolling, replay, repetition, tuplets and the chord symbols kept for the printed score,
 * and the last one guards the quality table itself.
 */
#include "compiler/chord_names.h"

#include <gtest/gtest.h>

#include "support/compile_fixture.h"

namespace zelvo {
namespace {

using testing::CompileRun;

// One played chord: a case name, a score, and the expected keys with one shown accidental per key,
// both in the same rising order.
struct ChordCase {
  const char* name;
  const char* score;
  std::vector<int> keys;           // in rising order
  std::vector<int8_t> accidentals;  // shown, one per key
};

// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const ChordCase& c, std::ostream* os) { *os << c.name; }

class ChordNameTest : public ::testing::TestWithParam<ChordCase> {};

// Every case uses length 4, so each note must start at tick 0 and be written to end at 960. The
// shown accidental is read back from the kind of each note-on event that has a partner.
TEST_P(ChordNameTest, PlaysItsNotes) {
  const ChordCase& c = GetParam();
  CompileRun run;
  ASSERT_EQ(run.compile(c.score), 0) << run.error();
  EXPECT_EQ(run.keys(), c.keys);
  std::vector<int8_t> shown;
  for (const SongEvent* e = run.song.eventList; e; e = e->next)
    if (isNoteOnKind(e->kind) && e->partner) shown.push_back(e->kind);
  EXPECT_EQ(shown, c.accidentals);
  for (const auto& note : run.notes()) {
    EXPECT_EQ(note.tick, 0u);
    EXPECT_EQ(note.writtenEnd, 960u);
  }
}

// Worked examples: 'Cm7' is 60, 63, 67, 70, so '<' lifts the lowest note an octave (63, 67, 70,
// 72) and '>' drops the highest (58, 60, 63, 67). Four '<' on C carry 60, 64, 67 up to 76, 79, 84.
// A slash bass lands just below the chord, as G 55 under A 57, and 'Cdim7' spells its A as a
// double flat (-2).
INSTANTIATE_TEST_SUITE_P(
    Cases, ChordNameTest,
    ::testing::Values(
        ChordCase{"Major", "'C'4", {60, 64, 67}, {0, 0, 0}},
        ChordCase{"RootsFromFBelowToEAbove", "'F'4", {53, 57, 60}, {0, 0, 0}},
        ChordCase{"MajorByM", "'EM'4", {64, 68, 71}, {0, 1, 0}},
        ChordCase{"MinorSpelledWithFlat", "'Cm'4", {60, 63, 67}, {0, -1, 0}},
        ChordCase{"SharpRoot", "'F#m'4", {54, 57, 61}, {1, 0, 1}},
        ChordCase{"FlatRootSeventh", "'Bb7'4", {58, 62, 65, 68}, {-1, 0, 0, -1}},
        ChordCase{"Diminished7", "'Cdim7'4", {60, 63, 66, 69}, {0, -1, -1, -2}},
        ChordCase{"Sus4UsesItsStepSet", "'Csus4'4", {60, 65, 67}, {0, 0, 0}},
        ChordCase{"Sixth", "'Am6'4", {57, 60, 64, 66}, {0, 0, 0, 1}},
        ChordCase{"Add9", "'Cadd9'4", {60, 64, 67, 74}, {0, 0, 0, 0}},
        ChordCase{"NinthSus4", "'G9sus4'4", {55, 60, 62, 65, 69}, {0, 0, 0, 0, 0}},
        ChordCase{"InversionUp", "'Cm7<'4", {63, 67, 70, 72}, {-1, 0, -1, 0}},
        ChordCase{"InversionDown", "'Cm7>'4", {58, 60, 63, 67}, {-1, 0, -1, 0}},
        ChordCase{"FourInversionsCycle", "'C<<<<'4", {76, 79, 84}, {0, 0, 0}},
        ChordCase{"Tensions", "'C7(9,+11)'4", {60, 64, 67, 70, 74, 78}, {0, 0, 0, -1, 0, 1}},
        ChordCase{"FlatNinth", "'C7(-9)'4", {60, 64, 67, 70, 73}, {0, 0, 0, -1, -1}},
        ChordCase{"SlashBassBelow", "'Am/G'4", {55, 57, 60, 64}, {0, 0, 0, 0}},
        ChordCase{"SlashBassSharp", "'D/F#'4", {54, 62, 66, 69}, {1, 0, 1, 0}},
        ChordCase{"TensionAndBass", "'C(9)/E'4", {52, 60, 64, 67, 74}, {0, 0, 0, 0, 0}},
        ChordCase{"OctaveAndTranspose", "o3 'C'4", {48, 52, 55}, {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  const char* score;
  const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ChordNameErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Only the first line of the error is compared, so anything after a newline does not matter.
TEST_P(ChordNameErrorTest, Reports) {
  CompileRun run;
  EXPECT_NE(run.compile(GetParam().score), 0);
  std::string error = run.error();
  EXPECT_EQ(error.substr(0, error.find('\n')), GetParam().message);
}

// The range cases in numbers: o9 puts C at 120, so the ninth of 'C9' lands at 134, past note 127.
// o0 puts F at 5, and a G bass below it would be -5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChordNameErrorTest,
    ::testing::Values(
        ErrorCase{"FiveInversions", "'C<<<<<'4", "転回指定は４つまでです"},
        ErrorCase{"MixedInversions", "'C<>'4", "転回の記述にミスがあります"},
        ErrorCase{"InversionBeforeLetter", "'C<x'4", "転回の記述にミスがあります"},
        ErrorCase{"UnknownTension", "'C(10)'4", "テンションは(-9,9,+9,11,+11,-13,13)のいずれかです"},
        ErrorCase{"UnclosedTension", "'C(9'4", "テンションの記述にミスがあります"},
        ErrorCase{"UnknownQuality", "'Cmaj7'4", "指定のコードネームは使えません"},
        ErrorCase{"BadRoot", "'H'4", "ルート音が不正です"},
        ErrorCase{"BadBass", "'C/H'4", "ベース音が不正です"},
        ErrorCase{"BassNotLast", "'C/E7'4", "ベース音が不正です"},
        ErrorCase{"Unclosed", "'Cm7", "コード記述が完結していません"},
        ErrorCase{"ToneOutOfRange", "o9 'C9'4", "音要素が音域を越えました"},
        ErrorCase{"TensionOutOfRange", "o9 'C(13)'4", "テンションが演奏可能な音域を越えました"},
        ErrorCase{"BassOutOfRange", "o0 'F/G'4", "ベース音が演奏可能な音域を越えました"},
        ErrorCase{"TextAfterTensions", "'C(9)x'4", "記述ミスがあります"},
        ErrorCase{"DrumMember", "#Z0 'C'4", "ドラムメンバーにコードは使えません"}),
    [](const auto& info) { return std::string(info.param.name); });

// A zero length plays nothing and takes no time, so F's notes start at tick 0.
TEST(ChordNames, LengthZeroSoundsNothing) {
  CompileRun run;
  ASSERT_EQ(run.compile("'C'0 'F'4"), 0) << run.error();
  EXPECT_EQ(run.keys(), (std::vector<int>{53, 57, 60}));
  EXPECT_EQ(run.starts(), (std::vector<uint32_t>{0, 0, 0}));
}

// Length 8 carries over to 'F', which starts at 480. 'G'2 runs from 960 for 1920 ticks, leaving
// the position at 2880.
TEST(ChordNames, DefaultLengthAndPosition) {
  CompileRun run;
  ASSERT_EQ(run.compile("'C'8 'F' 'G'2"), 0) << run.error();
  EXPECT_EQ(run.starts(), (std::vector<uint32_t>{0, 0, 0, 480, 480, 480, 960, 960, 960}));
  EXPECT_EQ(run.song.finger(0, 0).positionTick, 2880u);
}

// ':16' spreads the notes a sixteenth (240 ticks) apart. A trailing '-' keeps that spacing but
// starts from the top note.
TEST(ChordNames, RolledBothWays) {
  CompileRun up;
  ASSERT_EQ(up.compile("'C'4:16"), 0) << up.error();
  EXPECT_EQ(up.starts(), (std::vector<uint32_t>{0, 240, 480}));
  CompileRun down;
  ASSERT_EQ(down.compile("'C'4:16-"), 0) << down.error();
  // In time order: the highest note first.
  EXPECT_EQ(down.keys(), (std::vector<int>{67, 64, 60}));
  EXPECT_EQ(down.starts(), (std::vector<uint32_t>{0, 240, 480}));
}

// A comma replays the last chord: at 960 with length 8, then at 1440 with that length carried,
// ending at 1920.
TEST(ChordNames, ReplayWithANewLength) {
  CompileRun run;
  ASSERT_EQ(run.compile("'Am'4 ,8 ,"), 0) << run.error();
  EXPECT_EQ(run.keys(), (std::vector<int>{57, 60, 64, 57, 60, 64, 57, 60, 64}));
  EXPECT_EQ(run.starts(), (std::vector<uint32_t>{0, 0, 0, 960, 960, 960, 1440, 1440, 1440}));
  EXPECT_EQ(run.song.finger(0, 0).positionTick, 1920u);
}

// The definition with count 0 plays nothing, since only nine notes sound. The braces play C from 0
// and 480, and the macro's G follows at 960 with its root at 55, below C.
TEST(ChordNames, RepeatedInGroupsAndMacros) {
  CompileRun run;
  ASSERT_EQ(run.compile("$m{'G'8}0 {'C'8}2 ${m}"), 0) << run.error();
  EXPECT_EQ(run.starts(), (std::vector<uint32_t>{0, 0, 0, 480, 480, 480, 960, 960, 960}));
  EXPECT_EQ(run.keys()[6], 55);
}

// Three names share one quarter of 960 ticks, 320 each.
TEST(ChordNames, InsideATuplet) {
  CompileRun run;
  ASSERT_EQ(run.compile("('C' 'F' 'G')4"), 0) << run.error();
  EXPECT_EQ(run.starts(), (std::vector<uint32_t>{0, 0, 0, 320, 320, 320, 640, 640, 640}));
}

TEST(ChordNames, NotationAndChordSymbol) {
  CompileRun run(true);
  // The bass B flat stands just below the chord's C.
  ASSERT_EQ(run.compile("'Cm7/Bb'1"), 0) << run.error();
  EXPECT_EQ(run.notationSummary(),
            (std::vector<std::string>{"5:0:3840", "3:35:3840", "3:36:3840", "3:38:3840", "3:40:3840", "3:42:3840", "5:1:3840"}));
  const ChordSymbol* symbol = run.song.finger(0, 0).chordSymbolHead;
  ASSERT_NE(symbol, nullptr);
  // chordKind indexes CHORD_QUALITIES, as the suffix check below relies on. Root and bass count
  // letters from C, so C is 0 and B is 6, with B's flat kept apart in bassAccidental.
  EXPECT_EQ(symbol->chordKind, 12);
  EXPECT_EQ(symbol->length, 3840);
  EXPECT_EQ(symbol->root, 0);
  EXPECT_EQ(symbol->bass, 6);
  EXPECT_EQ(symbol->bassAccidental, -1);
  EXPECT_EQ(std::u16string(CHORD_QUALITIES[symbol->chordKind].suffix), u"m7");
  EXPECT_EQ(symbol->offset, 0) << "the first name starts the score";
}

// The first name stays at offset 0 even after x1, and the plain c1 between the names gives the
// second name 3840.
TEST(ChordNames, SymbolOffsetsCountRestsBetween) {
  CompileRun run(true);
  ASSERT_EQ(run.compile("x1 'C'1 c1 'G'1"), 0) << run.error();
  const ChordSymbol* first = run.song.finger(0, 0).chordSymbolHead;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->offset, 0);
  EXPECT_EQ(first->next->offset, 3840) << "one bar of plain notes between the names";
}

TEST(ChordNames, MarksThatTakeNoTimeLeaveNoGapBeforeTheName) {
  // None of these marks takes time, so the second name must follow the first with no gap.
  for (const char* mark : {"%160", "%40", "*LILY\"_16\""}) {
    CompileRun run(true);
    ASSERT_EQ(run.compile(std::string("x1 'C'1 ") + mark + " 'G'1"), 0) << run.error();
    const ChordSymbol* first = run.song.finger(0, 0).chordSymbolHead;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr) << mark;
    EXPECT_EQ(first->next->offset, 0) << mark;
  }
}

// Each pair is compared once (j < i). Distinct names mean a typed quality can match at most one
// entry.
TEST(ChordNames, QualityTableNamesAreDistinct) {
  for (size_t i = 1; i < CHORD_QUALITIES.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      EXPECT_NE(std::u16string(CHORD_QUALITIES[i].name), std::u16string(CHORD_QUALITIES[j].name)) << i << " " << j;
}

}  // namespace
}  // namespace zelvo
