// The member and finger information windows, the colour map and the font
// check in the running program: each opened from the menu, one gesture and
// what it changes, the *COLR and *FONT lines on the clipboard compiled back
// in a score, and a picture of each window.
#include <gtest/gtest.h>

#include "driver.h"
#include "program_test.h"

namespace zelvo {
namespace {

using namespace driver;

// Members A (two fingers) and B with notes; A changes to program 41.
const char MEMBER_SCORE[] = "\xEF\xBB\xBF#A0 P41 d4 r m2\r\n#B0 s4 l c2\r\n#A1 d1\r\n";

class InfoWindowTest : public ProgramTest {
 protected:
  // A top-level window of the program with this class and caption.
  static HWND waitForTitled(DWORD processId, const wchar_t* className, const std::wstring& caption) {
    for (int i = 0; i < 300; ++i, Sleep(50))
      for (HWND window : topLevelWindows(className, processId))
        if (IsWindowVisible(window) && text(window).rfind(caption, 0) == 0) return window;
    return nullptr;
  }

  static std::string itemText(HWND window, int id) { return narrow(text(GetDlgItem(window, id))); }

  static std::string listLine(HWND list, int index) {
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, index, 0);
    if (length == LB_ERR) return "";
    std::wstring line(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(line.data()));
    line.resize(static_cast<size_t>(length));
    return narrow(line);
  }

  // The copy may land a moment after the click.
  static std::wstring copiedText() {
    std::wstring out;
    for (int i = 0; i < 20 && out.empty(); ++i, Sleep(50)) out = clipboardText();
    return out;
  }

  static void clearClipboard() {
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      CloseClipboard();
    }
  }

  static bool menuChecked(HWND window, UINT id) {
    const MenuItem* item = findItem(menuBar(window), id);
    return item && (item->state & MFS_CHECKED);
  }

  void shoot(HWND window, const wchar_t* name) {
    const std::wstring shot = environment(L"ZELVO_SHOT");
    if (shot.empty()) return;
    Sleep(300);  // the last gesture's repainting done
    EXPECT_TRUE(saveWindowImage(window, shot.substr(0, shot.rfind(L'.')) + name));
  }

  // Waits until the control's text is `expected`; the last text seen.
  static std::string waitForText(HWND window, int id, const std::string& expected) {
    std::string seen;
    for (int i = 0; i < 100 && (seen = itemText(window, id)) != expected; ++i) Sleep(30);
    return seen;
  }

  // Loads a score holding `line` by a drop: compiles without an error box.
  void compilesInAScore(Process& p, HWND window, const std::wstring& line) {
    std::string bytes = "\xEF\xBB\xBF" + narrow(line) + "\r\n#A0 d4\r\n";
    const std::wstring path = score(L"pasted.zlv", bytes);
    dropFile(window, path);
    auto pasted = [](const std::wstring& caption) { return caption.rfind(L"pasted.zlv → 00:", 0) == 0; };
    EXPECT_TRUE(pasted(waitForCaption(window, pasted, WAIT)));
    EXPECT_EQ(waitForBox(L"文法エラー", p.id, 300), nullptr);
  }
};

TEST_F(InfoWindowTest, MemberWindowSilencesAndSolos) {
  Process p;
  HWND window = startWith(p, score(L"members.zlv", MEMBER_SCORE));
  ASSERT_NE(window, nullptr);
  sendCommand(window, 2013);
  HWND members = waitForTitled(p.id, L"#32770", L"メンバー情報");
  ASSERT_NE(members, nullptr);
  EXPECT_TRUE(menuChecked(window, 2013));
  EXPECT_EQ(itemText(members, 2000), "◆");  // A
  EXPECT_EQ(itemText(members, 2001), "◆");  // B
  EXPECT_EQ(itemText(members, 2002), "");   // C has no notes
  EXPECT_EQ(itemText(members, 2101), "B");
  EXPECT_EQ(itemText(members, 2201), "グランド ピアノ");
  EXPECT_FALSE(itemText(members, 2200).empty());
  EXPECT_NE(itemText(members, 2200), "グランド ピアノ");

  // The letter silences A; Shift is not down.
  PostMessageW(members, WM_KEYDOWN, 'A', 0x001E0001);
  EXPECT_EQ(waitForText(members, 2000, "◇"), "◇");
  EXPECT_EQ(itemText(members, 2001), "◆");
  shoot(members, L"-members.png");

  // A right click on B's row (beside its swatch) solos B; right of the
  // swatches it brings everything back.
  RECT swatch;
  GetWindowRect(GetDlgItem(members, 2401), &swatch);
  POINT row{swatch.left - 20, (swatch.top + swatch.bottom) / 2};
  ScreenToClient(members, &row);
  PostMessageW(members, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(row.x, row.y));
  EXPECT_EQ(waitForText(members, 2000, "◇"), "◇");
  EXPECT_EQ(waitForText(members, 2001, "◆"), "◆");
  POINT right{swatch.right + 30, (swatch.top + swatch.bottom) / 2};
  ScreenToClient(members, &right);
  PostMessageW(members, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(right.x, right.y));
  EXPECT_EQ(waitForText(members, 2000, "◆"), "◆");

  // The menu command again closes it.
  sendCommand(window, 2013);
  for (int i = 0; i < 100 && IsWindow(members); ++i) Sleep(30);
  EXPECT_FALSE(IsWindow(members));
  EXPECT_FALSE(menuChecked(window, 2013));
  closeAndWait(p, window);
}

TEST_F(InfoWindowTest, FingerWindowListsAndSwitchesFingers) {
  Process p;
  HWND window = startWith(p, score(L"fingers.zlv", MEMBER_SCORE));
  ASSERT_NE(window, nullptr);
  sendCommand(window, 2014);
  HWND fingers = waitForTitled(p.id, L"#32770", L"フィンガー情報");
  ASSERT_NE(fingers, nullptr);
  EXPECT_TRUE(menuChecked(window, 2014));
  HWND list = GetDlgItem(fingers, 401);
  ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(listLine(list, 0), "#A0: ?0 o4 v100│@A V127");
  EXPECT_EQ(listLine(list, 1).substr(0, 4), "#A1:");
  EXPECT_EQ(listLine(list, 2).substr(0, 4), "#B0:");
  EXPECT_EQ(itemText(fingers, 200), "3 / 3");
  EXPECT_EQ(itemText(fingers, 201), "%125");
  EXPECT_EQ(itemText(fingers, 202).substr(0, 4), " R=6");

  // X on the selected line (A0) silences that finger.
  PostMessageW(list, WM_KEYDOWN, 'X', 0x002D0001);
  EXPECT_EQ(waitForText(fingers, 200, "2 / 3"), "2 / 3");
  EXPECT_EQ(listLine(list, 0).substr(0, 4), " A0:");
  // A right press at the left edge of B0's line solos it.
  PostMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(8, 16 * 2 + 5));
  PostMessageW(list, WM_RBUTTONUP, 0, MAKELPARAM(8, 16 * 2 + 5));
  EXPECT_EQ(waitForText(fingers, 200, "1 / 3"), "1 / 3");
  EXPECT_EQ(listLine(list, 2).substr(0, 4), "#B0:");
  // The value choice by its letter: Y shows the pedal.
  PostMessageW(list, WM_KEYDOWN, 'Y', 0x00150001);
  for (int i = 0; i < 100 && listLine(list, 0).find("@A Y0") == std::string::npos; ++i) Sleep(30);
  EXPECT_EQ(listLine(list, 0), " A0: ?0 o4 v100│@A Y0");
  shoot(fingers, L"-fingers.png");
  sendCommand(window, 2014);
  for (int i = 0; i < 100 && IsWindow(fingers); ++i) Sleep(30);
  EXPECT_FALSE(IsWindow(fingers));
  closeAndWait(p, window);
}

TEST_F(InfoWindowTest, ColourMapCopiesTheColrLineThatCompiles) {
  Process p;
  HWND window = startWith(p, score(L"colours.zlv", VALID_SCORE));
  ASSERT_NE(window, nullptr);
  sendCommand(window, 2020);
  HWND map = waitForTitled(p.id, L"CN_chom", L"配色マップ");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(clientSize(map).cx, 439);
  EXPECT_EQ(clientSize(map).cy, 329);
  EXPECT_TRUE(menuChecked(window, 2020));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(map, 301)));  // PASTE: the song has no *COLR
  EXPECT_EQ(itemText(map, 203), "14");
  // The R, G and B bars: positions 0..255 under a thumb of 32.
  for (int id = 400; id <= 402; ++id) {
    SCROLLINFO bar{};
    bar.cbSize = sizeof bar;
    bar.fMask = SIF_RANGE | SIF_PAGE;
    ASSERT_TRUE(SendMessageW(GetDlgItem(map, id), SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&bar)));
    EXPECT_EQ(bar.nMin, 0);
    EXPECT_EQ(bar.nPage, 32u);
    EXPECT_EQ(bar.nMax - static_cast<int>(bar.nPage) + 1, 255);
  }

  // Drag the triangle's top colour (hue 20) onto member A's row.
  PostMessageW(map, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(249, 61));
  PostMessageW(map, WM_LBUTTONUP, 0, MAKELPARAM(40, 20));
  // A left press in the grey box darkens the window.
  PostMessageW(map, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(400, 300));
  PostMessageW(map, WM_LBUTTONUP, 0, MAKELPARAM(400, 300));
  EXPECT_EQ(waitForText(map, 203, "13"), "13");
  clearClipboard();
  SendMessageW(GetDlgItem(map, 302), BM_CLICK, 0, 0);
  const std::wstring line = copiedText();
  EXPECT_EQ(narrow(line), "*COLR\" A(00ff80) \"");
  shoot(map, L"-colours.png");

  compilesInAScore(p, window, line);
  // The song has *COLR now: PASTE takes its colours.
  for (int i = 0; i < 100 && !IsWindowEnabled(GetDlgItem(map, 301)); ++i) Sleep(30);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(map, 301)));
  sendCommand(window, 2020);
  for (int i = 0; i < 100 && IsWindow(map); ++i) Sleep(30);
  EXPECT_FALSE(IsWindow(map));
  closeAndWait(p, window);
}

TEST_F(InfoWindowTest, FontCheckCopiesTheFontLineThatCompiles) {
  Process p;
  HWND window = startWith(p, score(L"fonts.zlv", VALID_SCORE));
  ASSERT_NE(window, nullptr);
  sendCommand(window, 2019);
  HWND fonts = waitForTitled(p.id, L"#32770", L"フォントの確認");
  ASSERT_NE(fonts, nullptr);
  EXPECT_TRUE(menuChecked(window, 2019));
  HWND list = GetDlgItem(fonts, 401);
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  EXPECT_GT(count, 0);
  EXPECT_EQ(itemText(fonts, 204), "→ " + std::to_string(count) + " fonts");
  for (LRESULT i = 0; i < count; ++i) EXPECT_NE(listLine(list, static_cast<int>(i))[0], '@');
  const std::string face = listLine(list, static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0)));
  const std::string faceName = face.substr(0, face.find('\t'));

  // Bold and italic: style 3.
  SendMessageW(GetDlgItem(fonts, 304), BM_CLICK, 0, 0);
  SendMessageW(GetDlgItem(fonts, 305), BM_CLICK, 0, 0);
  EXPECT_EQ(itemText(fonts, 203), "*FONT\" " + faceName + " ,3 \"");
  // Order S: the character set first.
  SendMessageW(GetDlgItem(fonts, 302), BM_CLICK, 0, 0);
  EXPECT_EQ(listLine(list, 0).rfind("［", 0), 0u);
  shoot(fonts, L"-fonts.png");
  clearClipboard();
  SendMessageW(GetDlgItem(fonts, 300), BM_CLICK, 0, 0);
  const std::wstring line = copiedText();
  EXPECT_EQ(narrow(line), itemText(fonts, 203));
  compilesInAScore(p, window, line);
  sendCommand(window, 2019);
  for (int i = 0; i < 100 && IsWindow(fonts); ++i) Sleep(30);
  EXPECT_FALSE(IsWindow(fonts));
  closeAndWait(p, window);
}

TEST_F(InfoWindowTest, StartOptionsOpenTheMemberAndFingerWindows) {
  Process p;
  HWND window = startWindow(p, L"*fm");
  ASSERT_NE(window, nullptr);
  EXPECT_NE(waitForTitled(p.id, L"#32770", L"フィンガー情報"), nullptr);
  EXPECT_NE(waitForTitled(p.id, L"#32770", L"メンバー情報"), nullptr);
  EXPECT_TRUE(menuChecked(window, 2013));
  EXPECT_TRUE(menuChecked(window, 2014));
  closeAndWait(p, window);
}

}  // namespace
}  // namespace zelvo
