/*
 * Tests the member and finger window helpers on a small song prepared by the fixture: channels 0,
 * 1, 2 and 9 (members A, B, C and Z) each have notes and one sounding finger 0 in octave 4. Member
 * switches are checked through markers(), which writes all sixteen rows in display order as '+',
 * '-' or '.', so one string shows the effect of each click or key. Several expectations depend on
 * the values Song::resetSong leaves behind, such as "V127", "R 40", "64.64.64" and "%125". Within
 * a test, each step starts from the switches the previous step left.
 */
#include "view/member_info.h"

#include "playback/sequencer.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace zelvo {
namespace {

// A compiled-looking song: members A, B, C and Z with notes, all sounding.
class MemberInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    song.resetSong();
    // Marks the song compiled; memberClick ignores every click otherwise.
    song.songState = SONG_READY;
    for (int channel : {0, 1, 2, 9}) {
      song.members[channel].hasNotes = 1;
      song.members[channel].audible = 1;
      song.finger(channel, 0).hasNotes = 1;
      song.finger(channel, 0).audible = 1;
      // Every finger starts in octave 4, so a 'P' search finds nothing until a test changes an
      // octave.
      song.finger(channel, 0).octave = 4;
    }
  }
  std::string markers() {
    std::string out;
    for (int channel : MEMBER_DISPLAY_ORDER) {
      const std::u16string m = memberMarker(song.members[channel]);
      // '.' for a member without notes, '+' for sounding, '-' for silenced.
      out += m.empty() ? "." : m == u"◆" ? "+" : "-";
    }
    return out;  // display order A..I J..O Z
  }
  Song song;
};

TEST_F(MemberInfoTest, RightClickSolosThenBringsAllBackThenSilencesAll) {
  EXPECT_TRUE(memberClick(song, 1, MemberClick::RIGHT));
  // A right click on B silences all members, then sounds B alone.
  EXPECT_EQ(markers(), "-+-............-");
  // A right click outside the rows, while some members are silenced, makes every member sound
  // again.
  EXPECT_TRUE(memberClick(song, -1, MemberClick::RIGHT));
  EXPECT_EQ(markers(), "+++............+");
  // With every member sounding, the same click silences them all.
  EXPECT_TRUE(memberClick(song, -1, MemberClick::RIGHT));
  EXPECT_EQ(markers(), "---............-");
  // A left click toggles one row; rows without notes do nothing.
  EXPECT_TRUE(memberClick(song, 2, MemberClick::LEFT));
  EXPECT_EQ(markers(), "--+............-");
  // Member 5 has no notes, so its switch must keep whatever resetSong left.
  const int8_t before = song.members[5].audible;
  EXPECT_FALSE(memberClick(song, 5, MemberClick::LEFT));
  EXPECT_EQ(song.members[5].audible, before);
}

TEST_F(MemberInfoTest, ClicksNeedACompiledSong) {
  // Any state other than SONG_READY must make clicks do nothing.
  song.songState = SONG_FAILED;
  EXPECT_FALSE(memberClick(song, 0, MemberClick::LEFT));
  EXPECT_EQ(song.members[0].audible, 1);
}

TEST_F(MemberInfoTest, LettersSilenceShiftLettersSoundXForAll) {
  struct Case {
    int key;
    bool shift;
    const char* after;
  };
  // Each step starts from the previous one: A silences A, Shift+A sounds it again, Z silences Z, X
  // silences all members, and Shift+X sounds all of them.
  const Case cases[] = {
      {'A', false, "-++............+"}, {'A', true, "+++............+"}, {'Z', false, "+++............-"},
      {'X', false, "---............-"}, {'X', true, "+++............+"},
  };
  for (const Case& c : cases) {
    const MemberKey key = memberKeyDown(c.key, c.shift, false, false);
    ASSERT_EQ(key.kind, MemberKey::SWITCH) << c.key;
    // Feeds the decoded key into setMemberAudible the same way the window does.
    setMemberAudible(song, key.member, key.value);
    EXPECT_EQ(markers(), c.after) << static_cast<char>(c.key) << c.shift;
  }
  EXPECT_EQ(memberKeyDown('A', false, true, false).kind, MemberKey::NONE);   // Ctrl: a command letter
  EXPECT_EQ(memberKeyDown('A', false, false, true).kind, MemberKey::NONE);   // repeated
  EXPECT_EQ(memberKeyDown('P', false, false, false).kind, MemberKey::NONE);  // no member P
  // An arrow key hands control back even when auto-repeated, while a repeated Space does nothing.
  EXPECT_EQ(memberKeyDown(0x27, false, false, true).kind, MemberKey::TO_MAIN);
  EXPECT_EQ(memberKeyDown(0x20, false, false, true).kind, MemberKey::NONE);
  EXPECT_EQ(memberKeyDown(0x20, false, false, false).kind, MemberKey::TO_MAIN);
}

// Losing activation ends a seek gesture that the window's arrow keys began,
// whichever stage it is in, and leaves an idle engine alone.
TEST(MemberWindowDeactivated, EndsASeekGestureUnderWay) {
  struct Case {
    uint8_t before;
    bool ends;
  };
  // Every seek stage except idle must be ended; idle stays idle with nothing killed.
  const Case cases[] = {
      {SEEK_IDLE, false}, {SEEK_STOPPED, true}, {SEEK_RESUME, true}, {SEEK_RESUME_DELAYED, true}};
  for (const Case& c : cases) {
    const SeekAbandon a = memberWindowDeactivated(c.before);
    EXPECT_EQ(a.killResumeTimer, c.ends) << int(c.before);
    EXPECT_EQ(a.statusIdle, c.ends) << int(c.before);
    EXPECT_EQ(a.seekState, SEEK_IDLE) << int(c.before);
  }
}

TEST_F(MemberInfoTest, UnsettledSwitchOfAMemberWithNotesCountsAsSilenced) {
  // Makes member A's switch unsettled.
  song.members[0].audible = -1;
  settleMemberSwitches(song);
  EXPECT_EQ(memberMarker(song.members[0]), u"◇");
  EXPECT_EQ(song.members[3].audible, -1);  // no notes: untouched
}

TEST(MemberTexts, InstrumentAndBank) {
  Member m{};
  // 0xFF is at or above 0x80, so no instrument text shows.
  m.currentProgram = 0xFF;
  EXPECT_EQ(instrumentText(m), u"");
  m.currentProgram = 0;
  m.isDrum = 1;
  EXPECT_EQ(instrumentText(m), u"ドラムセット(1)");
  EXPECT_EQ(bankText(m), u"");
  m.isDrum = 0;
  m.currentBank = 8;
  EXPECT_EQ(instrumentText(m), u"グランド ピアノ");
  EXPECT_EQ(bankText(m), u"/8");
  // Every program from 0 to 127 must have a non-empty name of at most 16 characters.
  for (int p = 0; p < 128; ++p) {
    m.currentProgram = static_cast<uint8_t>(p);
    EXPECT_LE(instrumentText(m).size(), 16u) << p;
    EXPECT_FALSE(instrumentText(m).empty()) << p;
  }
}

TEST_F(MemberInfoTest, FingerLineAndValueColumn) {
  song.finger(0, 0).clef = 0;
  song.finger(0, 0).velocity = 100;
  song.finger(0, 1).hasNotes = 1;
  song.finger(0, 1).audible = 0;
  song.finger(0, 1).octave = -1;
  song.finger(0, 1).velocity = 7;
  song.finger(0, 1).clef = 3;
  // Finger A0 sounds with clef 0, octave 4 and velocity 100. As the member's first line it gets
  // "@A" and the volume column, which reads 127 from the reset controllers.
  EXPECT_EQ(fingerLine(song, 0, 0, true, 0), u"#A0: ?0 o4 v100│@A V127");
  // An octave of -1 shows as "-", and velocity 7 is padded to "  7".
  EXPECT_EQ(fingerLine(song, 0, 1, false, 0), u" A1: ?3 o- v  7│");
  EXPECT_EQ(fingerLine(song, 9, 0, false, 0), u"#Z0:    o4 v100│");  // drum: no clef
  Member& m = song.members[0];
  struct Case {
    int item;
    int value;
    const char16_t* column;
  };
  const Case cases[] = {{4, 127, u"Y1"}, {4, 0, u"Y0"}, {4, 64, u"Y.64"}, {5, 8, u"S+8"},
                        {5, -8, u"S-8"}, {5, 0, u"S0"}, {6, 25, u"U+25"}, {6, -300, u"U-300"}};
  for (const Case& c : cases) {
    // Writes the same value into all three fields, so each case checks only the field its item
    // reads.
    m.controllerValues[64] = static_cast<uint8_t>(c.value);
    m.stereoValue = static_cast<int8_t>(c.value);
    m.bendTenths = static_cast<int16_t>(c.value);
    EXPECT_EQ(valueColumn(m, c.item), c.column) << c.item << " " << c.value;
  }
  // These two depend on the reset values of controllers 91 and 1.
  EXPECT_EQ(valueColumn(m, 1), u"R 40");
  EXPECT_EQ(valueColumn(m, 2), u"W  0");
}

TEST_F(MemberInfoTest, FingerListKeepsTheRememberedFinger) {
  song.finger(1, 3).hasNotes = 1;
  song.finger(1, 3).audible = 0;
  song.finger(1, 7).hasNotes = 1;
  song.finger(1, 7).audible = 1;
  // Lines: A0, B0, B3, B7, C0, Z0.
  FingerList list = buildFingerList(song, 0, u'B', 5);
  ASSERT_EQ(list.lines.size(), 6u);
  // B3 is silenced, so 5 of the 6 listed fingers sound.
  EXPECT_EQ(list.counter(), u"5 / 6");
  EXPECT_EQ(list.selected, 2);  // B3: the last of B not above finger 5
  EXPECT_EQ(buildFingerList(song, 0, u'B', 9).selected, 3);
  EXPECT_EQ(buildFingerList(song, 0, u'Z', 0).selected, 5);  // Z comes last
  EXPECT_EQ(buildFingerList(song, 0, u'D', 0).selected, 0);  // no line of D
  EXPECT_EQ(lineChannel(list.lines[5]), 9);
  EXPECT_EQ(lineFinger(list.lines[3]), 7);
  // A line shorter than 3 characters has no member.
  EXPECT_EQ(lineChannel(u"?"), -1);
  // Only a member's first line carries the value column.
  EXPECT_NE(list.lines[1].find(u"@B"), std::u16string::npos);
  EXPECT_EQ(list.lines[2].find(u'@'), std::u16string::npos);
}

TEST_F(MemberInfoTest, DetailPane) {
  Finger& f = song.finger(0, 0);
  // The finger keeps only a pointer, so this string must stay alive while fingerDetails reads it.
  const std::u16string thirteen = u"abcdefghijklm";
  f.grooveText[0] = thirteen.c_str();
  f.noteNames = 1;
  f.accent = 5;
  f.keySignature = 127;
  f.transpose = 127;
  song.members[0].keySignature = 9;
  song.members[0].transpose = -2;
  // 13 characters are cut to 10 plus "…". Member key signature 9 gives "++", and transpose -2
  // gives "T-2". The finger's two 127 values leave "y=/" empty on both sides.
  EXPECT_EQ(fingerDetails(song, 0, 0),
            u" R=64.64.64\tabcdefghij…\n W=64.64.64\tq0\n Q=64.64  \tx1 w+5\n \\A=++ T-2 y=/");
  f.keySignature = 4;
  f.transpose = 3;
  const std::u16string twelve = u"abcdefghijkl";
  f.grooveText[0] = twelve.c_str();
  const std::u16string details = fingerDetails(song, 0, 0);
  // A groove text of exactly 12 characters is shown whole.
  EXPECT_NE(details.find(u"\tabcdefghijkl\n"), std::u16string::npos);
  // Finger key signature 4 is three below 7, giving "---"; transpose 3 gives "+3".
  EXPECT_TRUE(details.ends_with(u"y=---/+3")) << toUtf8(details);
  // Drum members: an empty last line.
  EXPECT_TRUE(fingerDetails(song, 9, 0).ends_with(u"\n ")) << toUtf8(fingerDetails(song, 9, 0));
  // 125 is the display tempo resetSong leaves.
  EXPECT_EQ(tempoText(song), u"%125");
}

TEST_F(MemberInfoTest, FindFingerSearchesCircularly) {
  std::vector<std::u16string> lines = buildFingerList(song, 0, u'A', 0).lines;  // A0 B0 C0 Z0
  // Direction 0 includes the selected line itself.
  EXPECT_EQ(findFingerLine(song, lines, 0, u'A', 0), 0);
  EXPECT_EQ(findFingerLine(song, lines, 0, u'A', 1), std::nullopt);  // only other lines
  EXPECT_EQ(findFingerLine(song, lines, 3, u'B', 1), 1);             // wraps past the end
  EXPECT_EQ(findFingerLine(song, lines, 0, u'C', -1), 2);            // wraps before line 0
  // Every finger ends in octave 4: P finds nothing, the caption stays unmarked.
  EXPECT_EQ(findFingerLine(song, lines, 0, u'P', 0), std::nullopt);
  // The caption is cut at its blank, dropping the old mark.
  EXPECT_EQ(markedCaption(u"フィンガー情報 ●", false), u"フィンガー情報");
  // Z is a drum member, so its octave 2 must not match 'P'.
  song.finger(9, 0).octave = 2;  // a drum member does not count
  lines = buildFingerList(song, 0, u'A', 0).lines;
  EXPECT_EQ(findFingerLine(song, lines, 0, u'P', 0), std::nullopt);
  song.finger(2, 0).octave = 5;
  lines = buildFingerList(song, 0, u'A', 0).lines;
  EXPECT_EQ(findFingerLine(song, lines, 0, u'P', 0), 2);
  EXPECT_EQ(markedCaption(u"フィンガー情報", true), u"フィンガー情報 ●");
}

TEST_F(MemberInfoTest, FingerSwitchModes) {
  song.finger(0, 1).hasNotes = 1;
  song.finger(0, 1).audible = 1;
  // Writes the fingers with notes as '+' or '-' in the order A0, A1, B0, C0, Z0.
  auto state = [&] {
    std::string s;
    for (int c : {0, 1, 2, 9})
      for (int f = 0; f < 2; ++f)
        if (song.finger(c, f).hasNotes) s += song.finger(c, f).audible ? '+' : '-';
    return s;  // A0 A1 B0 C0 Z0
  };
  EXPECT_TRUE(switchFingers(song, 0, 1, 1));
  EXPECT_EQ(state(), "+-+++");
  EXPECT_TRUE(switchFingers(song, 1, 0, 0));  // solo B0
  EXPECT_EQ(state(), "--+--");
  EXPECT_TRUE(switchFingers(song, 0, 0, 2));  // A has one off: all of A on
  EXPECT_EQ(state(), "+++--");
  EXPECT_TRUE(switchFingers(song, 0, 0, 2));  // all of A on: all off
  EXPECT_EQ(state(), "--+--");
  EXPECT_TRUE(switchFingers(song, 0, 0, -1));  // some off anywhere: all on
  EXPECT_EQ(state(), "+++++");
  // The expected string shows mode 255 silencing every finger.
  EXPECT_TRUE(switchFingers(song, 0, 0, 255));
  EXPECT_EQ(state(), "-----");
  // Member -1 changes nothing and reports false.
  EXPECT_FALSE(switchFingers(song, -1, 0, 1));
  EXPECT_EQ(song.finger(3, 0).audible, -1);  // fingers without notes stay
  // Pixel 24 is the last one inside the left-button zone.
  EXPECT_EQ(fingerMouseMode(false, 24), 1);
  EXPECT_EQ(fingerMouseMode(false, 25), std::nullopt);
  EXPECT_EQ(fingerMouseMode(true, 24), 0);
  // Pixels 25 to 129 give mode -1 for the right button.
  EXPECT_EQ(fingerMouseMode(true, 129), -1);
  EXPECT_EQ(fingerMouseMode(true, 130), 2);
  EXPECT_EQ(fingerKeyMode(true, true), 2);
  EXPECT_EQ(fingerKeyMode(true, false), -1);
  // 16 + 103 = 119, the same value as FINGER_MIN_CLIENT_HEIGHT.
  EXPECT_EQ(stretchedClientHeight(0), 119);
  EXPECT_EQ(stretchedClientHeight(6), 199);
}

}  // namespace
}  // namespace zelvo
