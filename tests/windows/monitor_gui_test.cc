// The score monitor in a real window: opened and closed from the menu, a
// Ctrl+click on a note, and pictures of the staff in its modes.
#include <string>

#include "../../resources/resource_ids.h"
#include "driver.h"
#include "program_test.h"

namespace zelvo {
namespace {

class MonitorTest : public ProgramTest {
 protected:
  HWND openMonitor(HWND main) {
    sendCommand(main, CMD_MONITOR);
    return waitForWindow(L"CN_scor", process_.id, WAIT);
  }

  static HWND pane(HWND frame) { return FindWindowExW(frame, nullptr, L"CN_disp", nullptr); }

  static UINT monitorItemState(HWND main) {
    const MenuItem* item = findItem(menuBar(main), CMD_MONITOR);
    return item ? item->state : 0;
  }

  // Where a picture of this test goes: beside the main window's picture.
  static std::wstring shotPath(const std::wstring& name) {
    std::wstring path = environment(L"ZELVO_SHOT");
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"gui-monitor-" + name + L".png";
  }

  static void key(HWND frame, WPARAM key) { SendMessageW(frame, WM_KEYDOWN, key, 0); }

  Process process_;
};


TEST_F(MonitorTest, MenuItemOpensAndClosesIt) {
  HWND main = startWith(process_, score(L"song.zlv", VALID_SCORE));
  ASSERT_NE(main, nullptr);
  HWND frame = openMonitor(main);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(text(frame), L"譜面モニタ");
  EXPECT_TRUE(IsWindowVisible(frame));
  EXPECT_TRUE(monitorItemState(main) & MFS_CHECKED);
  const SIZE client = clientSize(frame);
  EXPECT_GE(client.cx, 400);
  EXPECT_EQ(client.cy, 426 + GetSystemMetrics(SM_CXHSCROLL));
  ASSERT_NE(pane(frame), nullptr);
  EXPECT_EQ(clientSize(pane(frame)).cx, client.cx - 72);

  // A double click on the caption: 147 pixels lower, then the largest again.
  SendMessageW(frame, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  EXPECT_EQ(clientSize(frame).cy, client.cy - 147);
  EXPECT_EQ(clientSize(pane(frame)).cy, client.cy - 147 - GetSystemMetrics(SM_CXHSCROLL));
  SendMessageW(frame, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  EXPECT_EQ(clientSize(frame).cy, client.cy);

  sendCommand(main, CMD_MONITOR);
  for (int i = 0; i < 100 && IsWindow(frame); ++i) Sleep(20);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_FALSE(monitorItemState(main) & MFS_CHECKED);
  closeAndWait(process_, main);
}

TEST_F(MonitorTest, LabelLetterMenuNamesTheSevenLetters) {
  const std::vector<MenuItem> menu = menuResource(source_, IDR_LABEL_LETTERS);
  ASSERT_EQ(menu.size(), 1u);
  const wchar_t* const texts[] = {L"(%) テンポ", L"(V) 音量", L"(Y) ペダル", L"(U) ピッチベンド",
                                  L"(v,w) 強弱", L"(p) 出音グルーヴ", L"(q) 止音グルーヴ"};
  ASSERT_EQ(menu[0].items.size(), 7u);
  for (UINT i = 0; i < 7; ++i) {
    EXPECT_EQ(menu[0].items[i].id, 1000 + i);
    EXPECT_EQ(menu[0].items[i].text, texts[i]);
  }
}

TEST_F(MonitorTest, StartOptionOpensIt) {
  HWND main = startWindow(process_, L"\"" + score(L"song.zlv", VALID_SCORE) + L"\" *s");
  ASSERT_NE(main, nullptr);
  EXPECT_NE(waitForWindow(L"CN_scor", process_.id, WAIT), nullptr);
  closeAndWait(process_, main);
}

TEST_F(MonitorTest, CtrlClickOnANoteNamesItAndCopiesItsLine) {
  // Line 3 holds a whole note on middle C that ends on line 4.
  HWND main = startWith(process_, score(L"song.zlv", "\xEF\xBB\xBF; 短い曲\r\n\r\nr4 d2&\r\nd4 s1\r\n"));
  ASSERT_NE(main, nullptr);
  HWND frame = openMonitor(main);
  ASSERT_NE(frame, nullptr);
  HWND drawing = pane(frame);
  const int height = clientSize(drawing).cy;  // its scroll bar is no client area
  // Middle C (step 35) has its top row at height / 2 + 185 - 5 * 35.
  const LPARAM onTheNote = MAKELPARAM(32 + 40, height / 2 + 10 + 3);
  SendMessageW(drawing, WM_LBUTTONDOWN, MK_CONTROL | MK_LBUTTON, onTheNote);
  SendMessageW(drawing, WM_LBUTTONUP, MK_CONTROL, onTheNote);
  EXPECT_EQ(text(frame), L"譜面モニタ  ( #A0 : 4 ← $3 )");
  EXPECT_EQ(clipboardText(), L"4");
  SendMessageW(drawing, WM_RBUTTONDOWN, MK_CONTROL | MK_RBUTTON, onTheNote);
  SendMessageW(drawing, WM_RBUTTONUP, MK_CONTROL, onTheNote);
  EXPECT_EQ(text(frame), L"譜面モニタ  ( #A0 : 4 → $3 )");
  EXPECT_EQ(clipboardText(), L"3");
  // Nothing under the pointer: the caption stays.
  SendMessageW(drawing, WM_LBUTTONDOWN, MK_CONTROL | MK_LBUTTON, MAKELPARAM(300, 20));
  EXPECT_EQ(text(frame), L"譜面モニタ  ( #A0 : 4 → $3 )");
  // Opening another file cuts the caption again.
  dropFile(main, score(L"other.zlv", OTHER_SCORE));
  waitForCaption(main, [](const std::wstring& c) { return c.find(L"other") != std::wstring::npos; }, WAIT);
  EXPECT_EQ(text(frame), L"譜面モニタ");
  closeAndWait(process_, main);
}

// A failed compile takes the picked note's names off the monitor's caption
// and the found finger's mark off the finger window's.
TEST_F(MonitorTest, CompileErrorCutsTheMonitorAndFingerCaptions) {
  const std::wstring path = score(L"song.zlv", "\xEF\xBB\xBF; 短い曲\r\n\r\nr4 d2&\r\nd4 s1\r\n");
  HWND main = startWith(process_, path);
  ASSERT_NE(main, nullptr);
  HWND frame = openMonitor(main);
  ASSERT_NE(frame, nullptr);
  sendCommand(main, CMD_FINGERS);
  HWND fingers = nullptr;
  for (int i = 0; i < 100 && !fingers; ++i, Sleep(50))
    for (HWND window : topLevelWindows(L"#32770", process_.id))
      if (startsWith(text(window), L"フィンガー情報")) fingers = window;
  ASSERT_NE(fingers, nullptr);
  const std::wstring fingerCaption = text(fingers);
  SetWindowTextW(fingers, (fingerCaption + L" ●").c_str());
  HWND drawing = pane(frame);
  const LPARAM onTheNote = MAKELPARAM(32 + 40, clientSize(drawing).cy / 2 + 10 + 3);
  SendMessageW(drawing, WM_LBUTTONDOWN, MK_CONTROL | MK_LBUTTON, onTheNote);
  SendMessageW(drawing, WM_LBUTTONUP, MK_CONTROL, onTheNote);
  ASSERT_EQ(text(frame), L"譜面モニタ  ( #A0 : 4 ← $3 )");

  score(L"song.zlv", BROKEN_SCORE);
  sendCommand(main, 2001);
  HWND box = waitForBox(L"文法エラー", process_.id, WAIT);
  ASSERT_NE(box, nullptr);
  answerBox(box);
  waitForCaption(main, [](const std::wstring& c) { return c.find(L"×") != std::wstring::npos; }, WAIT);
  EXPECT_EQ(text(frame), L"譜面モニタ");
  EXPECT_EQ(text(fingers), fingerCaption);
  if (!environment(L"ZELVO_SHOT").empty()) {
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(300);
    saveWindowImage(frame, shotPath(L"failed"));
  }
  closeAndWait(process_, main);
}

TEST_F(MonitorTest, PicturesOfTheStaff) {
  const std::wstring example = environment(L"ZELVO_EXAMPLE");
  if (example.empty()) GTEST_SKIP() << "no example score";
  const std::wstring marks = score(L"marks.zlv",
                                   "\xEF\xBB\xBF*HEAD\"Marks and labels\"\r\n%90 d4 r m f *MARK\"A\" s2 l4 c "
                                   "*TEXT\"text\" <d1 *STOP\"stop\" V80 r2 m\r\n");
  HWND main = startWith(process_, example);
  ASSERT_NE(main, nullptr);
  HWND frame = openMonitor(main);
  ASSERT_NE(frame, nullptr);
  Sleep(300);
  EXPECT_TRUE(saveWindowImage(frame, shotPath(L"grand")));
  // C clef on the middle line: three left clicks on the clef.
  const LPARAM clef = MAKELPARAM(10, (clientSize(frame).cy - GetSystemMetrics(SM_CXHSCROLL)) / 2 + 12);
  for (int i = 0; i < 3; ++i) {
    SendMessageW(frame, WM_MOUSEMOVE, 0, clef);
    SendMessageW(frame, WM_LBUTTONDOWN, MK_LBUTTON, clef);
  }
  Sleep(300);
  EXPECT_TRUE(saveWindowImage(frame, shotPath(L"c-clef")));

  dropFile(main, marks);
  waitForCaption(main, [](const std::wstring& c) { return c.find(L"marks") != std::wstring::npos; }, WAIT);
  key(frame, 'X');  // labels on
  Sleep(300);
  EXPECT_TRUE(saveWindowImage(frame, shotPath(L"marks")));
  closeAndWait(process_, main);
}

// The monitor and a playing song: the program plays into the recording
// MIDI device that the test hook installs.
class PlayingMonitorTest : public MonitorTest {
 protected:
  HWND startRecorded(const std::wstring& path) {
    hook_ = hookAllThreads();
    EXPECT_NE(hook_, nullptr);
    SetEnvironmentVariableW(L"ZELVO_MIDI_RECORD", file(L"record.txt").c_str());
    HWND window = startWindow(process_, L"\"" + path + L"\"");
    SetEnvironmentVariableW(L"ZELVO_MIDI_RECORD", nullptr);
    if (window) waitForCaption(window, loaded, WAIT);
    return window;
  }
  void TearDown() override {
    if (hook_) UnhookWindowsHookEx(hook_);
    MonitorTest::TearDown();
  }
  static bool playing(HWND main) {
    const MenuItem* status = findItem(menuBar(main), 2021);
    return status && startsWith(status->text, L"♪");
  }
  static bool waitPlaying(HWND main, bool wanted) {
    for (int i = 0; i < 100; ++i) {
      if (playing(main) == wanted) return true;
      Sleep(20);
    }
    return false;
  }
  // The source line of the middle-C note whose start lies at pane x - 2,
  // read back through Ctrl+click: the scroll column cannot be read from
  // another process.
  static std::wstring lineAt(HWND frame, int x) {
    HWND drawing = pane(frame);
    const LPARAM at = MAKELPARAM(x, clientSize(drawing).cy / 2 + 10 + 3);
    SendMessageW(drawing, WM_LBUTTONDOWN, MK_CONTROL | MK_LBUTTON, at);
    SendMessageW(drawing, WM_LBUTTONUP, MK_CONTROL, at);
    return clipboardText();
  }
  HHOOK hook_ = nullptr;
};

// Twelve bars of quarter notes, one bar per line (24 seconds): 1536 columns
// and the 64-column tail. Each bar starts with middle C.
const char LONG_SCORE[] =
    "\xEF\xBB\xBF" "d4 r m f\r\nd4 r m f\r\nd4 r m f\r\nd4 r m f\r\nd4 r m f\r\nd4 r m f\r\n"
    "d4 r m f\r\nd4 r m f\r\nd4 r m f\r\nd4 r m f\r\nd4 r m f\r\nd4 r m f\r\n";

TEST_F(PlayingMonitorTest, RightClickOnThePanelOutsideItsZonesPlaysFromTheView) {
  HWND main = startRecorded(score(L"long.zlv", LONG_SCORE));
  ASSERT_NE(main, nullptr);
  HWND frame = openMonitor(main);
  ASSERT_NE(frame, nullptr);
  // On the clef the right button steps the clef and plays nothing.
  const int yc = (clientSize(frame).cy - GetSystemMetrics(SM_CXHSCROLL)) / 2 + 12;
  SendMessageW(frame, WM_MOUSEMOVE, 0, MAKELPARAM(10, yc));
  SendMessageW(frame, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, yc));
  SendMessageW(frame, WM_RBUTTONUP, 0, MAKELPARAM(10, yc));
  Sleep(300);
  EXPECT_FALSE(playing(main));
  // Above the staff, right of the clef column: no zone, so it plays.
  const LPARAM free = MAKELPARAM(60, 5);
  SendMessageW(frame, WM_MOUSEMOVE, 0, free);
  SendMessageW(frame, WM_RBUTTONDOWN, MK_RBUTTON, free);
  EXPECT_FALSE(playing(main));  // on release, not on the press
  SendMessageW(frame, WM_RBUTTONUP, 0, free);
  EXPECT_TRUE(waitPlaying(main, true));
  PostMessageW(main, WM_KEYDOWN, VK_SPACE, 1);
  PostMessageW(main, WM_KEYUP, VK_SPACE, 0xC0000001);
  EXPECT_TRUE(waitPlaying(main, false));
  closeAndWait(process_, main);
}

TEST_F(PlayingMonitorTest, MoveButtonAfterAStopGoesBackToTheCursorsBar) {
  HWND main = startRecorded(score(L"long.zlv", LONG_SCORE));
  ASSERT_NE(main, nullptr);
  HWND frame = openMonitor(main);
  ASSERT_NE(frame, nullptr);
  const int width = clientSize(pane(frame)).cx;
  ASSERT_LT(width, 1600 - 640);
  EXPECT_EQ(lineAt(frame, 2), L"1");
  SetForegroundWindow(main);
  PostMessageW(main, WM_KEYDOWN, VK_SPACE, 1);
  PostMessageW(main, WM_KEYUP, VK_SPACE, 0xC0000001);
  ASSERT_TRUE(waitPlaying(main, true));
  Sleep(3000);  // five or six quarters at the default tempo: inside bar 2
  PostMessageW(main, WM_KEYDOWN, VK_SPACE, 1);
  PostMessageW(main, WM_KEYUP, VK_SPACE, 0xC0000001);
  ASSERT_TRUE(waitPlaying(main, false));
  // Five bars to the right with the arrow key: bar 6 (line 6) at the left.
  for (int i = 0; i < 5; ++i) SendMessageW(frame, WM_KEYDOWN, VK_RIGHT, 1);
  EXPECT_EQ(lineAt(frame, 2), L"6");
  // "M" goes back to the start of the stopped cursor's bar, not to the end.
  SendMessageW(frame, WM_COMMAND, 501, 0);
  EXPECT_EQ(lineAt(frame, 2), L"2");
  // At the song's end nothing is left to play: "M" shows the end, where
  // bar 8 (column 896) lies 896 - (1600 - width) pixels into the view.
  PostMessageW(main, WM_KEYDOWN, VK_RETURN, 1);
  PostMessageW(main, WM_KEYUP, VK_RETURN, 0xC0000001);
  Sleep(300);
  SendMessageW(frame, WM_COMMAND, 501, 0);
  EXPECT_EQ(lineAt(frame, 896 - (1600 - width) + 2), L"8");
  closeAndWait(process_, main);
}

}  // namespace
}  // namespace zelvo
