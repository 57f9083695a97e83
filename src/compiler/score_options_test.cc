/*
 * Checks applyScoreOption through a Fixture that builds a fresh Song with an in-memory platform
 * and a UI that captures message boxes. `apply` sets the current line before each call, `error`
 * returns the last box's text, and `staffList` prints the staff list compactly. The suites cover
 * score flags, shortest lengths, staff and global texts, header fields, the grouping expression
 * with its error cases, once-only commands and a bad first character.
 */
#include "compiler/score_options.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/capture_ui.h"
#include "support/memory_platform.h"

namespace zelvo {
namespace {

struct Fixture {
  testing::MemoryPlatform platform;
  testing::CaptureUi ui;
  Reporter reporter{platform, ui};
  Song song;
  // lilyPondConfigured is set before resetSong; `false` exercises the paths where texts are
  // dropped.
  explicit Fixture(bool lilyPond = true) {
    song.lilyPondConfigured = lilyPond;
    song.resetSong();
  }
  // Both line fields get the given number. The duplicate tests pass distinct numbers and expect
  // both the first and the repeated line in the message.
  int apply(std::u16string_view text, uint32_t line = 1) {
    song.currentLine = song.rangeLine = line;
    return applyScoreOption(song, reporter, text, false);
  }
  // An empty string when no box was shown, so unrecognised cases can compare against "".
  std::string error() const { return ui.boxes.empty() ? "" : toUtf8(ui.boxes.back().text); }
  // Each item prints as its operator, then member letter and finger unless the member is 255, then
  // `<long/short>` when named, then a space. For example `=A0<"Piano"/"Pf."> `.
  std::string staffList() const {
    std::string out;
    for (const StaffItem* i = song.staffList; i; i = i->next) {
      out += static_cast<char>(i->op);
      if (i->member != 255) out += std::string(1, static_cast<char>(memberLetter(i->member))) + std::to_string(i->finger);
      if (i->longName) out += "<" + toUtf8(i->longName) + "/" + toUtf8(i->shortName) + ">";
      out += " ";
    }
    return out;
  }
};

TEST(ScoreFlags, CurrentFingerAndMemberGroups) {
  Fixture f;
  f.song.currentChannel = 2;
  f.song.currentFinger = 3;
  // `-x/` clears flags 0 and 2 on the current finger (2,3) only; finger (2,4) keeps its notation
  // flag.
  ASSERT_EQ(f.apply(u"-x/"), 0);
  EXPECT_EQ(f.song.finger(2, 3).scoreFlags[SCORE_FLAG_NOTATION], 0);
  EXPECT_EQ(f.song.finger(2, 3).scoreFlags[2], 0);
  EXPECT_EQ(f.song.finger(2, 4).scoreFlags[SCORE_FLAG_NOTATION], 1);
  // A group with no names before it reaches every finger of every member.
  ASSERT_EQ(f.apply(u"-(x$)"), 0);
  for (const Finger& finger : f.song.fingers)
    EXPECT_EQ(finger.scoreFlags[SCORE_FLAG_NOTATION] + finger.scoreFlags[SCORE_FLAG_IN_MACROS], 0);
  // After blanks are removed, A and B select flag `x` for all their fingers, and Z gets flag `%`
  // (index 13). Member C, channel 3, is untouched.
  ASSERT_EQ(f.apply(u"+ A B ( x ) Z(%)"), 0);
  EXPECT_EQ(f.song.finger(0, 9).scoreFlags[SCORE_FLAG_NOTATION], 1);
  EXPECT_EQ(f.song.finger(1, 0).scoreFlags[SCORE_FLAG_NOTATION], 1);
  EXPECT_EQ(f.song.finger(3, 0).scoreFlags[SCORE_FLAG_NOTATION], 0);
  EXPECT_EQ(f.song.finger(DRUM_CHANNEL_Z, 5).scoreFlags[13], 1);
}

TEST(ScoreFlags, EveryFlagCharacter) {
  // Without LilyPond configured, flags are still stored. The sequence lists every flag character
  // in index order, so all flags end up set.
  Fixture f(false);
  ASSERT_EQ(f.apply(u"+x_/wvVYUT\\?':%$"), 0);
  for (uint8_t flag : f.song.finger(0, 0).scoreFlags) EXPECT_EQ(flag, 1);
}

TEST(ScoreFlags, FinalBarline) {
  Fixture f;
  ASSERT_EQ(f.apply(u"+|"), 0);
  EXPECT_EQ(f.song.finalBarline, 1);
  // `|` combines with flag characters in one parameter.
  ASSERT_EQ(f.apply(u"-x|"), 0);
  EXPECT_EQ(f.song.finalBarline, 0);
}

TEST(ScoreFlags, SettingNotationMovesUnwrittenTime) {
  Fixture f;
  Finger& finger = f.song.finger(0, 0);
  finger.unwrittenTime2 = 960;
  finger.notationOffset = 100;
  ASSERT_EQ(f.apply(u"+x"), 0);
  EXPECT_EQ(finger.notationOffset, 1060);
  EXPECT_EQ(finger.unwrittenTime2, 0);
}

// Each text is malformed in a different way: empty, names without a group, an unclosed or unopened
// bracket, an unknown letter, or nesting. None of them shows a box.
TEST(ScoreFlags, NotRecognised) {
  for (std::u16string text : {u"+", u"-", u"+A", u"+(x", u"+x)", u"+AB(x))", u"+k", u"+A(B(x))"}) {
    Fixture f;
    EXPECT_EQ(f.apply(text), 255) << toUtf8(text);
    EXPECT_TRUE(f.ui.boxes.empty());
  }
}

// Lengths of the shortest-length events in list order, so repeated markers on one finger would all
// show.
std::vector<int32_t> shortestLengths(const Finger& finger) {
  std::vector<int32_t> out;
  for (const NotationEvent* n = finger.notationHead; n; n = n->next)
    if (n->kind == NOTATION_SHORTEST) out.push_back(n->length);
  return out;
}

TEST(ShortestLength, Forms) {
  Fixture f;
  ASSERT_EQ(f.apply(u"_16"), 0);
  EXPECT_EQ(shortestLengths(f.song.finger(0, 0)), (std::vector<int32_t>{240}));
  ASSERT_EQ(f.apply(u"_ A B (8) Z(64)"), 0);
  EXPECT_EQ(shortestLengths(f.song.finger(1, 9)), (std::vector<int32_t>{480}));
  EXPECT_EQ(shortestLengths(f.song.finger(DRUM_CHANNEL_Z, 0)), (std::vector<int32_t>{60}));
  // Member C is not named, so its fingers get nothing.
  EXPECT_TRUE(shortestLengths(f.song.finger(2, 0)).empty());
  ASSERT_EQ(f.apply(u"_(0)"), 0);
  // `_(0)` reaches every member, up to channel 15, finger 9.
  EXPECT_EQ(shortestLengths(f.song.finger(15, 9)), (std::vector<int32_t>{0}));
}

// Reported cases expect the message with the line appended; unrecognised ones expect 255 and no
// box.
TEST(ShortestLength, Errors) {
  struct {
    std::u16string text;
    int result;
    const char* message;
  } cases[] = {{u"_12", 254, "最小記譜音長の指定は(0,8,16,32,64)のいずれかです\n1行目"},
               {u"_A(7)", 254, "最小記譜音長の指定は(0,8,16,32,64)のいずれかです\n1行目"},
               {u"_P(8)", 254, "メンバーIDにミスがあります\n1行目"},
               {u"_x", 255, ""},
               {u"_", 255, ""},
               {u"_16x", 255, ""},
               {u"_A(8", 255, ""}};
  for (const auto& c : cases) {
    Fixture f;
    EXPECT_EQ(f.apply(c.text), c.result) << toUtf8(c.text);
    EXPECT_EQ(f.error(), c.message);
  }
}

TEST(ScoreTexts, StaffAndGlobalTextsUnescaped) {
  Fixture f;
  f.song.currentChannel = 1;
  // Backquotes become double quotes, and the two `#` texts chain on finger (1,0) in call order.
  ASSERT_EQ(f.apply(u"#\\with { `x` }"), 0);
  ASSERT_EQ(f.apply(u"#second"), 0);
  ASSERT_EQ(f.apply(u"|\\markup `top`"), 0);
  const TextNode* t = f.song.finger(1, 0).staffTextHead;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::u16string(t->text), u"\\with { \"x\" }");
  ASSERT_NE(t->next, nullptr);
  EXPECT_EQ(std::u16string(t->next->text), u"second");
  ASSERT_NE(f.song.globalTextHead, nullptr);
  EXPECT_EQ(std::u16string(f.song.globalTextHead->text), u"\\markup \"top\"");
}

TEST(ScoreHeader, FieldsOncePerDigit) {
  Fixture f;
  // Outer blanks are trimmed before the digit is read, and the field itself is trimmed and
  // unescaped.
  ASSERT_EQ(f.apply(u" 1 My `Song` ", 2), 0);
  EXPECT_EQ(std::u16string(f.song.headerFields[0]), u"\"My\" \"Song\"");
  // `9` with no text still uses up the once-key for field 9.
  ASSERT_EQ(f.apply(u"9", 3), 0);
  EXPECT_EQ(f.song.headerFields[8], nullptr) << "an empty text sets nothing";
  EXPECT_EQ(f.apply(u"1Other", 7), 254);
  EXPECT_EQ(f.error(), "コマンドが重複しています\n2行目：7行目");
}

TEST(ScoreHeader, WithoutLilyPondTextsAreDroppedButDuplicatesReport) {
  Fixture f(false);
  ASSERT_EQ(f.apply(u"3Piano"), 0);
  EXPECT_EQ(f.song.headerFields[2], nullptr);
  EXPECT_EQ(f.apply(u"3Piano", 4), 254);
}

// An empty message means the text must be accepted and give `items`; otherwise it must be refused
// with that first line.
struct GroupingCase {
  const char* name;
  std::u16string text;
  const char* items;    // the staff list, when accepted
  const char* message;  // the first line of the error, when refused
};

// Lets gtest print a case by its name.
void PrintTo(const GroupingCase& c, std::ostream* os) { *os << c.name; }

class GroupingTest : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(GroupingTest, BuildsStaffList) {
  const GroupingCase& c = GetParam();
  Fixture f;
  int result = f.apply(c.text);
  if (*c.message) {
    EXPECT_EQ(result, 254);
    // Only the message before the line suffix is compared.
    EXPECT_EQ(f.error().substr(0, f.error().find('\n')), c.message);
  } else {
    EXPECT_EQ(result, 0) << f.error();
    EXPECT_EQ(f.staffList(), c.items);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupingTest,
    ::testing::Values(
        GroupingCase{"VoicesAndDrums", u"0<Piano/Pf.>#A0+#A1 -#Z0", "=A0<\"Piano\"/\"Pf.\"> +A1 -Z0 ", ""},
        GroupingCase{"StaffGroup", u"0[#A0#B0/", "[ =A0 =B0 / ", ""},
        GroupingCase{"NestedGroupsWithNames", u"0<Choir>(#C0{#D0*#D1/ /", "(<\"Choir\"/\"Choir\"> =C0 { =D0 *D1 / / ", ""},
        GroupingCase{"WholeMember", u"0@B", "=B0 @B1 @B2 @B3 @B4 @B5 @B6 @B7 @B8 @B9 ", ""},
        GroupingCase{"CloseWithoutGroupIgnored", u"0/#A0", "=A0 ", ""},
        GroupingCase{"NamesKeepBlanksAndQuotedSlash", u"0 < `a/b` piano / pf > #A0",
                     "=A0<\"a/b\" \"piano\"/\"pf\"> ", ""},
        GroupingCase{"NameAfterPlus", u"0+<X>#A0", "", "五線集約の式中に楽器名の指定はできません"},
        GroupingCase{"DrumAfterPlus", u"0#A0+-#Z0", "", "五線譜とドラム譜を集約することはできません"},
        GroupingCase{"BadFinger", u"0#Q0", "", "フィンガーIDが不正です"},
        GroupingCase{"FingerWithoutDigit", u"0#A", "", "フィンガーIDが不正です"},
        GroupingCase{"BadMember", u"0@P", "", "メンバーIDが不正です"},
        GroupingCase{"StrayCharacter", u"0#A0x", "", "パラメータに不正な文字が混入しています"},
        GroupingCase{"UnclosedName", u"0<Piano#A0", "", "パラメータに不正な文字が混入しています"},
        GroupingCase{"Empty", u"0 　 ", "", "処理すべきパラメータがありません"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Grouping, OncePerScore) {
  Fixture f;
  ASSERT_EQ(f.apply(u"0#A0", 3), 0);
  // The staff grouping counts as one command, whatever its content.
  EXPECT_EQ(f.apply(u"0#B0", 5), 254);
  EXPECT_EQ(f.error(), "コマンドが重複しています\n3行目：5行目");
}

TEST(ScoreOption, BadFirstCharacter) {
  // Empty and blank-only parameters trim to nothing, so they share the bad-first-character error.
  for (std::u16string text : {u"Q", u"", u"  "}) {
    Fixture f;
    EXPECT_EQ(f.apply(text), 254);
    EXPECT_EQ(f.error(), "LILYパラメータの１文字目が不正です\n1行目");
  }
}

}  // namespace
}  // namespace zelvo
