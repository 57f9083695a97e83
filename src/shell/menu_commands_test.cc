/*
 * Checks the menu tables in both directions. Each listed id and letter map to each other, and ids
 * just outside the range and letters not in the table give 0. It also checks the open row's title,
 * template and double-NUL filter, the PDF row's extension by score format, and the names proposed
 * for a dotted name, a name without an extension and an empty path.
 */
#include "shell/menu_commands.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace zelvo {
namespace {

TEST(MenuCommands, LettersAndIdsMatchBothWays) {
  const struct {
    int id;
    char16_t letter;
  } cases[] = {{2000, u'O'}, {2001, u'L'}, {2003, u'E'}, {2004, u'W'}, {2005, u'B'},
               {2006, u'C'}, {2008, u'X'}, {2015, u'S'}, {2020, u'K'}};
  for (const auto& c : cases) {
    EXPECT_EQ(commandLetter(c.id), c.letter) << c.id;
    EXPECT_EQ(commandForLetter(c.letter), c.id) << c.id;
  }
  EXPECT_EQ(commandForLetter(u'w'), 2004);  // either case
  // Every id of the bar has its own letter.
  for (int id = 2000; id <= 2020; ++id) EXPECT_EQ(commandForLetter(commandLetter(id)), id) << id;
  // 1999 and 2021 lie just outside the 21 ids of the bar.
  EXPECT_EQ(commandLetter(1999), 0);
  EXPECT_EQ(commandLetter(2021), 0);
  EXPECT_EQ(commandForLetter(u'G'), 0);
  EXPECT_EQ(commandForLetter(u'1'), 0);
}

TEST(MenuCommands, DialogTable) {
  DialogForm open = dialogForm(DIALOG_OPEN);
  EXPECT_EQ(toUtf8(open.title), "開く");
  EXPECT_EQ(open.templateId, 40);
  // The common dialogs read NUL-separated pairs ended by a double NUL.
  std::u16string_view f = open.filter;
  ASSERT_GE(f.size(), 2u);
  // The last two units must both be NUL, which also shows that the sv literal kept them.
  EXPECT_EQ(f.substr(f.size() - 2), std::u16string_view(u"\0\0", 2));
  EXPECT_EQ(toUtf8(std::u16string(f.substr(0, f.find(u'\0')))), "Zelvoデータ (*.zlv *.txt)");
  EXPECT_EQ(toUtf8(dialogForm(DIALOG_MIDI).title), "MIDIエクスポート");
  EXPECT_EQ(dialogForm(DIALOG_MP3).templateId, 43);
  EXPECT_EQ(toUtf8(dialogForm(DIALOG_PDF, 0).extension), ".pdf");
  EXPECT_EQ(toUtf8(dialogForm(DIALOG_PDF, 1).extension), ".ly");
  std::u16string_view pdf = dialogForm(DIALOG_PDF).filter;
  EXPECT_NE(pdf.find(u"LYファイル (*.ly)"), std::u16string_view::npos);
}

TEST(MenuCommands, ProposedFileNames) {
  const char16_t* score = u"C:\\曲\\my.song.zlv";
  EXPECT_EQ(toUtf8(proposedFileName(score, DIALOG_OPEN)), "my.song.zlv");
  // Only the last extension is replaced: my.song.zlv becomes my.song.mid.
  EXPECT_EQ(toUtf8(proposedFileName(score, DIALOG_MIDI)), "my.song.mid");
  EXPECT_EQ(toUtf8(proposedFileName(score, DIALOG_PDF, 1)), "my.song.ly");
  EXPECT_EQ(toUtf8(proposedFileName(u"C:\\tunes\\plain", DIALOG_WAVE)), "plain.wav");
  // An empty path gives an empty name for a save kind too, returned before outputPathFor is
  // reached.
  EXPECT_EQ(toUtf8(proposedFileName(u"", DIALOG_MP3)), "");
}

}  // namespace
}  // namespace zelvo
