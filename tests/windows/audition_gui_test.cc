// The audition, wave shaping and venue windows in the running program:
// opened from the menu, a gesture each, the clipboard texts they make, the
// note reaching the sound output through the SoundFont source, a copied
// *ROOM line that a score accepts, and screenshots.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver.h"
#include "program_test.h"

namespace zelvo {
namespace {

using namespace driver;

std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

class AuditionTest : public ProgramTest {
 protected:
  // The dialog of this program whose caption starts with `caption`.
  HWND dialogNamed(DWORD processId, const std::wstring& caption, DWORD wait = WAIT) {
    for (DWORD waited = 0; waited <= wait; waited += 50, Sleep(50))
      for (HWND window : topLevelWindows(L"#32770", processId))
        if (startsWith(text(window), caption) && IsWindowVisible(window)) return window;
    return nullptr;
  }

  static void click(HWND dialog, int id) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  }

  static std::string clipboard() {
    std::string out;
    for (int i = 0; i < 20 && out.empty(); ++i) {
      out = narrow(clipboardText());
      if (out.empty()) Sleep(50);
    }
    return out;
  }

  static void clearClipboard() {
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      CloseClipboard();
    }
  }

  void shot(HWND window, const wchar_t* name) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(500);
    const std::wstring path = environment(L"ZELVO_SHOT");
    if (!path.empty()) saveWindowImage(window, path.substr(0, path.rfind(L'.')) + L"-" + name + L".png");
  }

  // The SoundFont of the environment as the selected source, with the
  // libraries beside the program; false when there is none.
  bool withSoundFont() {
    const std::wstring font = environment(L"ZELVO_SOUNDFONT");
    if (font.empty()) return false;
    for (const wchar_t* name : {L"bass.dll", L"bassmidi.dll", L"bassenc.dll"})
      if (!CopyFileW((folderOf(source_) + name).c_str(), file(name).c_str(), FALSE)) return false;
    std::wstring item = font.substr(font.find_last_of(L'\\') + 1);
    item = item.substr(0, item.rfind(L'.'));
    writeSettings(L"--------[USR]\r\n#SF=" + folderOf(font) + L"\r\n--------[SYS]\r\n#DV = >" + item + L"\r\n");
    return true;
  }
};

TEST_F(AuditionTest, InstrumentAuditionPlaysAndCopiesTheProgram) {
  const bool sound = withSoundFont();
  Process p;
  HWND window = startWindow(p, L"");
  ASSERT_NE(window, nullptr);
  sendCommand(window, 2016);
  HWND audition = dialogNamed(p.id, L"楽器の試聴");
  ASSERT_NE(audition, nullptr);
  EXPECT_TRUE(findItem(menuBar(window), 2016)->state & MFS_CHECKED);
  EXPECT_EQ(narrow(text(GetDlgItem(audition, 2000))), "001:グランド ピアノ");
  EXPECT_EQ(narrow(text(GetDlgItem(audition, 2127))), "128:銃声");
  clearClipboard();
  const std::wstring capture = environment(L"ZELVO_AUDIO_CAPTURE");
  const size_t before = capture.empty() ? 0 : readBytes(capture).size();
  click(audition, 2000 + 40);  // violin
  EXPECT_EQ(clipboard(), "P41 ; バイオリン");
  EXPECT_EQ(narrow(text(GetDlgItem(audition, 201))), "P41");
  shot(audition, L"instrument-audition");
  if (sound && !capture.empty()) {
    Sleep(1200);
    const std::string after = readBytes(capture);
    ASSERT_GT(after.size(), before + 4000);
    const size_t nonZero = std::count_if(after.begin() + static_cast<long>(before), after.end(), [](char c) { return c != 0; });
    EXPECT_GT(nonZero, (after.size() - before) / 10) << "the audition note was not heard";
  }
  click(audition, 7);  // stop

  // The wave shaping window over it: its COPY text.
  click(audition, 300);
  HWND shaping = dialogNamed(p.id, L"波形加工");
  ASSERT_NE(shaping, nullptr);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(audition, 300)));
  EXPECT_EQ(narrow(text(GetDlgItem(shaping, 204))), "R =  64. 64. 64");
  clearClipboard();
  click(shaping, 300);
  EXPECT_EQ(clipboard(), "R40 W0 Q0 R=64.64.64 W=64.64.64 Q=64.64");
  shot(shaping, L"wave-shaping");
  PostMessageW(shaping, WM_CLOSE, 0, 0);
  for (int i = 0; i < 40 && !IsWindowEnabled(GetDlgItem(audition, 300)); ++i) Sleep(50);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(audition, 300)));

  // The drum command closes it and opens the drum audition.
  sendCommand(window, 2017);
  HWND drums = dialogNamed(p.id, L"ドラムの試聴");
  ASSERT_NE(drums, nullptr);
  EXPECT_FALSE(IsWindow(audition));
  EXPECT_EQ(narrow(text(GetDlgItem(drums, 2036))), "バスドラム");
  click(drums, 4009);  // Room kit
  EXPECT_EQ(narrow(text(GetDlgItem(drums, 2036))), "●バスドラム");
  clearClipboard();
  click(drums, 2038);
  EXPECT_EQ(clipboard(), "P9 U0 o2r");
  EXPECT_EQ(narrow(text(GetDlgItem(drums, 201))), "38 [ 26 ]");
  shot(drums, L"drum-audition");
  // The same command again closes it.
  sendCommand(window, 2017);
  for (int i = 0; i < 40 && IsWindow(drums); ++i) Sleep(50);
  EXPECT_FALSE(IsWindow(drums));
  EXPECT_FALSE(findItem(menuBar(window), 2017)->state & MFS_CHECKED);
  closeAndWait(p, window);
}

// The note-name set of the audition windows is kept in the settings (XTP)
// from one run to the next.
TEST_F(AuditionTest, NoteNameSetIsKeptInTheSettings) {
  writeSettings(L"--------[SYS]\r\nXTP = 2\r\n");
  Process p;
  HWND window = startWindow(p, L"");
  ASSERT_NE(window, nullptr);
  sendCommand(window, 2016);
  HWND audition = dialogNamed(p.id, L"楽器の試聴");
  ASSERT_NE(audition, nullptr);
  EXPECT_EQ(narrow(text(GetDlgItem(audition, 301))), "x2");
  click(audition, 301);  // cycles on to the first set
  EXPECT_EQ(narrow(text(GetDlgItem(audition, 301))), "x0");
  click(audition, 301);
  EXPECT_EQ(narrow(text(GetDlgItem(audition, 301))), "x1");
  closeAndWait(p, window);
  EXPECT_NE(readBytes(file(L"zelvo.ini")).find(utf16le(L"XTP =    1\r\n")), std::string::npos);
}

TEST_F(AuditionTest, VenueCopiesARoomLineThatAScoreAccepts) {
  Process p;
  HWND window = startWindow(p, L"");
  ASSERT_NE(window, nullptr);
  sendCommand(window, 2018);
  HWND venue = dialogNamed(p.id, L"演奏会場の確認");
  ASSERT_NE(venue, nullptr);
  EXPECT_TRUE(findItem(menuBar(window), 2018)->state & MFS_CHECKED);
  EXPECT_EQ(narrow(text(GetDlgItem(venue, 213))), "*ROOM\" R4 Q2 \"");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(venue, 502)));  // nothing playing, no audition
  click(venue, 306);  // 金属エコー
  EXPECT_EQ(narrow(text(GetDlgItem(venue, 213))), "*ROOM\" R5 Q2 \"");
  EXPECT_EQ(narrow(text(GetDlgItem(venue, 203))), "88");
  EXPECT_EQ(SendMessageW(GetDlgItem(venue, 306), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(GetDlgItem(venue, 305), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  clearClipboard();
  click(venue, 501);
  const std::string line = clipboard();
  EXPECT_EQ(line, "*ROOM\" R5 Q2 \"");
  shot(venue, L"venue");
  // With an audition open it can send.
  sendCommand(window, 2016);
  ASSERT_NE(dialogNamed(p.id, L"楽器の試聴"), nullptr);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(venue, 502)));
  click(venue, 502);
  EXPECT_TRUE(startsWith(text(venue), L"演奏会場の確認  ( ● 送信済 )")) << narrow(text(venue));
  sendCommand(window, 2016);
  closeAndWait(p, window);

  // The copied line in a score: it loads, and the venue takes it over.
  const std::wstring path = score(L"room.zlv", "\xEF\xBB\xBF" + line + "\r\nd4 r m2\r\n");
  Process second;
  window = startWith(second, path);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(waitForBox(L"文法エラー", second.id, 0), nullptr);
  EXPECT_TRUE(loaded(text(window))) << narrow(text(window));
  sendCommand(window, 2018);
  venue = dialogNamed(second.id, L"演奏会場の確認");
  ASSERT_NE(venue, nullptr);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(venue, 500)));
  click(venue, 500);
  EXPECT_EQ(narrow(text(GetDlgItem(venue, 213))), "*ROOM\" R5 Q2 \"");
  closeAndWait(second, window);
}

TEST_F(AuditionTest, VenuePasteFollowsTheSongThroughAFailedAndAGoodReload) {
  const std::string good = "\xEF\xBB\xBF*ROOM\" R5 Q2 \"\r\nd4 r m2\r\n";
  const std::wstring path = score(L"room-reload.zlv", good);
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(loaded(text(window))) << narrow(text(window));
  sendCommand(window, 2018);
  HWND venue = dialogNamed(p.id, L"演奏会場の確認");
  ASSERT_NE(venue, nullptr);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(venue, 500)));

  // A compile error leaves no song: nothing to paste.
  score(L"room-reload.zlv", "\xEF\xBB\xBF*ROOM\" R5 Q2 \"\r\n[d4\r\n");
  sendCommand(window, 2001);
  HWND box = waitForBox(L"文法エラー", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  answerBox(box);
  waitForCaption(window, hasArrow, WAIT);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(venue, 500)));

  // The mended score brings its *ROOM line back.
  score(L"room-reload.zlv", good);
  sendCommand(window, 2001);
  for (int i = 0; i < 100 && !loaded(text(window)); ++i) Sleep(50);
  ASSERT_TRUE(loaded(text(window))) << narrow(text(window));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(venue, 500)));
  closeAndWait(p, window);
}

}  // namespace
}  // namespace zelvo
