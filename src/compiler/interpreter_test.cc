#include "compiler/interpreter.h"

#include <gtest/gtest.h>

#include "model/dump.h"
#include "source/brackets.h"
#include "support/compile_fixture.h"

namespace zelvo {
namespace {

using testing::CompileRun;

// The walk: which notes a score plays, and when.
struct WalkCase {
  const char* name;
  const char* score;
  std::vector<int> keys;
  std::vector<uint32_t> starts;
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, Plays) {
  const WalkCase& c = GetParam();
  CompileRun run;
  ASSERT_EQ(run.compile(std::string("x1 ") + c.score), 0) << run.error();
  EXPECT_EQ(run.keys(), c.keys);
  EXPECT_EQ(run.starts(), c.starts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkTest,
    ::testing::Values(
        WalkCase{"ZeroCountPlaysNothing", "{c}0 d", {62}, {0}},
        WalkCase{"GroupThreeTimes", "{c}3", {60, 60, 60}, {0, 960, 1920}},
        WalkCase{"NestedGroups", "{ {c8}2 d4 }2", {60, 60, 62, 60, 60, 62}, {0, 480, 960, 1920, 2400, 2880}},
        WalkCase{"ReplayOfGroup", "{c d} {}2", {60, 62, 60, 62, 60, 62}, {0, 960, 1920, 2880, 3840, 4800}},
        WalkCase{"NumberedGroups", "*{c} {d} *{}2 {}", {60, 62, 60, 60, 62}, {0, 960, 1920, 2880, 3840}},
        WalkCase{"DefinitionPlaysWhereWritten", "$m{c} ${m}2", {60, 60, 60}, {0, 960, 1920}},
        WalkCase{"DefinitionWithZeroCount", "$m{c}0 e ${m}2", {64, 60, 60}, {0, 960, 1920}},
        WalkCase{"MacroCallInGroup", "$m{c8}0 {${m} d8}2", {60, 62, 60, 62}, {0, 480, 960, 1440}},
        WalkCase{"StopEndsTheScore", "c *STOP\"\" d", {60}, {0}},
        WalkCase{"StopInsideGroup", "{c *STOP\"\" d}3 e", {60}, {0}},
        WalkCase{"DrumCommandPasses", "*DRUM\"A\" c", {60}, {0}},
        WalkCase{
            "ChordReplayWithLength", "[c e]2 ,4 ,", {60, 64, 60, 64, 60, 64}, {0, 0, 1920, 1920, 2880, 2880}},
        WalkCase{"TupletReplayWithLength",
                 "(c d e)4 ()2",
                 {60, 62, 64, 60, 62, 64},
                 {0, 320, 640, 960, 1600, 2240}},
        WalkCase{"ReplayInsideChordKeepsItsTarget",
                 "[c e]4 [g ,]4 ,",
                 {60, 64, 67, 60, 64, 67, 60, 64},
                 {0, 0, 960, 960, 960, 1920, 1920, 1920}},
        WalkCase{"ReplayInsideTupletKeepsItsTarget",
                 "(c d)4 (e ())2 ()",
                 {60, 62, 64, 60, 62, 64, 60, 62},
                 {0, 480, 960, 1920, 2400, 2880, 3840, 4320}},
        WalkCase{"MemberSkipIgnoresCapitals", "@- P9999 Vz @+ c", {60}, {0}},
        WalkCase{"MemberSkipUntilFinger", "@= Pzz #A0 c", {60}, {0}},
        WalkCase{"PassThroughWithoutLilyPond", "\"text\" c", {60}, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  const char* score;
  const char* error;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class WalkErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(WalkErrorTest, Reports) {
  const ErrorCase& c = GetParam();
  CompileRun run;
  EXPECT_NE(run.compile(c.score), 0);
  EXPECT_EQ(run.error(), c.error);
  EXPECT_EQ(run.song.songState, SONG_FAILED);
  EXPECT_EQ(run.song.eventList, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkErrorTest,
    ::testing::Values(
        ErrorCase{"OctaveWithDigit", "d\n<4", "記述ミスがあります\n2行目 ⇒ <4"},
        ErrorCase{"TieWithText", "d &4", "記述ミスがあります\n1行目 ⇒ &4"},
        ErrorCase{"CapitalNotACommand", "A", "記述ミスがあります\n1行目 ⇒ A"},
        ErrorCase{"CapitalJoinsTheTokenBefore", "d\n\nA", "記述ミスがあります\n1行目 ⇒ dA"},
        ErrorCase{"MemberCommandNotRecognised", "d\n\nQ5:", "記述ミスがあります\n3行目 ⇒ Q5:"},
        ErrorCase{"UnknownStarCommand", "*ABCD\"a\"", "記述ミスがあります\n1行目 ⇒ *ABCD\"a\""},
        ErrorCase{"UnterminatedText", "d\n\"abc", "楽譜スルーの記述が完結していません\n2行目 ⇒ \"abc"},
        ErrorCase{"LoneQuote", "\"", "楽譜スルーの記述が完結していません\n1行目 ⇒ \""},
        ErrorCase{"ChordReplayWithoutChord", "d\n,", "再現すべき和音・コードがありません\n2行目 ⇒ ,"},
        ErrorCase{"ChordReplayingItself", "x1 ([c ,])0\n,", "再現すべき和音・コードがありません\n2行目 ⇒ ,"},
        ErrorCase{"TupletReplayingItself", "x1 (c ())0 ()4", "再現すべき連符がありません\n1行目 ⇒ ()4"},
        ErrorCase{"TupletReplayWithoutTuplet", "[d m] ()", "再現すべき連符がありません\n1行目 ⇒ ()"},
        ErrorCase{"ErrorInsideMacroNamesItsLine", "$m{\nd3\n}0\n${m}",
                  "音長数値にミスがあります\n2行目 ⇒ d3"},
        ErrorCase{"ErrorInReplayNamesTheReplay", "(d r m)4\n\n()3", "音長数値にミスがあります\n3行目 ⇒ ()3"},
        ErrorCase{"FingerInChord", "[d #A1 m]",
                  "フィンガー宣言(#)は和音内や連符内では使えません\n1行目 ⇒ #A1"},
        ErrorCase{"FingerNotAMember", "#z0", "メンバー指定にミスがあります\n1行目 ⇒ #z0"},
        ErrorCase{"FingerWithoutMember", "#", "メンバー指定にミスがあります\n1行目 ⇒ #"},
        ErrorCase{"FingerTen", "#A10", "フィンガー指定にミスがあります\n1行目 ⇒ #A10"},
        ErrorCase{"FingerMissing", "#B", "フィンガー指定にミスがあります\n1行目 ⇒ #B"},
        ErrorCase{"MemberLetterWrong", "@Az", "メンバー宣言にミスがあります\n1行目 ⇒ @Az"},
        ErrorCase{"SkipModeWithTail", "@+1", "記述ミスがあります\n1行目 ⇒ @+1"},
        ErrorCase{"TooLongInAll", "{d1`279620}3", "演奏可能な総音長を越えました\n1行目 ⇒ d1`279620"},
        ErrorCase{"RawLengthOnItsLine", "d\ndi961", "微分音長は(i1～i960)です\n2行目 ⇒ di961"},
        ErrorCase{"DottedRawOnItsLine", "d\n\n_i9.", "微分音長に付点は使えません\n3行目 ⇒ _i9."},
        ErrorCase{"MultiplierOnItsLine", "d\nr4`1234567", "乗算数が大きすぎます\n2行目 ⇒ r4`1234567"},
        ErrorCase{"ProductOnItsLine", "d\n[d m]1`300000", "乗算による音長が長すぎます\n2行目 ⇒ ]1`300000"},
        ErrorCase{"NegativeOnItsLine", "d\nm8~4", "音長がマイナス値になりました\n2行目 ⇒ m8~4"},
        ErrorCase{"TotalOnItsLine", "d\n(d r)1`279620^1`279620",
                  "音長が長すぎます\n2行目 ⇒ )1`279620^1`279620"},
        ErrorCase{"LengthSyntax", "d\nm4z", "記述ミスがあります\n2行目 ⇒ m4z"}),
    [](const auto& info) { return std::string(info.param.name); });

// Work that produces nothing, or data piled onto the same moments without
// end, stops with its cause named. The free amounts are cut down so that each
// case stops in milliseconds; the allowances that grow with the output are
// the real ones.
struct RunawayCase {
  const char* name;
  const char* score;
  const char* message;  // with its line
};
void PrintTo(const RunawayCase& c, std::ostream* os) { *os << c.name; }

class RunawayTest : public ::testing::TestWithParam<RunawayCase> {};

WalkBudget smallBudget() {
  WalkBudget budget;
  budget.freeSteps = 100'000;
  budget.freeEvents = 100'000;
  budget.freeInsertWalk = 1'000'000;
  return budget;
}

TEST_P(RunawayTest, Stops) {
  const RunawayCase& c = GetParam();
  CompileRun run;
  ASSERT_EQ(run.run(c.score), 0) << run.error();
  Interpreter interpreter(run.song, run.reporter);
  interpreter.budget = smallBudget();
  EXPECT_EQ(interpreter.run(), COMMAND_REPORTED);
  EXPECT_EQ(run.error(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunawayTest,
    ::testing::Values(
        RunawayCase{"RepeatsOfNothing", "c\n{ { {\nv100 }999999 }999999 }999999",
                    "演奏データを生まない繰返しが多すぎます\n3行目 ⇒ v100"},
        RunawayCase{"MacroChainAddingNothing", "$a{ o4 }0 $b{ ${a}999 }0 $c{ ${b}999 }0\nc ${c}999",
                    "演奏データを生まない繰返しが多すぎます\n1行目 ⇒ o4"},
        RunawayCase{"ReplaysAddingNothing", "x1 (c d)0\n{ { ()0 }999999 }999999",
                    "演奏データを生まない繰返しが多すぎます\n2行目 ⇒ ()0"},
        // Notes of length 0 sound nothing.
        RunawayCase{"ZeroLengthNotes", "l0 { {\n{ c }999999 }999999 }999999",
                    "演奏データを生まない繰返しが多すぎます\n2行目 ⇒ c"},
        // Member commands take no time: the song would grow without end at
        // one moment.
        RunawayCase{"TimelessControls", "c { {\n{ V100 }999999 }999999 }999999",
                    "同じ時刻に重なるデータが多すぎます\n2行目 ⇒ V100"},
        RunawayCase{"TimelessMacros", "$a{ V100 }0 $b{ ${a}999 }0 $c{ ${b}999 }0\nc ${c}999",
                    "同じ時刻に重なるデータが多すぎます\n1行目 ⇒ V100"},
        // Member commands take no time: each repeat piles another gradual
        // change onto the same whole note.
        RunawayCase{"GradualChangesPiledUp", "#A0 c1\n{ V0:1 V127:1 }999999",
                    "同じ時刻に重なるデータが多すぎます\n2行目 ⇒ V0:1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same cut-down free amounts let a score of any size through: what it
// may spend grows with what it produces. Sixteen members with chords,
// tuplets, controllers and repeats, and a written-out score of more tokens
// than the free steps.
TEST(WalkBudget, GrowsWithWhatTheScoreProduces) {
  std::string repeated;
  for (char member : std::string("ABCDEFGHIJKLMNOZ"))
    repeated += std::string("#") + member + "0 x1 o4 { { c8 V100 d16 e16 [c e g]8 (c d e)8 v90 V+1:4 }50 }16\n";
  std::string writtenOut = "x1\n";
  for (int line = 0; line < 20'000; ++line) writtenOut += "c64 d e f g a b c\n";
  for (const std::string& score : {repeated, writtenOut}) {
    CompileRun run;
    ASSERT_EQ(run.run(score), 0) << run.error();
    Interpreter interpreter(run.song, run.reporter);
    interpreter.budget = smallBudget();
    ASSERT_EQ(interpreter.run(), 0) << run.error();
    EXPECT_GT(interpreter.steps, smallBudget().freeSteps);
    EXPECT_GT(run.song.eventCount(), smallBudget().freeEvents);
    // Insertions step over about one event each, however many fingers.
    EXPECT_LT(run.song.insertWalk(), run.song.eventCount() * 2);
  }
}

// While the walk collects events, the count of times it has cheaply is
// only a lower bound (new highest times): a first finger that reaches far
// ahead leaves later fingers' times uncounted. The exact count decides:
// many notes under one long line compile, timeless data at one moment
// does not.
TEST(WalkBudget, EventsPerTimeCountsTimesExactlyBeforeRefusing) {
  WalkBudget tight;
  tight.freeEvents = 1'000;
  tight.eventsPerTime = 4;
  struct Case {
    const char* score;
    const char* error;  // null: compiles
  };
  for (const Case& c : {Case{"#A0 x1 { c1 }100\n#A1 x1 { c64 d64 e64 f64 }1500", nullptr},
                        Case{"#A0 x1 { c1 }100\n#A1 x1 c { { V100 }99 }99", "同じ時刻に重なるデータが多すぎます\n2行目 ⇒ V100"}}) {
    CompileRun run;
    ASSERT_EQ(run.run(c.score), 0) << run.error();
    Interpreter interpreter(run.song, run.reporter);
    interpreter.budget = tight;
    if (!c.error) {
      EXPECT_EQ(interpreter.run(), 0) << run.error();
      EXPECT_EQ(run.song.eventCount(), 2u * (100 + 6000));
      EXPECT_GT(run.song.eventCount(), tight.freeEvents + tight.eventsPerTime * 101);
    } else {
      EXPECT_EQ(interpreter.run(), COMMAND_REPORTED);
      EXPECT_EQ(run.error(), c.error);
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define ZELVO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELVO_SANITIZED 1
#endif
#endif

// Large honest scores with the real budget: millions of notes in plain
// repeats, and every finger of every member. Several seconds under the
// sanitizers, so there only the second runs.
TEST(WalkBudget, LargeScoresCompile) {
#ifndef ZELVO_SANITIZED
  {
    // Five million notes, no count above 2: the walk takes some seven
    // million tokens.
    CompileRun run;
    ASSERT_EQ(run.run("x1 { { { c64 d e f g a b c }25 }5000 }5"), 0) << run.error();
    Interpreter interpreter(run.song, run.reporter);
    ASSERT_EQ(interpreter.run(), 0) << run.error();
    EXPECT_EQ(run.song.eventCount(), 10'000'000u);
  }
#endif
  std::string all;
  for (char member : std::string("ABCDEFGHIJKLMNOZ"))
    for (int f = 0; f < 10; ++f)
      all += std::string("#") + member + std::to_string(f) + " x1 o" + std::to_string(2 + f % 5) + " { c16 [d f]16 (e g a)8 }20\n";
  CompileRun run;
  ASSERT_EQ(run.compile(all, true), 0) << run.error();
  EXPECT_EQ(run.notes().size(), 160u * 20 * 6);
}

TEST(WalkDepth, ReplaysPastTheNestingLimitAreRefused) {
  // Each chord structure alone stays within the limit the bracket check
  // keeps; the replay of the first from deep inside the second does not.
  const int half = NESTING_LIMIT / 2 + 1;
  const std::string chords = std::string(half, '[') + "c" + std::string(half, ']');
  std::string inner = std::string(half, '[') + "," + std::string(half, ']');
  CompileRun run;
  EXPECT_EQ(run.compile("x1 " + chords + "\n" + inner), COMMAND_REPORTED);
  EXPECT_EQ(run.error(), "括弧や繰返しの入れ子が深すぎます\n2行目 ⇒ ,");

  CompileRun shallow;
  EXPECT_EQ(shallow.compile("x1 [[c]]\n[[,]]"), 0) << shallow.error();
}

TEST(WalkDepth, BracketsAcrossAMacroEdgeNeverReachTheWalk) {
  // Twelve bytes that once recursed without end in the tuplet pre-scan.
  for (const char* score : {"$a{(}0 ${a})", "$a{[}0 ${a}]"}) {
    CompileRun run;
    EXPECT_LT(run.compile(score), 0) << score;
    EXPECT_EQ(run.error().substr(0, run.error().find('\n')),
              score[3] == '(' ? "マクロ領域と連符が交錯しています" : "マクロ領域と和音が交錯しています");
  }
}

TEST(FingerDeclaration, NotesGoToTheNamedFinger) {
  CompileRun run;
  ASSERT_EQ(run.compile("x1 c #B2 x1 d8 #Z9 m #A0 f"), 0) << run.error();
  const auto notes = run.notes();
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].channel, 0);
  EXPECT_EQ(notes[0].finger, 0);
  EXPECT_EQ(notes[1].channel, 1);
  EXPECT_EQ(notes[1].finger, 2);
  // Each finger keeps its own place and settings: Z9 starts at 0 with the
  // solfège set, A0 goes on after its first note.
  EXPECT_EQ(notes[2].channel, 9);
  EXPECT_EQ(notes[2].finger, 9);
  EXPECT_EQ(notes[2].key, 64);
  EXPECT_EQ(notes[2].start, 0u);
  EXPECT_EQ(notes[3].key, 65);
  EXPECT_EQ(notes[3].start, 960u);
  EXPECT_EQ(run.song.members[1].hasNotes, 1);
  EXPECT_EQ(run.song.members[2].hasNotes, 0);
}

TEST(MemberDeclaration, Selections) {
  struct Case {
    const char* score;
    std::vector<int> selected;
  };
  for (const Case& c : {Case{"@BZ", {1, 9}}, Case{"#C0 @", {2}},
                        Case{"@~", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
                        Case{"@~AJKLMNO", {1, 2, 3, 4, 5, 6, 7, 8, 9}}, Case{"@- @B @+", {0}}}) {
    CompileRun run;
    ASSERT_EQ(run.compile(c.score), 0) << c.score << run.error();
    std::vector<int> selected;
    for (int ch = 0; ch < MEMBER_COUNT; ++ch)
      if (run.song.members[ch].selected) selected.push_back(ch);
    EXPECT_EQ(selected, c.selected) << c.score;
  }
}

TEST(Tie, LengthensAStaccatoNoteAndMovesItsNoteOff) {
  CompileRun run;
  ASSERT_EQ(run.compile("x1 c/.. & e c"), 0) << run.error();
  const auto offs = run.events(TIED_NOTE_OFF);
  ASSERT_EQ(offs.size(), 1u);
  EXPECT_EQ(offs[0]->time, 960u);
  EXPECT_EQ(offs[0]->column, 32u);
  // The list stays in time order, with the moved note-off before e's note-on.
  uint32_t last = 0;
  for (const SongEvent* e = run.song.eventList; e; e = e->next) {
    EXPECT_GE(e->time, last);
    last = e->time;
    if (e->next) {
      EXPECT_EQ(e->next->prev, e);
    }
  }
  EXPECT_EQ(offs[0]->next->kind, 0);
  EXPECT_EQ(run.song.eventTail->prev->next, run.song.eventTail);
}

TEST(Tie, ChordTiesAllItsNotesAndANoteOnlyItself) {
  CompileRun run;
  ASSERT_EQ(run.compile("x1 [c e (g a)4]2/ & c8 [d f] c/ &"), 0) << run.error();
  const auto offs = run.events(TIED_NOTE_OFF);
  // g ends inside the chord, so only the notes sounding at its end are tied.
  ASSERT_EQ(offs.size(), 4u);
  std::vector<int> keys;
  for (const SongEvent* e : offs) keys.push_back(e->data1());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<int>{60, 60, 64, 69}));
}

// A chord's note-offs are linked for the tie through the place their text
// would take: no link may outlive the walk, or a tied note-off would look
// as if it carried a text and survive the pruning of dead events.
TEST(Tie, ChordLinksLeaveNoTextBehind) {
  for (const char* score : {"x1 [c e g]4 & [c e g]4 [d f]", "x1 [c e (g a)4]2/ & c8 [d f] c/ &",
                            "x1 [c [e g]8 b]4 & [c e g b]4", "#A0 x1 [c e]4 #A1 x1 [d f]2 & [d f]2"}) {
    SCOPED_TRACE(score);
    CompileRun walked;
    ASSERT_EQ(walked.compile(score), 0) << walked.error();
    size_t offs = 0;
    for (const SongEvent* e = walked.song.eventList; e; e = e->next) {
      if (e->kind != NOTE_OFF && e->kind != TIED_NOTE_OFF) continue;
      ++offs;
      EXPECT_EQ(e->text, nullptr);
    }
    EXPECT_GE(offs, 4u);
    CompileRun finished;
    ASSERT_EQ(finished.compile(score, true), 0) << finished.error();
    for (const SongEvent* e = finished.song.eventList; e; e = e->next) {
      EXPECT_FALSE(e->midi == 0 && !e->text) << "dead event at " << e->time;
      if (e->kind == NOTE_OFF) {
        EXPECT_NE(e->partner, nullptr);
      }
    }
  }
}

TEST(Tie, AtTheStartDoesNothing) {
  CompileRun run;
  ASSERT_EQ(run.compile("& x1 c"), 0) << run.error();
  EXPECT_TRUE(run.events(TIED_NOTE_OFF).empty());
  EXPECT_EQ(run.notes().size(), 1u);
}

TEST(PassThrough, BecomesANotationText) {
  CompileRun run(true);
  ASSERT_EQ(run.compile("\"\\\\fermata\" \"\""), 0) << run.error();
  const auto records = run.notation();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->kind, NOTATION_TEXT);
  EXPECT_EQ(std::u16string(records[0]->paramText), u"\\\\fermata");
  EXPECT_EQ(std::u16string(records[1]->paramText), u"");
}

TEST(Replay, RestoresTheSwappedText) {
  CompileRun run;
  ASSERT_EQ(run.compile("x1 [c e]2 ,8 (c d)4 ()16"), 0) << run.error();
  EXPECT_EQ(toUtf8(run.token(4)->view()), "]2");
  ASSERT_NE(run.token(9), nullptr);
  EXPECT_EQ(toUtf8(run.token(9)->view()), ")4");
  EXPECT_FALSE(run.interpreter->replaying);
}

TEST(Walk, DepthsReturnToZero) {
  CompileRun run;
  ASSERT_EQ(run.compile("x1 $m{c}0 {c} {${m} {}}2 ${m}3"), 0) << run.error();
  EXPECT_EQ(run.interpreter->groupDepth, 0);
  EXPECT_EQ(run.interpreter->macroCallDepth, 0);
  EXPECT_EQ(run.interpreter->contexts.size(), 1u);
  EXPECT_EQ(run.notes().size(), 8u);
}

TEST(Walk, RangeLineStaysOnTheReplayOrCall) {
  CompileRun run;
  ASSERT_EQ(run.compile("$m{\nd\n}0\n\n${m}"), 0) << run.error();
  const auto notes = run.events(NOTE_OFF);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->line, 5u);
  EXPECT_EQ(notes[0]->partner->line, 2u);
}

TEST(CompileTokens, RunsTheTimelinePasses) {
  CompileRun run;
  ASSERT_EQ(run.compile("x1 c d _ e", true), 0) << run.error();
  // At the starting tempo 960 ticks are 120 steps; the rest's placeholder is gone.
  EXPECT_EQ(run.starts(), (std::vector<uint32_t>{0, 120, 360}));
  EXPECT_EQ(run.song.songEnd, 480u);
  for (const SongEvent* e = run.song.eventList; e; e = e->next) EXPECT_TRUE(e->midi != 0 || e->text);
}

TEST(Dump, EventsAndNotationInAStableForm) {
  CompileRun run(true);
  ASSERT_EQ(run.compile("x1 c8/\nv90 y- b"), 0) << run.error();
  EXPECT_EQ(dumpEvents(run.song),
            "events 5 end=960\n"
            "0 tick=0 on 90 60 100 finger=0 line=1 step=35 accidental=0\n"
            "360 tick=480 off 90 60 0 finger=0 line=1\n"
            "480 tick=480 dynamics 00 0 0 finger=0 line=2\n"  // its text went to the note
            "480 tick=480 on 90 70 90 finger=0 line=2 step=41 accidental=-1 text=v90\n"
            "840 tick=960 off 90 70 0 finger=0 line=2\n");
  EXPECT_EQ(
      dumpNotation(run.song),
      "notation A0\n"
      "  note value=36 length=480 param=0 accidental=0 staccato=2 short=0 dynamics=0 bend=0 marks=00\n"
      "  key value=6 length=0 param=0 accidental=0 staccato=0 short=0 dynamics=0 bend=0 marks=00\n"
      "  note value=42 length=480 param=0 accidental=-1 staccato=2 short=0 dynamics=9 bend=0 marks=00\n");
}

// What the handlers of member, star and chord-name commands are handed.
std::vector<std::string> handedOver;
int recordToken(Interpreter&, ScoreToken& token) {
  handedOver.push_back(toUtf8(token.view()));
  return COMMAND_DONE;
}

TEST(CommandHooks, OtherCommandsReachTheirHandlers) {
  handedOver.clear();
  CompileRun run;
  run.hooks.memberCommand = recordToken;
  run.hooks.starCommand = recordToken;
  run.hooks.chordName = recordToken;
  ASSERT_EQ(run.compile("x1 P5 *TEXT\"a\" 'C7'4 ,8 [c e] 'Am'2 , \\+ %120 *STOP\"\" Q1"), 0) << run.error();
  // A replay of a chord name swaps the chord name's own text.
  EXPECT_EQ(handedOver,
            (std::vector<std::string>{"P5", "*TEXT\"a\"", "'C7'4", "'C7'8", "'Am'2", "'Am'", "\\+", "%120"}));
  EXPECT_EQ(toUtf8(run.token(3)->view()), "'C7'4");
  EXPECT_EQ(toUtf8(run.song.finger(0, 0).lastChord->view()), "'Am'2");
}

// The chain of a chord's note-offs shares its place with the event text:
// no note-off may keep a link once the walk has ended, also when the walk
// stopped inside a chord.
class ChordLinkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(ChordLinkTest, NoneOutlivesTheWalk) {
  const WalkCase& c = GetParam();
  CompileRun run;
  run.compile(std::string("x1 ") + c.score);
  EXPECT_EQ(run.keys(), c.keys);
  size_t offs = 0;
  for (const SongEvent* e = run.song.eventList; e; e = e->next) {
    if (e->kind != NOTE_OFF && e->kind != TIED_NOTE_OFF) continue;
    ++offs;
    EXPECT_EQ(e->chordNext, nullptr) << "note-off at " << e->time;
  }
  EXPECT_EQ(offs, c.keys.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChordLinkTest,
    ::testing::Values(WalkCase{"PlainChord", "[c e g]4 &c", {60, 64, 67, 60}, {}},
                      WalkCase{"ChordInChord", "[c [d e]8 g]4 &", {60, 62, 64, 67}, {}},
                      WalkCase{"TupletInChord", "[c (d e)4 g]2 &", {60, 62, 67, 64}, {}},
                      WalkCase{"ChordNameInChord", "[c 'C'4 a]2 &", {60, 60, 64, 67, 69}, {}},
                      WalkCase{"RepeatedChords", "{[c e] [d f]8}3",
                               {60, 64, 62, 65, 60, 64, 62, 65, 60, 64, 62, 65}, {}},
                      WalkCase{"ChordThenNote", "[c e]4 d & d", {60, 64, 62, 62}, {}},
                      WalkCase{"ChordThenRest", "[c e]4 _ d", {60, 64, 62}, {}},
                      WalkCase{"ChordInTuplet", "([c e] d)4 & d", {60, 64, 62, 62}, {}},
                      WalkCase{"ChordNameAfterChord", "[c e]4 'C'4 &", {60, 64, 60, 64, 67}, {}},
                      WalkCase{"OtherFingerBetween", "#A0 x1 [c e]4 #B0 x1 [d f]4 #A0 & c", {60, 64, 62, 65, 60}, {}},
                      WalkCase{"StoppedAfterChord", "[c e [d f]8 g] *STOP\"\" a", {60, 64, 62, 65, 67}, {}},
                      // The report releases the song with its linked note-offs.
                      WalkCase{"ErrorAfterChords", "[c e [d f]8 g] ()", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A compile joins ties at the walk's end, before the events are linked;
// the passes join them when a walk leaves them. Both must give the same
// song: every event, time and partner. The many-finger case is large enough
// for the events to be moved into list order after the join.
struct EarlyTieCase {
  const char* name;
  std::string score;
  size_t sounding;  // notes left after the ties are joined
};
void PrintTo(const EarlyTieCase& c, std::ostream* os) { *os << c.name; }

class EarlyTieTest : public ::testing::TestWithParam<EarlyTieCase> {};

TEST_P(EarlyTieTest, GivesTheSongThePassesGive) {
  const EarlyTieCase& c = GetParam();
  CompileRun left, joined;
  joined.ties = Interpreter::Ties::JOINED;
  ASSERT_EQ(left.compile(c.score, true), 0) << left.error();
  ASSERT_EQ(joined.compile(c.score, true), 0) << joined.error();
  EXPECT_EQ(dumpEvents(joined.song), dumpEvents(left.song));
  EXPECT_EQ(joined.notes().size(), c.sounding);
  EXPECT_TRUE(joined.song.noteIndex(joined.song.finger(0, 0)).empty()) << "the index is dropped after the join";
}

std::string manyFingerTies() {
  std::string score;
  for (int f = 0; f < 40; ++f)
    score += "#" + std::string(1, "ABCDEFGHIJ"[f / 10 % 10]) + std::to_string(f % 10) + " x1 o4 { c4 & c8 d8 & d8 e8 \"1\" e4 }150\n";
  return score;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyTieTest,
    ::testing::Values(EarlyTieCase{"TwoQuarters", "x1 c & c d", 2},
                      EarlyTieCase{"StaccatoToOtherPitch", "x1 c/.. & e c", 3},
                      EarlyTieCase{"ChordsAndTuplets", "x1 [c e (g a)4]2/ & c8 [d f] c/ & (c & c d)4 d", 9},
                      EarlyTieCase{"ThreeNotesInARepeat", "x1 { c8 & c8 & c8 d }3", 6},
                      EarlyTieCase{"TwoFingers", "#A0 x1 c & c e & e #A1 x1 c & d & d", 4},
                      EarlyTieCase{"ManyFingersMoved", manyFingerTies(), 40 * 150 * 4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo
