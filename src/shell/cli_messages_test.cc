/*
 * Tests the three command-line message helpers against tables of cases: tokenColumn reads a score
 * held by an in-memory platform, compileErrorLine formats errors in English and Japanese, and
 * scoreArgumentProblem explains refused score arguments. Each table is run in a loop, so a new
 * case needs only a new row.
 */
#include "shell/cli_messages.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/memory_platform.h"

namespace zelvo {
namespace {

using testing::MemoryPlatform;

TEST(TokenColumn, OnlyWhereTheTokenStandsOnceOnItsLine) {
  MemoryPlatform platform;
  platform.files[u"/s/a.zlv"] = "\xEF\xBB\xBF" "x1 c d e\r\n@A P0 V100\r\n曲 [c e g\r\n[c] [d\r\n";
  const struct {
    uint32_t line;
    const char16_t* token;
    uint32_t column;
  } cases[] = {
      {1, u"x1", 1},  {1, u"e", 8},   {2, u"P0", 4},  {2, u"V100", 7},
      {3, u"[", 3},   // after a CJK character: columns count characters
      {4, u"[", 0},   // twice on the line
      {2, u"x1", 0},  // not on that line (out of a macro)
      {9, u"c", 0},   // no such line
      {0, u"c", 0},   {1, u"", 0},
  };
  // The streamed line and token name the failing row, which the compared values alone would not
  // show.
  for (const auto& c : cases)
    EXPECT_EQ(tokenColumn(platform, u"/s/a.zlv", c.line, c.token), c.column) << c.line << " " << toUtf8(c.token);
  // A file the platform does not hold gives 0, the same answer as an unknown column.
  EXPECT_EQ(tokenColumn(platform, u"/s/missing.zlv", 1, u"x1"), 0u);
}

// Each row copies one of four prepared errors and sets only its message, so one error shape is
// checked in both languages.
TEST(CompileErrorLine, InBothLanguages) {
  SyntaxErrorShown single;
  single.hasLine = true;
  single.line = 12;
  single.hasLineText = true;
  single.lineText = u"[";
  SyntaxErrorShown twice = single;
  twice.line = 9;
  twice.otherLine = 4;
  twice.lineText = u"*HEAD";
  // Without a line the expected text is "FILE: message", and the message's line break comes out as
  // a blank so the error stays on one line.
  SyntaxErrorShown whole;
  // Without line text the " ⇒ token" tail is left out, and column 0 leaves out the column.
  SyntaxErrorShown noText = single;
  noText.hasLineText = false;
  const struct {
    const SyntaxErrorShown* error;
    const char16_t* message;
    uint32_t column;
    Language language;
    const char16_t* expected;
  } cases[] = {
      {&single, u"bracket not closed", 5, Language::ENGLISH, u"a.zlv:12:5: bracket not closed ⇒ ["},
      {&single, u"括弧の対が完結していません", 0, Language::JAPANESE, u"a.zlv:12: 括弧の対が完結していません ⇒ ["},
      {&twice, u"command given twice", 1, Language::ENGLISH, u"a.zlv:9:1: command given twice (also line 4) ⇒ *HEAD"},
      {&twice, u"コマンドが重複しています", 1, Language::JAPANESE,
       u"a.zlv:9:1: コマンドが重複しています (4行目：9行目) ⇒ *HEAD"},
      {&whole, u"the song is too long\n(about 3 days of playing)", 0, Language::ENGLISH,
       u"a.zlv: the song is too long (about 3 days of playing)"},
      {&noText, u"syntax error", 0, Language::ENGLISH, u"a.zlv:12: syntax error"},
  };
  for (const auto& c : cases) {
    SyntaxErrorShown e = *c.error;
    e.message = c.message;
    EXPECT_EQ(toUtf8(compileErrorLine(u"a.zlv", e, c.column, c.language)), toUtf8(c.expected));
  }
}

// Rows cover one good score, none, an empty name, and several names with and without a `*` option;
// only without one is the shell hint added, on a second line starting "zelvo: ".
TEST(ScoreArguments, SayWhatIsWrong) {
  const struct {
    std::vector<std::string> scores;
    bool sawLetters;
    const char* expected;
  } cases[] = {
      {{"song.zlv"}, false, ""},
      {{}, true, "no score given"},
      {{""}, false, "the score's name is empty"},
      {{"a.zlv", "b.zlv"}, true, "2 scores given (a.zlv, b.zlv); give one"},
      {{"a.zlv", "b.zlv"}, false,
       "2 scores given (a.zlv, b.zlv); give one\nzelvo: an unquoted option such as *c is replaced by the shell with "
       "the names of the files that end in those letters; quote it: '*c'"},
      // `*ec` met two files ending in "ec" (and "z" is no option letter).
      {{"zspec", "rec", "song.zlv"}, false,
       "3 scores given (zspec, rec, song.zlv); give one\nzelvo: an unquoted option such as *ec is replaced by the "
       "shell with the names of the files that end in those letters; quote it: '*ec'"},
  };
  for (const auto& c : cases) EXPECT_EQ(scoreArgumentProblem(c.scores, c.sawLetters), c.expected);
}

}  // namespace
}  // namespace zelvo
