#include "source/brackets.h"

#include <gtest/gtest.h>

#include "support/score_fixture.h"

namespace zelvo {
namespace {

using testing::ScoreRun;

struct BracketCase {
  const char* name;
  const char* score;
  const char* message;  // "" when the score passes
};
void PrintTo(const BracketCase& c, std::ostream* os) { *os << c.name; }


class BracketTest : public ::testing::TestWithParam<BracketCase> {};

TEST_P(BracketTest, Checks) {
  ScoreRun run;
  int result = run.run(GetParam().score);
  if (*GetParam().message == 0) {
    EXPECT_EQ(result, 0) << run.error();
    EXPECT_TRUE(run.ui.boxes.empty());
  } else {
    EXPECT_LT(result, 0);
    EXPECT_EQ(run.error(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BracketTest,
    ::testing::Values(
        BracketCase{"Chord", "[c e g]", ""},
        BracketCase{"TupletInChord", "[c (e g)3 ]", ""},
        BracketCase{"GroupInsideChord", "[c {e}2 g]", ""},
        BracketCase{"TupletReplay", "(c d)3 () ()", ""},
        BracketCase{"MacroAndCalls", "$m{ [c e] } ${m} ${m}2", ""},
        BracketCase{"ZeroCountSkipsUncheckedBody", "{ ] }0", ""},
        BracketCase{"ZeroCountCallSkipped", "$m{ ] }0 ${m}0", ""},
        BracketCase{"NothingAfterStopChecked", "c *STOP\"\" ] ) [", ""},
        BracketCase{"ChordClosesOverTuplet", "[c (e] g)", "和音と連符の括弧が交錯しています\n1行目 ⇒ ]"},
        BracketCase{"TupletClosesOverChord", "(c [e) g]", "連符と和音の括弧が交錯しています\n1行目 ⇒ )"},
        BracketCase{"TupletCrossesChordOverLines", "[c (e\n\n] g)", "和音と連符の括弧が交錯しています\n1行目：3行目 ⇒ ]"},
        BracketCase{"GroupCrossesChordAtChordEnd", "[c {e] g}", "和音とマクロ領域が交錯しています\n1行目 ⇒ ]"},
        BracketCase{"GroupCrossesChordAtGroupEnd", "{c [e} g]", "マクロ領域と和音が交錯しています\n1行目 ⇒ }"},
        BracketCase{"GroupCrossesTupletAtGroupEnd", "{c (e} g)", "マクロ領域と連符が交錯しています\n1行目 ⇒ }"},
        BracketCase{"GroupCrossesTupletAtTupletEnd", "(c {e) g}", "連符とマクロ領域が交錯しています\n1行目 ⇒ )"},
        BracketCase{"ChordCloseWithoutOpen", "c\n]", "和音の開き括弧がありません\n2行目 ⇒ ]"},
        BracketCase{"TupletCloseWithoutOpen", "c )4", "連符の開き括弧がありません\n1行目 ⇒ )4"},
        BracketCase{"UnclosedChordNamesItsLine", "c\n[c e g\nd", "括弧の対が完結していません\n2行目 ⇒ ["},
        BracketCase{"RecursiveMacro", "$m{ ${m} }", "マクロ記述で無限ループが発生します\n1行目 ⇒ ${m}"},
        BracketCase{"RecursiveMacroCalledElsewhere", "$m{ ${m} }0\nc ${m}", "マクロ記述で無限ループが発生します\n1行目 ⇒ ${m}"},
        BracketCase{"UnclosedMacroCalled", "c\n${n}\n$n{ c", "定義マクロが完結していません\n3行目 ⇒ $n{"},
        BracketCase{"UnclosedMacroInPlace", "$m{ ${n} $n{ c", "マクロ記述が不完全です\n1行目 ⇒ $m{"},
        BracketCase{"DollarWithoutBraces", "c $abc", "マクロ記述が不完全です\n1行目 ⇒ $abc"},
        BracketCase{"UnclosedGroup", "{ c", "対となる閉じ括弧がありません\n1行目 ⇒ {"},
        BracketCase{"CountTooLong", "{c}1234567", "繰返し数が多すぎます\n1行目 ⇒ }1234567"},
        BracketCase{"CountNotDigits", "{c}3n", "繰返し数に不正があります\n1行目 ⇒ }3n"},
        BracketCase{"ReplayCountNotDigits", "{c} {}2k", "繰返し数に不正があります\n1行目 ⇒ {}2k"},
        BracketCase{"ChordWithSuffix", "[4 c]", "不正な文字を検出しました\n1行目 ⇒ [4"},
        BracketCase{"StarsWithoutBrace", "**x", "不正な文字を検出しました\n1行目 ⇒ **x"},
        BracketCase{"DefinitionWithTail", "$m{1 c }", "不正な文字を検出しました\n1行目 ⇒ $m{1"},
        // The replayed body may not close the chord opened before it (once the
        // first replay closed it and the second found none open).
        BracketCase{"ReplayClosingOuterChordIsRefused", "[ c {]}0 {} {}", "和音とマクロ領域が交錯しています\n1行目 ⇒ ]"},
        BracketCase{"ReplayedDrumIsADuplicate", "{ *DRUM\"J\" }\n{}", "コマンドが重複しています\n1行目：2行目 ⇒ *DRUM\"J\""},
        // A bracket opened in a called body has to close inside it; this one
        // was once reported as never closed at all.
        BracketCase{"UnbalancedInsideMacroFoundThroughCall", "$m{ [c }0 ${m}", "マクロ領域と和音が交錯しています\n1行目 ⇒ ["},
        // Opened in the body, closed after the call: the tuplet pre-scan and
        // the walk then recursed without end (a 12-byte crash).
        BracketCase{"TupletOpenedInMacroClosedOutside", "$a{(}0 ${a})", "マクロ領域と連符が交錯しています\n1行目 ⇒ ("},
        BracketCase{"ChordOpenedInMacroClosedOutside", "$a{[}0 ${a}]", "マクロ領域と和音が交錯しています\n1行目 ⇒ ["},
        BracketCase{"ChordOpenedInMacroOnOtherLine", "$a{\nc [e}0\n${a}\n]", "マクロ領域と和音が交錯しています\n2行目 ⇒ ["},
        BracketCase{"TupletOpenedInReplayedGroup", "{(}0 {})", "マクロ領域と連符が交錯しています\n1行目 ⇒ ("},
        // Opened before the call, closed in the body.
        BracketCase{"TupletClosedInMacroOpenedOutside", "$a{)}0 (c ${a}", "連符とマクロ領域が交錯しています\n1行目 ⇒ )"},
        BracketCase{"ChordClosedInMacroOpenedOutside", "$a{\n]}0 [c ${a}", "和音とマクロ領域が交錯しています\n2行目 ⇒ ]"},
        BracketCase{"ChordClosedInReplayOpenedOutside", "{]}0 [c {}", "和音とマクロ領域が交錯しています\n1行目 ⇒ ]"},
        BracketCase{"BracketsPairedInsideCalledBody", "$a{ [c (d e)] }0 [ ${a} ] (${a}2)", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BracketWalk, ReplaysOfReplaysAreCheckedOnce) {
  // Each group replays the one before twice: walked naively the check would
  // visit 2^40 bodies.
  std::string score = "{[c e]}";
  for (int i = 0; i < 40; ++i) score += " { {} ({} c) }";
  ScoreRun run;
  EXPECT_EQ(run.run(score), 0) << run.error();
}

// Levels of one kind or mixed, as written or through calls and replays.
std::string nested(const std::string& open, const std::string& close, int levels) {
  std::string score;
  for (int i = 0; i < levels; ++i) score += open;
  score += "c";
  for (int i = 0; i < levels; ++i) score += close;
  return score;
}

TEST(BracketWalk, NestingUpToTheLimitPasses) {
  for (const auto& [open, close] : std::vector<std::pair<std::string, std::string>>{
           {"[", "]"}, {"(", ")"}, {"{", "}"}, {"*{", "}"}, {"[{", "}]"}}) {
    const int levels = open.size() == 2 && open[0] == '[' ? NESTING_LIMIT / 2 : NESTING_LIMIT;
    ScoreRun run;
    EXPECT_EQ(run.run(nested(open, close, levels)), 0) << open << " " << run.error();
  }
}

TEST(BracketWalk, NestingPastTheLimitIsRefused) {
  for (const auto& [open, close] : std::vector<std::pair<std::string, std::string>>{
           {"[", "]"}, {"(", ")"}, {"{", "}"}, {"*{", "}"}, {"$m{", "}"}}) {
    ScoreRun run;
    // A thousand times past the limit once overflowed the stack.
    std::string score = "c\n" + nested(open, close, open == "$m{" ? NESTING_LIMIT + 1 : 100'000);
    if (open == "$m{") {
      // Definitions need names of their own.
      score = "c\n";
      for (int i = 0; i <= NESTING_LIMIT; ++i) score += "$m" + std::to_string(i) + "{";
      score += "c" + std::string(NESTING_LIMIT + 1, '}');
    }
    EXPECT_LT(run.run(score), 0) << open;
    const std::string shown = open == "$m{" ? "$m" + std::to_string(NESTING_LIMIT) + "{" : open;
    EXPECT_EQ(run.error(), "括弧や繰返しの入れ子が深すぎます\n2行目 ⇒ " + shown) << open;
  }
}

TEST(BracketWalk, NestedCallsPastTheLimitAreRefused) {
  // Each macro calls the one before: the call of the last nests them all.
  auto chain = [](int macros) {
    std::string score = "$m0{c}0\n";
    for (int i = 1; i < macros; ++i) score += "$m" + std::to_string(i) + "{${m" + std::to_string(i - 1) + "}}0\n";
    return score + "${m" + std::to_string(macros - 1) + "}";
  };
  {
    ScoreRun run;
    EXPECT_EQ(run.run(chain(NESTING_LIMIT)), 0) << run.error();
  }
  {
    ScoreRun run;
    // The call that would open one level too many stands in the definition
    // of the macro NESTING_LIMIT calls below the last.
    const int macros = 100'000;
    EXPECT_LT(run.run(chain(macros)), 0);
    EXPECT_EQ(run.error(), "括弧や繰返しの入れ子が深すぎます\n" + std::to_string(macros - NESTING_LIMIT + 1) +
                               "行目 ⇒ ${m" + std::to_string(macros - 1 - NESTING_LIMIT) + "}");
  }
  {
    // A body checked once at a shallow place keeps the levels it nests:
    // called again deep inside chords it is refused all the same.
    ScoreRun run;
    std::string score = chain(10) + "\n" + nested("[", "]", NESTING_LIMIT - 5);
    score.insert(score.rfind('c'), "${m9}");
    EXPECT_LT(run.run(score), 0);
    EXPECT_EQ(run.error(), "括弧や繰返しの入れ子が深すぎます\n12行目 ⇒ ${m9}");
  }
}

TEST(BracketLinks, ChordAndTupletPartners) {
  ScoreRun run;
  ASSERT_EQ(run.run("[c (d e)3 ]"), 0) << run.error();
  // 0 [  1 c  2 (  3 d  4 e  5 )3  6 ]
  EXPECT_EQ(run.token(0)->partner, run.token(6));
  EXPECT_EQ(run.token(6)->partner, run.token(0));
  EXPECT_EQ(run.token(2)->partner, run.token(5));
  EXPECT_EQ(run.token(5)->partner, run.token(2));
}

struct DrumCase {
  const char* name;
  const char* score;
  const char* message;  // "" when accepted
  std::vector<int> drumChannels;
  int drumChannel;
  int zAssignMode;
  int drumAssignMode;
};
void PrintTo(const DrumCase& c, std::ostream* os) { *os << c.name; }


class DrumTest : public ::testing::TestWithParam<DrumCase> {};

TEST_P(DrumTest, SetsDrumMembers) {
  const DrumCase& c = GetParam();
  ScoreRun run;
  int result = run.run(c.score);
  if (*c.message) {
    EXPECT_LT(result, 0);
    EXPECT_EQ(run.error(), c.message);
    return;
  }
  ASSERT_EQ(result, 0) << run.error();
  std::vector<int> drums;
  for (int ch = 0; ch < MEMBER_COUNT; ++ch)
    if (run.song.members[ch].isDrum) drums.push_back(ch);
  EXPECT_EQ(drums, c.drumChannels);
  EXPECT_EQ(run.song.drumChannel, c.drumChannel);
  EXPECT_EQ(run.song.zAssignMode, c.zAssignMode);
  EXPECT_EQ(run.song.drumAssignMode, c.drumAssignMode);
  EXPECT_EQ(run.song.zNotDrum, std::find(drums.begin(), drums.end(), 9) == drums.end() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrumTest,
    ::testing::Values(
        DrumCase{"NoCommand", "c", "", {9}, -1, -1, -1},
        DrumCase{"ZMinusJWithMode", "*DRUM\"Z-J2\"", "", {10}, 10, -1, 2},
        DrumCase{"AddsSecondDrummer", "*DRUM\"A\"", "", {0, 9}, 0, -1, -1},
        DrumCase{"ZAssignMode", "*DRUM\"Z1 B0\"", "", {1, 9}, 1, 1, 0},
        DrumCase{"BlanksIgnored", "*DRUM\" Z - O　1 \"", "", {15}, 15, -1, 1},
        DrumCase{"TwoDrummers", "*DRUM\"JK\"", "ドラマーへの転向は１人だけです\n1行目 ⇒ *DRUM\"JK\"", {}, 0, 0, 0},
        DrumCase{"SameMemberTwice", "*DRUM\"JJ\"", "同一メンバーが記述されています\n1行目 ⇒ *DRUM\"JJ\"", {}, 0, 0, 0},
        DrumCase{"NotAMember", "*DRUM\"P\"", "*DRUMコマンドのパラメータにミスがあります\n1行目 ⇒ *DRUM\"P\"", {}, 0, 0, 0},
        DrumCase{"ModeOutOfRange", "*DRUM\"J3\"", "*DRUMコマンドのパラメータにミスがあります\n1行目 ⇒ *DRUM\"J3\"", {}, 0, 0, 0},
        DrumCase{"LowerCase", "*DRUM\"j\"", "*DRUMコマンドのパラメータにミスがあります\n1行目 ⇒ *DRUM\"j\"", {}, 0, 0, 0},
        DrumCase{"TwoCommands", "*DRUM\"J\"\nc\n*DRUM\"K\"", "コマンドが重複しています\n1行目：3行目 ⇒ *DRUM\"K\"", {}, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo
