/*
 * Checks pitch handling end to end by compiling short scores and comparing the note numbers played
 * or the error text. It also calls staffStepOf and chordRootPitch directly. NotePitchTest runs
 * each PitchCase through CompileRun, and StaffTest feeds note and accidental pairs. The last test
 * generates every key signature from seven flats to seven sharps and derives its expectations from
 * the order in which accidentals join a key.
 */
#include "compiler/pitch.h"

#include <gtest/gtest.h>

#include "support/compile_fixture.h"

namespace zelvo {
namespace {

using testing::CompileRun;

// One score per case: keys lists the expected note numbers in order, and a non-empty error means
// the compile must fail with exactly that text.
struct PitchCase {
  const char* name;
  const char* score;
  std::vector<int> keys;
  const char* error;  // "" when the score compiles
};
// Makes gtest print a failing parameter by its case name rather than by its raw bytes.
void PrintTo(const PitchCase& c, std::ostream* os) { *os << c.name; }

class NotePitchTest : public ::testing::TestWithParam<PitchCase> {};

TEST_P(NotePitchTest, Keys) {
  const PitchCase& c = GetParam();
  CompileRun run;
  const int result = run.compile(c.score);
  // A failing case checks only the nonzero result and the error text, never keys.
  if (*c.error) {
    EXPECT_NE(result, 0);
    EXPECT_EQ(run.error(), c.error);
    return;
  }
  // On an unexpected failure the compiler's error text is printed to show why.
  ASSERT_EQ(result, 0) << run.error();
  EXPECT_EQ(run.keys(), c.keys);
}

// Defaults give solfege at octave 4, so "d" is 60 and "o0 c" is 12. "o9 g" reaches 7 + 108 + 12 =
// 127. A suffix such as "f=" overrides the key. Clef 1 puts c at 57 and clef 3 at 50. AboveRange
// and BelowRange hit the range check. "a" under solfege and "h" in the plain letter set are not
// letters, and the expected text names the line and the token.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotePitchTest,
    ::testing::Values(PitchCase{"SolfegeByDefault", "d r m f s l c", {60, 62, 64, 65, 67, 69, 71}, ""},
                      PitchCase{"Letters", "x1 c d e f g a b", {60, 62, 64, 65, 67, 69, 71}, ""},
                      PitchCase{"GermanBIsBFlat", "x2 c b h", {60, 70, 71}, ""},
                      PitchCase{"Octaves", "x1 o5 c o0 c o- c o9 g", {72, 12, 0, 127}, ""},
                      PitchCase{"OctaveSteps", "x1 c < c > > c < < c", {60, 72, 48, 72}, ""},
                      PitchCase{"Accidentals", "x1 c+ c++ c- c-- c=", {61, 62, 59, 58, 60}, ""},
                      PitchCase{"OneSharp", "x1 y+ f f= f- c", {66, 65, 64, 60}, ""},
                      PitchCase{"TwoFlats", "x1 y-- b e a", {70, 63, 69}, ""},
                      PitchCase{"SevenSharps", "x1 y+++++++ b c", {72, 61}, ""},
                      PitchCase{"SevenFlats", "x1 y------- f c", {64, 59}, ""},
                      PitchCase{"NaturalKey", "x1 y+ y= f", {65}, ""},
                      PitchCase{"KeyBackToMember", "x1 y+ y f", {65}, ""},
                      PitchCase{"TransposeDown", "x1 y/-12 c", {48}, ""},
                      PitchCase{"TransposeUpWithKey", "x1 y+/+2 f", {68}, ""},
                      PitchCase{"TransposeZero", "x1 y/+5 y/0 c", {60}, ""},
                      PitchCase{"GermanKeyNeverFlattensB", "x2 y- b h", {70, 71}, ""},
                      PitchCase{"GermanKeySharpensH", "x2 y+++++++ b h", {70, 72}, ""},
                      PitchCase{"SolfegeWithKey", "y- c", {70}, ""},
                      PitchCase{"ClefMovesLettersDown", "x1 ?1 c ?3 c ?0 c", {57, 50, 60}, ""},
                      PitchCase{"GermanBWithClef", "x2 ?1 b", {66}, ""},
                      PitchCase{"SolfegeWithClef", "?1 d ?6 d", {57, 40}, ""},
                      PitchCase{"GermanWithClefAndKey", "x2 ?1 y- c h", {57, 67}, ""},
                      PitchCase{"DrumMemberIgnoresKey", "#Z0 x1 y+ f", {65}, ""},
                      PitchCase{"DrumMemberIgnoresClef", "#Z0 x1 ?1 c", {60}, ""},
                      PitchCase{"AboveRange", "x1 o9 y/+12 c", {}, "演奏可能な音域を越えました\n1行目 ⇒ c"},
                      PitchCase{"BelowRange", "x1\no- c-", {}, "演奏可能な音域を越えました\n2行目 ⇒ c-"},
                      PitchCase{"LetterOutsideSolfege", "a", {}, "記述ミスがあります\n1行目 ⇒ a"},
                      PitchCase{"HOutsideLetters", "x1 c\nh", {}, "記述ミスがあります\n2行目 ⇒ h"}),
    [](const auto& info) { return std::string(info.param.name); });

// A note and its accidental go in; the staff step and the accidental shown come out.
struct StaffCase {
  const char* name;
  int note;
  int8_t accidental;
  int8_t step;
  int8_t shown;
};
void PrintTo(const StaffCase& c, std::ostream* os) { *os << c.name; }

class StaffTest : public ::testing::TestWithParam<StaffCase> {};

TEST_P(StaffTest, Position) {
  const StaffCase& c = GetParam();
  const StaffPosition p = staffStepOf(c.note, c.accidental);
  EXPECT_EQ(p.step, c.step);
  EXPECT_EQ(p.accidental, c.shown);
}

// TransposedBlackKeyShownFlat writes 61 as a flat on D, step 36. HighestNote 127 is degree 4 plus
// 7 * 10 = 74.
INSTANTIATE_TEST_SUITE_P(
    Cases, StaffTest,
    ::testing::Values(StaffCase{"MiddleC", 60, 0, 35, 0}, StaffCase{"CSharp", 61, 1, 35, 1},
                      StaffCase{"ESharpIsWrittenOnE", 65, 1, 37, 1}, StaffCase{"BFlat", 70, -1, 41, -1},
                      StaffCase{"DoubleSharpOnC", 62, 2, 35, 2}, StaffCase{"DoubleFlatOnC", 58, -2, 35, -2},
                      StaffCase{"TransposedBlackKeyShownFlat", 61, 0, 36, -1},
                      StaffCase{"DoubleSharpLandingBlack", 63, 2, 36, 1}, StaffCase{"LowestNote", 0, 0, 0, 0},
                      StaffCase{"HighestNote", 127, 0, 74, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// At the default octave and transpose, C gives 0 + 48 + 12. F# gives 6 + 48 = 54, below C, because
// roots from F up stay in the lower octave. H is no root.
TEST(ChordRootPitch, RootsAndAccidentals) {
  testing::ScoreRun run;
  const Finger& f = run.song.finger(0, 0);
  int8_t accidental = 0;
  EXPECT_EQ(chordRootPitch(run.song, 0, f, u"C", accidental), 48 + 12);
  EXPECT_EQ(accidental, 0);
  EXPECT_EQ(chordRootPitch(run.song, 0, f, u"F#m", accidental), 54);
  EXPECT_EQ(accidental, 1);
  EXPECT_EQ(chordRootPitch(run.song, 0, f, u"Bb7", accidental), 58);
  EXPECT_EQ(accidental, -1);
  EXPECT_EQ(chordRootPitch(run.song, 0, f, u"H", accidental), 0x7FFF);
}


// Every signature from seven flats to seven sharps, checked on all seven
// letters against the order in which sharps and flats join a key.
TEST(NotePitchKeys, EverySignatureOnEveryLetter) {
  // Each letter's note in the plain letter set with no key, octave 4.
  const char* letters = "cdefgab";
  const int naturals[] = {60, 62, 64, 65, 67, 69, 71};
  for (int count = -7; count <= 7; ++count) {
    // Sharps join in the order f c g d a e b and flats in the reverse; the first `marks` letters
    // of that order receive the accidental.
    const std::string order = count >= 0 ? "fcgdaeb" : "beadgcf";
    const int marks = count >= 0 ? count : -count;
    std::string score = "x1 y" + std::string(marks, count >= 0 ? '+' : '-');
    // A bare "y" returns to the member's key, as KeyBackToMember shows, so zero marks are written
    // as "y=" to set the natural key itself.
    if (count == 0) score += "=";
    std::vector<int> expected;
    for (int i = 0; i < 7; ++i) {
      score += std::string(" ") + letters[i];
      const bool marked = order.substr(0, marks).find(letters[i]) != std::string::npos;
      // For count -2 the score is "x1 y-- c d e f g a b", which expects e at 63 and b at 70 with
      // the other five natural.
      expected.push_back(naturals[i] + (marked ? (count > 0 ? 1 : -1) : 0));
    }
    CompileRun run;
    ASSERT_EQ(run.compile(score.c_str()), 0) << score << ": " << run.error();
    EXPECT_EQ(run.keys(), expected) << score;
  }
}
}  // namespace
}  // namespace zelvo
