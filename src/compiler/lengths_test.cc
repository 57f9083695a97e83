/*
 * Table-driven tests for the length and gate parsers, each row run on a fresh ScoreRun so any
 * report it makes can be read back. Length rows call parseLength with a default of 960 and compare
 * the result, plus the shown message when it is LENGTH_REPORTED; other rows must leave no report.
 * Gate rows start from a leftover fixed gate and check what parseGate writes to the finger. A last
 * test pins notationGranule's rounding.
 */
#include "compiler/lengths.h"

#include <gtest/gtest.h>

#include "support/score_fixture.h"

namespace zelvo {
namespace {

using testing::ScoreRun;

// The message part of the last report, without its line.
std::string messageOf(const ScoreRun& run) {
  std::string text = run.error();
  // Cutting at the first newline keeps the line part of the report out of the expected strings.
  return text.substr(0, text.find('\n'));
}

struct LengthCase {
  const char* name;
  const char16_t* text;
  LengthMode mode;
  int32_t expected;     // ticks, or LENGTH_SYNTAX / LENGTH_REPORTED
  // Rows that expect ticks or LENGTH_SYNTAX use "" here; it is compared only for LENGTH_REPORTED.
  const char* message;  // for LENGTH_REPORTED
};
// Lets gtest name a failing row instead of dumping its bytes.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class LengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthTest, Parses) {
  const LengthCase& c = GetParam();
  ScoreRun run;
  // 960 is what an empty term becomes: "EmptyIsDefault" expects 960 and "^8" expects 960 + 480 =
  // 1440.
  const int32_t result = parseLength(run.song, run.reporter, 960, c.mode, c.text);
  EXPECT_EQ(result, c.expected);
  if (c.expected == LENGTH_REPORTED) {
    EXPECT_EQ(messageOf(run), c.message);
  } else {
    // A syntax result must not show anything, because the general message belongs to the caller;
    // run.error() is printed to show what was reported.
    EXPECT_TRUE(run.ui.boxes.empty()) << run.error();
  }
}

// Worked totals: "4^8.^i5" is 960 + 720 + 5 = 1685 and "16`3`2" is 240·3·2 = 1440. "1`279620" is
// 3840·279620 = 1073740800, just under the multiplier cap, while "1`999999" passes that cap and
// two 1`279620 terms pass the total limit. "4..." and "2:8" after a note fail on leftover text,
// and "4/" fails only because LENGTH_REQUIRED forbids a gate slash. The lambda names each instance
// after its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, LengthTest,
    ::testing::Values(
        LengthCase{"Quarter", u"4", LENGTH_NOTE, 960, ""}, LengthCase{"Whole", u"1", LENGTH_NOTE, 3840, ""},
        LengthCase{"SixtyFourth", u"64", LENGTH_NOTE, 60, ""}, LengthCase{"Zero", u"0", LENGTH_NOTE, 0, ""},
        LengthCase{"Dotted", u"4.", LENGTH_NOTE, 1440, ""},
        LengthCase{"DoubleDotted", u"4..", LENGTH_NOTE, 1680, ""},
        LengthCase{"DoubleDottedSixtyFourth", u"64..", LENGTH_NOTE, 105, ""},
        LengthCase{"TripleDotIsSyntax", u"4...", LENGTH_NOTE, LENGTH_SYNTAX, ""},
        LengthCase{"TiedTerms", u"2^8", LENGTH_NOTE, 2400, ""},
        LengthCase{"SubtractedTerm", u"1~4", LENGTH_NOTE, 2880, ""},
        LengthCase{"ThreeTerms", u"4^8.^i5", LENGTH_NOTE, 1685, ""},
        LengthCase{"Multiplied", u"8`3", LENGTH_NOTE, 1440, ""},
        LengthCase{"MultipliedTwice", u"16`3`2", LENGTH_NOTE, 1440, ""},
        LengthCase{"MultiplierBindsToItsTerm", u"4^8`2", LENGTH_NOTE, 1920, ""},
        LengthCase{"Raw", u"i7", LENGTH_NOTE, 7, ""}, LengthCase{"RawLimit", u"i960", LENGTH_NOTE, 960, ""},
        LengthCase{"EmptyIsDefault", u"", LENGTH_NOTE, 960, ""},
        LengthCase{"EmptyTermIsDefault", u"^8", LENGTH_NOTE, 1440, ""},
        LengthCase{"GateMayFollow", u"8/", LENGTH_NOTE, 480, ""},
        LengthCase{"RollMayFollowBracket", u"2:8", LENGTH_BRACKET, 1920, ""},
        LengthCase{"RollNotAfterNote", u"2:8", LENGTH_NOTE, LENGTH_SYNTAX, ""},
        LengthCase{"RequiredMissing", u"", LENGTH_REQUIRED, LENGTH_SYNTAX, ""},
        LengthCase{"RequiredNoGate", u"4/", LENGTH_REQUIRED, LENGTH_SYNTAX, ""},
        LengthCase{"TrailingLetter", u"4x", LENGTH_NOTE, LENGTH_SYNTAX, ""},
        LengthCase{"MultiplierZero", u"4`0", LENGTH_NOTE, LENGTH_SYNTAX, ""},
        LengthCase{"MultiplierMissing", u"4`", LENGTH_NOTE, LENGTH_SYNTAX, ""},
        LengthCase{"RawWithoutDigits", u"i", LENGTH_NOTE, LENGTH_SYNTAX, ""},
        LengthCase{"RawTooLong", u"i961", LENGTH_NOTE, LENGTH_REPORTED, "微分音長は(i1～i960)です"},
        LengthCase{"RawZero", u"i0", LENGTH_NOTE, LENGTH_REPORTED, "微分音長は(i1～i960)です"},
        LengthCase{"RawDotted", u"i5.", LENGTH_NOTE, LENGTH_REPORTED, "微分音長に付点は使えません"},
        LengthCase{"BadNoteValue", u"3", LENGTH_NOTE, LENGTH_REPORTED, "音長数値にミスがあります"},
        LengthCase{"BadNoteValue128", u"128", LENGTH_NOTE, LENGTH_REPORTED, "音長数値にミスがあります"},
        LengthCase{"MultiplierSevenDigits", u"4`1000000", LENGTH_NOTE, LENGTH_REPORTED,
                   "乗算数が大きすぎます"},
        LengthCase{"MultipliedTooLong", u"1`999999", LENGTH_NOTE, LENGTH_REPORTED,
                   "乗算による音長が長すぎます"},
        LengthCase{"Negative", u"4~2", LENGTH_NOTE, LENGTH_REPORTED, "音長がマイナス値になりました"},
        LengthCase{"TotalTooLong", u"1`279620^1`279620", LENGTH_NOTE, LENGTH_REPORTED, "音長が長すぎます"},
        LengthCase{"JustBelowLimit", u"1`279620", LENGTH_NOTE, 1073740800, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct GateCase {
  const char* name;
  const char16_t* text;
  int32_t result;
  uint8_t mode;
  int32_t value;
  // mode and value are compared only when result is 0; other rows fill them with 0.
  const char* message;
};
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class GateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(GateTest, SetsGate) {
  const GateCase& c = GetParam();
  ScoreRun run;
  Finger& f = run.song.finger(0, 0);
  // A gate left over from an earlier note, to see what is kept.
  f.gateMode = GATE_FIXED;
  f.gateValue = 123;
  EXPECT_EQ(parseGate(run.song, run.reporter, f, c.text), c.result);
  if (c.result == LENGTH_REPORTED) {
    EXPECT_EQ(messageOf(run), c.message);
    // A reported error ends the check without looking at the finger.
    return;
  }
  // For LENGTH_SYNTAX the finger is not compared, so those rows say nothing about whether the
  // leftover gate survives.
  if (c.result == 0) {
    EXPECT_EQ(f.gateMode, c.mode);
    EXPECT_EQ(f.gateValue, c.value);
  }
}

// Texts include the length before the slash, as after a note letter. "8" has no slash and clears
// the leftover gate, while "" keeps 123. "/0" is percent zero, but "/8" and "/i30" are fixed gates
// of 480 and 30 ticks. "/3" shows parseLength's note-value message through parseGate, and "//.."
// fails because two dots are allowed only after one slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, GateTest,
    ::testing::Values(GateCase{"EmptyKeepsPrevious", u"", 0, GATE_FIXED, 123, ""},
                      GateCase{"LengthWithoutGateClears", u"8", 0, GATE_NONE, 0, ""},
                      GateCase{"OneSlash", u"4/", 0, GATE_PERCENT, -25000, ""},
                      GateCase{"OneSlashDot", u"4/.", 0, GATE_PERCENT, -12500, ""},
                      GateCase{"OneSlashTwoDots", u"4/..", 0, GATE_PERCENT, -6250, ""},
                      GateCase{"OneSlashThreeDots", u"4/...", 0, GATE_PERCENT, -3125, ""},
                      GateCase{"TwoSlashes", u"//", 0, GATE_PERCENT, -50000, ""},
                      GateCase{"TwoSlashesDot", u"//.", 0, GATE_PERCENT, -37500, ""},
                      GateCase{"ThreeSlashesDot", u"///.", 0, GATE_PERCENT, -62500, ""},
                      GateCase{"FourSlashes", u"////", 0, GATE_PERCENT, -87500, ""},
                      GateCase{"FiveSlashes", u"/////", LENGTH_SYNTAX, 0, 0, ""},
                      GateCase{"FourSlashesDot", u"////.", LENGTH_SYNTAX, 0, 0, ""},
                      GateCase{"TwoSlashesTwoDots", u"//..", LENGTH_SYNTAX, 0, 0, ""},
                      GateCase{"PercentMinus", u"/-30", 0, GATE_PERCENT, -30000, ""},
                      GateCase{"PercentPlus", u"4/+100", 0, GATE_PERCENT, 100000, ""},
                      GateCase{"PercentZero", u"/0", 0, GATE_PERCENT, 0, ""},
                      GateCase{"EqualsClears", u"/=", 0, GATE_NONE, 0, ""},
                      GateCase{"AddTicks", u"/^8", 0, GATE_ADD, 480, ""},
                      GateCase{"SubtractTicks", u"/~16", 0, GATE_ADD, -240, ""},
                      GateCase{"FixedLength", u"/8", 0, GATE_FIXED, 480, ""},
                      GateCase{"FixedRaw", u"/i30", 0, GATE_FIXED, 30, ""},
                      GateCase{"PercentTooLarge", u"/+101", LENGTH_REPORTED, 0, 0,
                               "スタッカート値の指定範囲は(-100～+100)です"},
                      GateCase{"PercentWithoutDigits", u"/-", LENGTH_SYNTAX, 0, 0, ""},
                      GateCase{"OtherCharacter", u"/x", LENGTH_SYNTAX, 0, 0, ""},
                      GateCase{"FixedLengthError", u"/3", LENGTH_REPORTED, 0, 0, "音長数値にミスがあります"}),
    [](const auto& info) { return std::string(info.param.name); });

// 7 and 29 rise to the 15-tick minimum, 320 drops its remainder of 5 to give 315, and 30 and 960
// are already whole granules.
TEST(NotationGranule, RoundsDownWithAMinimum) {
  EXPECT_EQ(notationGranule(0), 0);
  EXPECT_EQ(notationGranule(7), 15);
  EXPECT_EQ(notationGranule(29), 15);
  EXPECT_EQ(notationGranule(30), 30);
  EXPECT_EQ(notationGranule(320), 315);
  EXPECT_EQ(notationGranule(960), 960);
}

}  // namespace
}  // namespace zelvo
