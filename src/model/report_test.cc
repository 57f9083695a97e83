/*
 * Drives Reporter through an in-memory platform and a UI that records boxes, clipboard copies and
 * no-song resets. Fixture puts the program at /app/zelvo, so the report file is /app/zelvo.rep,
 * which reportFile() decodes back from UTF-16LE. The parameterized cases cover the line part, the
 * clipboard and the ordering of range lines. The other tests cover batch and report modes, English
 * texts, the SyntaxErrorShown fields a UI of its own receives, and the fallback box when the
 * report file cannot be written.
 */
#include "model/report.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/capture_ui.h"
#include "support/memory_platform.h"

namespace zelvo {
namespace {

using testing::CaptureUi;
using testing::MemoryPlatform;

// A fresh platform, UI, reporter and song per test; reporter is declared after platform and ui
// because it keeps references to both.
struct Fixture {
  MemoryPlatform platform;
  CaptureUi ui;
  Reporter reporter{platform, ui};
  Song song;
  Fixture() {
    reporter.programPath = u"/app/zelvo";
    reporter.scorePath = u"/music/song.zlv";
  }
  // The report file decoded, the mark checked and removed.
  std::u16string reportFile() {
    // operator[] inserts an empty entry when the file was never written, and the EXPECT_FALSE
    // below then fails instead of the lookup throwing.
    const std::string& bytes = platform.files[u"/app/zelvo.rep"];
    std::u16string text;
    // Bytes are paired low byte first; an odd trailing byte is ignored. The mark is checked only
    // at the start, so a second mark further in would make the string comparison fail.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text[0], 0xFEFF);
    return text.substr(1);
  }
};

// One compile error: the form, the song's two line numbers, the line text (nullptr for none), the
// expected box, and the expected clipboard text, empty when nothing may be copied.
struct LineCase {
  const char* name;
  ErrorLineForm form;
  uint32_t currentLine, rangeLine;
  const char16_t* lineText;
  const char16_t* box;
  const char16_t* clipboard;
};
// Names each parameter in test output by its case name.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }


class SyntaxErrorTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(SyntaxErrorTest, LinePartAndClipboard) {
  const LineCase& c = GetParam();
  Fixture f;
  f.song.currentLine = c.currentLine;
  f.song.rangeLine = c.rangeLine;
  // The string owns the text that currentLineText points at, so the text lives past the song's
  // release inside reportSyntaxError.
  std::u16string lineText = c.lineText ? c.lineText : u"";
  f.song.currentLineText = c.lineText ? lineText.c_str() : nullptr;
  f.reporter.reportSyntaxError(f.song, c.form, u"メッセージ");
  ASSERT_EQ(f.ui.boxes.size(), 1u);
  EXPECT_EQ(f.ui.boxes[0].caption, u"文法エラー");
  EXPECT_EQ(f.ui.boxes[0].icon, MESSAGE_WARNING);
  EXPECT_EQ(f.ui.boxes[0].text, c.box);
  if (*c.clipboard) {
    ASSERT_EQ(f.ui.clipboard.size(), 1u);
    EXPECT_EQ(f.ui.clipboard[0], c.clipboard);
  } else {
    EXPECT_TRUE(f.ui.clipboard.empty());
  }
  EXPECT_EQ(f.song.songState, SONG_FAILED);
  // Not in batch mode, so the windows are reset exactly once.
  EXPECT_EQ(f.ui.noSongResets, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyntaxErrorTest,
    ::testing::Values(
        LineCase{"Single", ERROR_LINE_SINGLE, 12, 3, u"c4", u"メッセージ\n12行目 ⇒ c4", u"12"},
        LineCase{"RangeEarlierFirst", ERROR_LINE_RANGE, 9, 4, u"*DRUM", u"メッセージ\n4行目：9行目 ⇒ *DRUM", u"9"},
        LineCase{"RangeAlreadyOrdered", ERROR_LINE_RANGE, 4, 9, u"x", u"メッセージ\n4行目：9行目 ⇒ x", u"4"},
        LineCase{"RangeEqualLines", ERROR_LINE_RANGE, 5, 5, u"x", u"メッセージ\n5行目 ⇒ x", u"5"},
        LineCase{"NoLineText", ERROR_LINE_SINGLE, 7, 7, nullptr, u"メッセージ\n7行目", u"7"},
        LineCase{"LineZeroNotCopied", ERROR_LINE_SINGLE, 0, 0, u"x", u"メッセージ\n0行目 ⇒ x", u""},
        LineCase{"WholeSong", ERROR_LINE_NONE, 3, 3, u"x", u"メッセージ", u"メッセージ"}),
    [](const auto& info) { return std::string(info.param.name); });

// With reloadKeepingPlace the clipboard takes the message, CR LF and the line part instead of the
// bare number; with no line text there is no arrow.
TEST(SyntaxError, ReloadKeepingPlaceCopiesMessageAndLine) {
  Fixture f;
  f.reporter.reloadKeepingPlace = true;
  f.song.currentLine = 3;
  f.reporter.reportSyntaxError(f.song, ERROR_LINE_SINGLE, u"エラー");
  ASSERT_EQ(f.ui.clipboard.size(), 1u);
  EXPECT_EQ(f.ui.clipboard[0], u"エラー\r\n3行目");
}

// After the report the song's event list is empty, because reportSyntaxError releases the song.
TEST(SyntaxError, ReleasesTheSong) {
  Fixture f;
  f.song.insertEvent(nullptr, 0, 1);
  std::u16string text = u"c";
  f.song.currentLineText = text.c_str();
  f.reporter.reportSyntaxError(f.song, ERROR_LINE_SINGLE, u"x");
  EXPECT_EQ(f.song.eventList, nullptr);
}

// The members' programs, banks and note flags and the song title are cleared for the no-song state
// only outside batch mode.
TEST(SyntaxError, InteractiveResetsMembersForTheNoSongState) {
  Fixture f;
  f.song.members[3].currentProgram = 40;
  f.song.members[3].currentBank = 8;
  f.song.members[3].hasNotes = 1;
  f.song.songTitle = u"\u200B title";
  f.reporter.reportSyntaxError(f.song, ERROR_LINE_SINGLE, u"x");
  EXPECT_EQ(f.song.members[3].currentProgram, 0xFF);
  EXPECT_EQ(f.song.members[3].currentBank, 0);
  EXPECT_EQ(f.song.members[3].hasNotes, 0);
  EXPECT_TRUE(f.song.songTitle.empty());
}

// Batch mode without the report option still shows the box but leaves members and windows
// untouched.
TEST(SyntaxError, BatchWithoutReportShowsBoxButLeavesWindows) {
  Fixture f;
  f.reporter.batchMode = true;
  f.song.members[3].currentProgram = 40;
  f.reporter.reportSyntaxError(f.song, ERROR_LINE_SINGLE, u"x");
  EXPECT_EQ(f.ui.boxes.size(), 1u);
  EXPECT_EQ(f.ui.noSongResets, 0);
  EXPECT_EQ(f.song.members[3].currentProgram, 40);
}

// With ERROR_LINE_NONE the box is the message alone, so its size shows the cut: 2000 characters
// become 1024.
TEST(SyntaxError, MessagesAreCutAt1024) {
  Fixture f;
  f.reporter.reportSyntaxError(f.song, ERROR_LINE_NONE, std::u16string(2000, u'あ'));
  EXPECT_EQ(f.ui.boxes[0].text.size(), 1024u);
}

// Report mode shows no box; the line part follows the message after a tab, and the line ends in CR
// LF.
TEST(ReportFile, SyntaxErrorLine) {
  Fixture f;
  f.reporter.batchMode = f.reporter.reportMode = true;
  f.song.currentLine = 2;
  std::u16string text = u"]";
  f.song.currentLineText = text.c_str();
  f.reporter.reportSyntaxError(f.song, ERROR_LINE_SINGLE, u"和音の開き括弧がありません");
  EXPECT_TRUE(f.ui.boxes.empty());
  // The same stamp in every expected line means the test relies on the platform's localTime giving
  // one fixed moment.
  EXPECT_EQ(f.reportFile(), u"2026/12/17(09:05:07)\t/music/song.zlv\t和音の開き括弧がありません\t2行目 ⇒ ]\r\n");
}

// A whole-song error skips the tab substitution, so its inner LF is written as CR LF like the line
// end.
TEST(ReportFile, WholeSongErrorKeepsItsLineFeed) {
  Fixture f;
  f.reporter.batchMode = f.reporter.reportMode = true;
  f.reporter.reportSyntaxError(f.song, ERROR_LINE_NONE, u"演奏時間が長すぎます\n(約3日間の演奏)");
  EXPECT_EQ(f.reportFile(), u"2026/12/17(09:05:07)\t/music/song.zlv\t演奏時間が長すぎます\r\n(約3日間の演奏)\r\n");
}

// Two appends to one file: the decoded text must hold exactly one leading mark, with the second
// line right after the first.
TEST(ReportFile, SystemMessagesAppendWithOneMark) {
  Fixture f;
  f.reporter.batchMode = f.reporter.reportMode = true;
  f.reporter.showSystemMessage(MESSAGE_ERROR, u"ファイルをオープンできません", u"/music/x.zlv");
  f.reporter.showSystemMessage(MESSAGE_INFO, u"完了");
  EXPECT_TRUE(f.ui.boxes.empty());
  EXPECT_EQ(f.reportFile(),
            u"2026/12/17(09:05:07)\t/music/song.zlv\tファイルをオープンできません\t/music/x.zlv\r\n"
            u"2026/12/17(09:05:07)\t/music/song.zlv\t完了\r\n");
}

// One English case: the form, line numbers, the message passed in and the expected box.
struct EnglishCase {
  const char* name;
  ErrorLineForm form;
  uint32_t currentLine, rangeLine;
  const char16_t* message;
  const char16_t* box;
};

TEST(English, SyntaxErrorBoxes) {
  const EnglishCase cases[] = {
      {"Single", ERROR_LINE_SINGLE, 12, 3, u"記述ミスがあります", u"syntax error\nline 12 ⇒ tok"},
      {"Range", ERROR_LINE_RANGE, 9, 4, u"コマンドが重複しています", u"command given twice\nlines 4 and 9 ⇒ tok"},
      {"RangeEqual", ERROR_LINE_RANGE, 5, 5, u"コマンドが重複しています", u"command given twice\nline 5 ⇒ tok"},
      {"WholeSong", ERROR_LINE_NONE, 1, 1, u"演奏時間が長すぎます\n(約3日間の演奏)",
       u"the song is too long\n(about 3 days of playing)"},
      {"Unknown", ERROR_LINE_SINGLE, 2, 2, u"未知の文", u"未知の文\nline 2 ⇒ tok"},
  };
  for (const EnglishCase& c : cases) {
    Fixture f;
    f.reporter.language = Language::ENGLISH;
    f.song.currentLine = c.currentLine;
    f.song.rangeLine = c.rangeLine;
    const std::u16string token = u"tok";
    f.song.currentLineText = token.c_str();
    f.reporter.reportSyntaxError(f.song, c.form, c.message);
    ASSERT_EQ(f.ui.boxes.size(), 1u) << c.name;
    EXPECT_EQ(f.ui.boxes[0].caption, u"Syntax error") << c.name;
    EXPECT_EQ(toUtf8(f.ui.boxes[0].text), toUtf8(c.box)) << c.name;
  }
}

// One reporter is used first interactively, then in report mode: the box and the report lines both
// take the language, and the report line keeps its tab-separated layout.
TEST(English, SystemMessageAndReportLine) {
  Fixture f;
  f.reporter.language = Language::ENGLISH;
  f.reporter.showSystemMessage(MESSAGE_ERROR, u"ファイルをオープンできません", u"/music/x.zlv");
  ASSERT_EQ(f.ui.boxes.size(), 1u);
  EXPECT_EQ(f.ui.boxes[0].caption, u"System status");
  EXPECT_EQ(f.ui.boxes[0].text, u"cannot open the file\n/music/x.zlv");
  // The report file keeps its layout; the texts follow the language.
  f.reporter.batchMode = f.reporter.reportMode = true;
  f.song.currentLine = 2;
  std::u16string text = u"]";
  f.song.currentLineText = text.c_str();
  f.reporter.reportSyntaxError(f.song, ERROR_LINE_SINGLE, u"和音の開き括弧がありません");
  f.reporter.showSystemMessage(MESSAGE_WARNING, u"データ編集に使うエディタが設定されていません",
                               u"zelvo.ini の #ED にエディタのパスを書いてください");
  EXPECT_EQ(f.reportFile(),
            u"2026/12/17(09:05:07)\t/music/song.zlv\tno opening chord bracket\tline 2 ⇒ ]\r\n"
            u"2026/12/17(09:05:07)\t/music/song.zlv\tno editor is set for editing the score\t"
            u"write the editor's path as #ED in zelvo.ini\r\n");
}

// A UI overriding showSyntaxError gets no box; it copies message and line text into owned strings
// because the views die with reportSyntaxError's locals.
TEST(SyntaxErrorShownForm, LinesOfTheStatementAndTheOtherOne) {
  struct Shown : CaptureUi {
    std::vector<SyntaxErrorShown> seen;
    std::vector<std::u16string> messages, texts;
    void showSyntaxError(const SyntaxErrorShown& e) override {
      seen.push_back(e);
      messages.emplace_back(e.message);
      texts.emplace_back(e.lineText);
    }
  };
  const struct {
    ErrorLineForm form;
    uint32_t currentLine, rangeLine;
    bool hasLine;
    uint32_t line, otherLine;
  } cases[] = {
      {ERROR_LINE_SINGLE, 7, 2, true, 7, 0},
      {ERROR_LINE_RANGE, 9, 4, true, 9, 4},
      {ERROR_LINE_RANGE, 4, 9, true, 9, 4},
      {ERROR_LINE_RANGE, 5, 5, true, 5, 0},
      {ERROR_LINE_NONE, 5, 5, false, 0, 0},
  };
  for (const auto& c : cases) {
    MemoryPlatform platform;
    Shown ui;
    Reporter reporter{platform, ui};
    Song song;
    song.currentLine = c.currentLine;
    song.rangeLine = c.rangeLine;
    const std::u16string token = u"*HEAD";
    song.currentLineText = token.c_str();
    reporter.reportSyntaxError(song, c.form, u"コマンドが重複しています");
    ASSERT_EQ(ui.seen.size(), 1u);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(ui.seen[0].hasLine, c.hasLine);
    EXPECT_EQ(ui.seen[0].line, c.line);
    EXPECT_EQ(ui.seen[0].otherLine, c.otherLine);
    EXPECT_EQ(ui.messages[0], u"コマンドが重複しています");
    EXPECT_TRUE(ui.seen[0].hasLineText);
    EXPECT_EQ(ui.texts[0], u"*HEAD");
  }
}

// A report file that takes no line (a read-only folder, a locked file): the
// message is shown as without the report option, with the file named, and
// nothing is written.
struct LostLineCase {
  const char* name;
  bool syntaxError;
  ErrorLineForm form;
  const char16_t* message;
  const char16_t* detail;
  MessageKind kind;
  const char16_t* caption;
  const char16_t* box;
};
void PrintTo(const LostLineCase& c, std::ostream* os) { *os << c.name; }

class UnwritableReportFile : public ::testing::TestWithParam<LostLineCase> {};

// The platform refuses the report file: nothing is created, and one box shows the message with the
// notice and the path added.
TEST_P(UnwritableReportFile, TheMessageIsShownWithTheFileNamed) {
  const LostLineCase& c = GetParam();
  Fixture f;
  f.reporter.batchMode = f.reporter.reportMode = true;
  f.platform.locked[u"/app/zelvo.rep"] = true;
  f.song.currentLine = 2;
  std::u16string text = u"]";
  f.song.currentLineText = text.c_str();
  if (c.syntaxError)
    f.reporter.reportSyntaxError(f.song, c.form, c.message);
  else
    f.reporter.showSystemMessage(c.kind, c.message, c.detail);
  EXPECT_EQ(f.platform.files.count(u"/app/zelvo.rep"), 0u);
  ASSERT_EQ(f.ui.boxes.size(), 1u);
  EXPECT_EQ(f.ui.boxes[0].caption, c.caption);
  // For syntax errors the expected kind is MESSAGE_WARNING, the icon reportSyntaxError passes;
  // system messages keep their own kind.
  EXPECT_EQ(f.ui.boxes[0].icon, c.kind);
  EXPECT_EQ(f.ui.boxes[0].text, std::u16string(c.box) + u"\n\nレポートファイルに書き込めません\n/app/zelvo.rep");
}

// WholeSongError keeps its inner line feed in the box; SystemMessageAlone has no detail, so no
// separator is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableReportFile,
    ::testing::Values(
        LostLineCase{"SyntaxError", true, ERROR_LINE_SINGLE, u"和音の開き括弧がありません", u"", MESSAGE_WARNING,
                     u"文法エラー", u"和音の開き括弧がありません\n2行目 ⇒ ]"},
        LostLineCase{"WholeSongError", true, ERROR_LINE_NONE, u"演奏時間が長すぎます\n(約3日間の演奏)", u"",
                     MESSAGE_WARNING, u"文法エラー", u"演奏時間が長すぎます\n(約3日間の演奏)"},
        LostLineCase{"SystemMessageWithDetail", false, ERROR_LINE_NONE, u"ファイルをオープンできません",
                     u"/music/x.zlv", MESSAGE_ERROR, u"システム状況", u"ファイルをオープンできません\n/music/x.zlv"},
        LostLineCase{"SystemMessageAlone", false, ERROR_LINE_NONE, u"完了", u"", MESSAGE_INFO, u"システム状況",
                     u"完了"}),
    [](const ::testing::TestParamInfo<LostLineCase>& info) { return std::string(info.param.name); });

// Interactive mode: the text and the detail are joined by a line feed under the system caption,
// and the kind is kept as the icon.
TEST(SystemMessage, BoxWithDetail) {
  Fixture f;
  f.reporter.showSystemMessage(MESSAGE_WARNING, u"テキスト", u"詳細");
  ASSERT_EQ(f.ui.boxes.size(), 1u);
  EXPECT_EQ(f.ui.boxes[0].caption, u"システム状況");
  EXPECT_EQ(f.ui.boxes[0].text, u"テキスト\n詳細");
  EXPECT_EQ(f.ui.boxes[0].icon, MESSAGE_WARNING);
}

}  // namespace
}  // namespace zelvo
