/*
 * Tests the Preprocessor through ScoreRun, which runs a score up to Stage::TOKENIZE or Stage::LINK
 * and exposes the song, the token texts in list order and the reported error. Table-driven cases
 * cover how characters become tokens, which errors each stage reports with their full box text,
 * and which counts land on group tokens. Other tests trace the line each token takes, the
 * 1023-character token limit, and the partners linking sets on calls, replays and groups.
 */
#include "source/preprocessor.h"

#include <gtest/gtest.h>

#include "support/score_fixture.h"

namespace zelvo {
namespace {

using testing::ScoreRun;
using testing::Stage;
using Tokens = std::vector<std::string>;

struct TokenCase {
  const char* name;
  const char* score;
  Tokens tokens;
};
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }


class TokenizeTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeTest, GivesTokens) {
  ScoreRun run;
  // Stops after tokenizing, so no link or later check can fail these scores.
  ASSERT_EQ(run.run(GetParam().score, Stage::TOKENIZE), 0) << run.error();
  EXPECT_EQ(run.tokens(), GetParam().tokens);
}

// In LevelTwoInsideLevelOne, `!` opens level 1, `!!` opens level 2, `!` closes 1, then `!!` closes
// 2; only `f` remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizeTest,
    ::testing::Values(
        TokenCase{"Letters", "c d e", {"c", "d", "e"}},
        TokenCase{"LengthsStayWithNotes", "c4 d8. e16", {"c4", "d8.", "e16"}},
        TokenCase{"LineComment", "c d ;e f\ng", {"c", "d", "g"}},
        TokenCase{"BlockComment", "! c ! d", {"d"}},
        TokenCase{"OverlappingLevels", "!! c ! d ! !! e", {"e"}},
        TokenCase{"LevelTwoInsideLevelOne", "! c !! d ! e !! f", {"f"}},
        TokenCase{"DefinedSectionKept", "*+\"V\" *V! c *V! d", {"c", "d"}},
        TokenCase{"UndefinedSectionDropped", "*V! c *V! d", {"d"}},
        TokenCase{"RemovedNameDropsSection", "*+\"V\" *-\"V\" *V! c *V! d", {"d"}},
        TokenCase{"QuotesKeepSemicolonAndBang", "\"a;b!c\" d", {"\"a;b!c\"", "d"}},
        TokenCase{"QuotedTextInsideCommentHidesBang", "! \"x!y\" c ! d", {"d"}},
        TokenCase{"JapaneseAndFullWidthBlanksVanish", "c　ド d", {"c", "d"}},
        TokenCase{"JapaneseKeptInQuotes", "*TEXT\"ド　レ\"", {"*TEXT\"ド　レ\""}},
        TokenCase{"BarLinesAndTabsVanish", "c|d\te", {"c", "d", "e"}},
        TokenCase{"GroupsStaySingleTokens", "{c}3 {}2 *{d} *{}", {"{", "c", "}3", "{}2", "*{", "d", "}", "*{}"}},
        TokenCase{"TupletReplay", "(c d)3 ()", {"(", "c", "d", ")3", "()"}},
        TokenCase{"StarCommandRunsToItsQuote", "*STOP\"\" c", {"*STOP\"\"", "c"}},
        TokenCase{"StarCommandKeepsStartLetters", "*DRUM\"Z-J2\"", {"*DRUM\"Z-J2\""}},
        TokenCase{"MacroDefinitionAndCall", "$ab{c}${ab}2", {"$ab{", "c", "}", "${ab}2"}},
        TokenCase{"ChordName", "'Cm7'4 c", {"'Cm7'4", "c"}},
        TokenCase{"UnterminatedQuoteReachesCompiler", "c \"abc", {"c", "\"abc"}},
        TokenCase{"EmptyScore", "", {}},
        TokenCase{"OnlyComments", "; nothing\n! block !", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TokenizeLines, TokenTakesTheLineOfItsFirstCharacter) {
  ScoreRun run;
  ASSERT_EQ(run.run(";1\n;2\n! 3\n4 !\nc\n\"a\nb\" d", Stage::TOKENIZE), 0);
  ASSERT_EQ(run.tokens(), (Tokens{"c", "\"ab\"", "d"}));
  EXPECT_EQ(run.token(0)->line, 5u);
  EXPECT_EQ(run.token(1)->line, 6u);
  EXPECT_EQ(run.token(2)->line, 7u);
}

TEST(TokenizeLines, CrLfAndLfGiveTheSameLines) {
  ScoreRun lf, crlf;
  ASSERT_EQ(lf.run("c\nd\n\ne", Stage::TOKENIZE), 0);
  ASSERT_EQ(crlf.run("c\r\nd\r\n\r\ne", Stage::TOKENIZE), 0);
  EXPECT_EQ(lf.tokens(), crlf.tokens());
  EXPECT_EQ(crlf.token(2)->line, 4u);
}

TEST(TokenizeLines, LongLinesAreNotSplitIntoTokens) {
  // A line far longer than any read piece: tokens stay whole across pieces.
  std::string score;
  for (int i = 0; i < 3000; ++i) score += "c4 ";
  ScoreRun run;
  ASSERT_EQ(run.run(score, Stage::TOKENIZE), 0);
  Tokens tokens = run.tokens();
  // Each `c` starts a token and the blanks are dropped, so exactly 3000 tokens come out.
  ASSERT_EQ(tokens.size(), 3000u);
  for (const auto& t : tokens) ASSERT_EQ(t, "c4");
}

TEST(RepeatCounts, ParseCount) {
  struct {
    std::u16string text;
    int32_t count;
  } cases[] = {{u"", -1}, {u"3", 3}, {u"0", 0}, {u"999999", 999999}, {u"1234567", -3}, {u"3x", -2}, {u"-1", -2}};
  for (const auto& c : cases) EXPECT_EQ(parseCount(c.text), c.count) << toUtf8(c.text);
}

TEST(RepeatCounts, SetOnGroupTokens) {
  ScoreRun run;
  // Calls without a count and bare closings get 1; openings, notes and definitions keep 0.
  ASSERT_EQ(run.run("{ c }3 {}4 *{}7 ${m} ${m}5 } $m{ d } **{}", Stage::TOKENIZE), 0);
  std::vector<int32_t> counts;
  for (const ScoreToken* t = run.song.tokenList; t; t = t->next) counts.push_back(t->repeatCount);
  // {, c, }3, {}4, *{}7, ${m}, ${m}5, }, $m{, d, }, **{}
  EXPECT_EQ(counts, (std::vector<int32_t>{0, 0, 3, 4, 7, 1, 5, 1, 0, 0, 1, 1}));
}

struct ErrorCase {
  const char* name;
  const char* score;
  Stage stage;
  const char* message;  // the whole box text: message, line part and token
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }


class PreprocessErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PreprocessErrorTest, Reports) {
  ScoreRun run;
  // Each case also expects songState SONG_FAILED once the error is reported.
  EXPECT_LT(run.run(GetParam().score, GetParam().stage), 0);
  EXPECT_EQ(run.error(), GetParam().message);
  EXPECT_EQ(run.song.songState, SONG_FAILED);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreprocessErrorTest,
    ::testing::Values(
        ErrorCase{"DuplicateMacro", "$a{c}\n\n$a{d}", Stage::TOKENIZE,
                  "同一マクロ名が再定義されました\n1行目：3行目 ⇒ $a{"},
        ErrorCase{"UnclosedQuoteInComment", "c\n! \"abc\n d", Stage::TOKENIZE,
                  "ダブルクォートが対になっていません\n2行目 ⇒ \""},
        ErrorCase{"CommentNameCharacter", "c\n*+\"a;b\"", Stage::TOKENIZE,
                  "コメント名に使用できない文字があります\n2行目 ⇒ *+\"a;b\""},
        ErrorCase{"NineBangs", "c\n\nd !!!!!!!!! e", Stage::TOKENIZE,
                  "ブロックコメントの列挙は８個までです\n3行目 ⇒ !!!!!!!!!"},
        ErrorCase{"BraceInMacroCall", "${a{b}", Stage::TOKENIZE,
                  "マクロ名に使用できない文字があります\n1行目 ⇒ ${a{"},
        ErrorCase{"BraceAfterLetters", "*AB{c}", Stage::TOKENIZE,
                  "繰返し識別子の記述にミスがあります\n1行目 ⇒ *AB{"},
        ErrorCase{"EightStars", "********{c}", Stage::TOKENIZE,
                  "繰返し識別子の記述にミスがあります\n1行目 ⇒ ********{"},
        ErrorCase{"MacroWithoutDefinition", "c\n${nope}", Stage::LINK,
                  "対応するマクロ定義がありません\n2行目 ⇒ ${nope}"},
        ErrorCase{"ReplayWithoutGroup", "{c} *{}", Stage::LINK,
                  "再現すべき繰返し記述がありません\n1行目 ⇒ *{}"},
        ErrorCase{"ReplayBeforeGroup", "{} {c}", Stage::LINK, "再現すべき繰返し記述がありません\n1行目 ⇒ {}"},
        ErrorCase{"CloseWithoutOpen", "c }", Stage::LINK, "対となる開き括弧がありません\n1行目 ⇒ }"},
        ErrorCase{"CallWithoutBrace", "$a{c} ${a", Stage::LINK, "マクロの閉じ括弧がありません\n1行目 ⇒ ${a"},
        ErrorCase{"EmptyMacroName", "${}", Stage::LINK, "マクロ名がありません\n1行目 ⇒ ${}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TokenLength, LongestTokenIs1023) {
  ScoreRun ok;
  EXPECT_EQ(ok.run("c" + std::string(1022, '1'), Stage::TOKENIZE), 0);
  ScoreRun tooLong;
  EXPECT_LT(tooLong.run("d\nc" + std::string(1023, '1'), Stage::TOKENIZE), 0);
  EXPECT_EQ(tooLong.error().substr(0, tooLong.error().find('\n')), "１コマンドの文字数が多すぎます");
  EXPECT_NE(tooLong.error().find("2行目"), std::string::npos);
}

TEST(Linking, CallsReplaysAndGroups) {
  ScoreRun run;
  ASSERT_EQ(run.run("$m{ c } { d }2 ${m} {} *{ e } *{}3", Stage::LINK), 0) << run.error();
  // 0 $m{  1 c  2 }  3 {  4 d  5 }2  6 ${m}  7 {}  8 *{  9 e  10 }  11 *{}3
  const ScoreToken* t[12];
  for (int i = 0; i < 12; ++i) t[i] = run.token(i);
  EXPECT_EQ(t[0]->partner, t[2]);
  EXPECT_EQ(t[2]->partner, t[0]);
  EXPECT_EQ(t[3]->partner, t[5]);
  EXPECT_EQ(t[5]->partner, t[3]);
  EXPECT_EQ(t[6]->partner, t[0]) << "a call points at its definition";
  EXPECT_EQ(t[7]->partner, t[3]) << "a replay points at the last group of its identifier";
  // `*{}3` has identifier 1, so it replays the `*{` at 8 rather than the `{` at 3.
  EXPECT_EQ(t[11]->partner, t[8]);
  EXPECT_EQ(t[11]->repeatCount, 3);
}

TEST(Linking, ReplayTakesTheLatestClosedGroup) {
  ScoreRun run;
  ASSERT_EQ(run.run("{c} {d} {}", Stage::LINK), 0);
  // Tokens run `{ c } { d } {}`, so the replay at 6 takes the second `{`, at 3.
  EXPECT_EQ(run.token(6)->partner, run.token(3));
}

TEST(Linking, MacroDefinitionDoesNotBecomeReplayTarget) {
  ScoreRun run;
  // A closed definition never enters the replay table, so the `{}` finds nothing to replay.
  EXPECT_LT(run.run("$m{c} {}", Stage::LINK), 0);
  EXPECT_EQ(run.error(), "再現すべき繰返し記述がありません\n1行目 ⇒ {}");
}

TEST(Linking, CallsAfterStopNeedNoDefinition) {
  ScoreRun run;
  // No definition named `later` exists; the call is accepted only because it follows `*STOP""`.
  EXPECT_EQ(run.run("c *STOP\"\" ${later}", Stage::LINK), 0) << run.error();
}

}  // namespace
}  // namespace zelvo
