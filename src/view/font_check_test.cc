/*
 * Tests the font check's list lines, the face read back from them, the style digit in the font
 * record and *FONT command, and the tab stripping of the sample text. All list cases share one
 * family table that covers each charset tag, both pitches, a lowercase name and a vertical '@'
 * family.
 */
#include "view/font_check.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

// Charset 161 has no tag of its own, so Arial shows "［XTR］"; "@Meiryo UI" is the one family that
// fontLines drops.
const std::vector<FontFamilyInfo> FAMILIES = {
    {u"Meiryo UI", 128, true}, {u"@Meiryo UI", 128, true}, {u"courier new", 0, false},
    {u"Symbol", 2, true},      {u"Terminal", 255, false},  {u"Arial", 161, true},
};

TEST(FontCheck, LinesInEachOrderSortedByTheFirstColumn) {
  const std::vector<std::u16string> byName = fontLines(FAMILIES, 0);
  ASSERT_EQ(byName.size(), 5u);  // the vertical "@" family left out
  EXPECT_EQ(byName[0], u"Arial\t［XTR］\tP\t");
  EXPECT_EQ(byName[1], u"courier new\t［ENG］\t \t");  // either case alike
  EXPECT_EQ(byName[2], u"Meiryo UI\t［JPN］\tP\t");
  const std::vector<std::u16string> bySet = fontLines(FAMILIES, 1);
  // In order 1 the charset tag is the first column, so lines sort by tag, and the face moves to
  // the middle.
  EXPECT_EQ(bySet[0], u"［ENG］\tcourier new\t \t");
  EXPECT_EQ(bySet[1], u"［JPN］\tMeiryo UI\tP\t");
  EXPECT_EQ(bySet[2], u"［OEM］\tTerminal\t \t");
  const std::vector<std::u16string> byPitch = fontLines(FAMILIES, 2);
  // Order 2 leads with the pitch column, where a fixed pitch is a space, so it sorts before "P".
  EXPECT_EQ(byPitch[0], u" \t［ENG］\tcourier new\t");
  EXPECT_EQ(faceOfLine(byPitch[0], 2), u"courier new");
  EXPECT_EQ(faceOfLine(bySet[1], 1), u"Meiryo UI");
  EXPECT_EQ(faceOfLine(byName[2], 0), u"Meiryo UI");
  EXPECT_EQ(lineOfFace(bySet, u"Terminal", 1), 2);
  EXPECT_EQ(lineOfFace(bySet, u"Missing", 1), 0);
  EXPECT_EQ(fontTabStops(1), (std::array<int, 2>{33, 177}));
  EXPECT_EQ(fontCountText(5), u"→ 5 fonts");
}

TEST(FontCheck, StyleDigitAndCommandLine) {
  FontCheckState state;
  EXPECT_EQ(fontCommand(state), u"*FONT\" Meiryo UI \"");
  state.setStyle(true, true);
  EXPECT_EQ(state.fontRecord, u"3Meiryo UI");
  EXPECT_EQ(fontCommand(state), u"*FONT\" Meiryo UI ,3 \"");
  state.setStyle(false, true);
  EXPECT_EQ(fontCommand(state), u"*FONT\" Meiryo UI ,2 \"");
  state.setFace(u"Arial");
  // Changing the face keeps the style digit 2 (italic), so the sample stays italic but not bold.
  EXPECT_EQ(state.fontRecord, u"2Arial");
  EXPECT_TRUE(state.italic());
  EXPECT_FALSE(state.bold());
  const Font font = sampleFont(state);
  EXPECT_EQ(font.face, u"Arial");
  EXPECT_EQ(font.height, -16);
  EXPECT_TRUE(font.italic);
  EXPECT_EQ(font.weight, 400);
  EXPECT_EQ(styleDigit(true, false), u'1');
  EXPECT_EQ(commandTextColour(3), rgb(255, 0, 0));
  EXPECT_EQ(commandTextColour(0), rgb(0, 0, 255));
}

TEST(FontCheck, TabsAreTakenOutOfTheSample) {
  int caret = 4;
  EXPECT_EQ(withoutTabs(u"a\tb\tcd", caret), u"abcd");
  EXPECT_EQ(caret, 2);
  caret = 0;
  // 200 characters are cut to the 127-character limit.
  EXPECT_EQ(withoutTabs(std::u16string(200, u'x'), caret).size(), 127u);
}

}  // namespace
}  // namespace zelvo
