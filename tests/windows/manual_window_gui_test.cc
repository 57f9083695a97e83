// The manual window in the running program: menu item 2007 opens Readme.txt
// from the program's folder; typing narrows the shown lines, full-width
// letters find ASCII ones, the case button changes the rule, an empty
// search returns to the line that was on top, and closing keeps the line
// and the place.
#include <gtest/gtest.h>

#include "driver.h"
#include "program_test.h"

namespace zelvo {
namespace {

using namespace driver;

constexpr UINT TOP_LINE = WM_APP + 70;
constexpr UINT SHOWN_ROWS = WM_APP + 71;
constexpr UINT MATCHES = WM_APP + 72;

// The manual's lines as the window numbers them, folded as its search
// folds (full-width ASCII to ASCII; upper case unless case matters).
std::vector<std::wstring> manualLines(const std::string& bytes) {
  std::string body = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes;
  std::wstring text = widen(body);
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(std::to_wstring(lines.size() + 1) + L"\t" + line);
    start = end + 1;
  }
  return lines;
}

std::wstring fold(std::wstring text, bool caseSensitive) {
  for (wchar_t& c : text) {
    if (c >= 0xFF01 && c <= 0xFF5D) c = static_cast<wchar_t>(c - 0xFF01 + 0x21);
    if (!caseSensitive && c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return text;
}

int countMatches(const std::vector<std::wstring>& lines, const std::wstring& term, bool caseSensitive) {
  int count = 0;
  for (const std::wstring& line : lines) count += fold(line, caseSensitive).find(fold(term, caseSensitive)) != std::wstring::npos;
  return count;
}

int firstMatch(const std::vector<std::wstring>& lines, const std::wstring& term) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (fold(lines[i], false).find(fold(term, false)) != std::wstring::npos) return static_cast<int>(i);
  return -1;
}

std::wstring besideShot(const wchar_t* name) {
  std::wstring shot = environment(L"ZELVO_SHOT");
  if (shot.empty()) return {};
  return shot.substr(0, shot.find_last_of(L'\\') + 1) + name;
}

class ManualWindowTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    const std::wstring manual = source_.substr(0, source_.find_last_of(L'\\') + 1) + L"Readme.txt";
    ASSERT_TRUE(CopyFileW(manual.c_str(), file(L"Readme.txt").c_str(), FALSE)) << "Readme.txt beside zelvo.exe";
    lines_ = manualLines(readBytes(file(L"Readme.txt")));
    ASSERT_GT(lines_.size(), 100u);
  }

  HWND openManual(HWND main, DWORD processId) {
    sendCommand(main, 2007);
    return waitForWindow(L"CN_docs", processId, WAIT);
  }

  // Types the text into the search field one character at a time; the
  // number of matches after each character.
  std::vector<int> type(HWND manual, const std::wstring& text) {
    HWND edit = GetDlgItem(manual, 400);
    std::vector<int> counts;
    for (wchar_t c : text) {
      SendMessageW(edit, WM_CHAR, c, 0);
      counts.push_back(static_cast<int>(SendMessageW(manual, MATCHES, 0, 0)));
    }
    return counts;
  }

  std::vector<std::wstring> lines_;
};

TEST_F(ManualWindowTest, OpensSearchesNarrowsAndReturnsToTheTopLine) {
  Process p;
  HWND main = startWindow(p, L"");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(findItem(menuBar(main), 2007)->state & MFS_GRAYED);
  HWND manual = openManual(main, p.id);
  ASSERT_NE(manual, nullptr);
  EXPECT_EQ(text(manual), L"マニュアル表示");
  EXPECT_TRUE(findItem(menuBar(main), 2007)->state & MFS_CHECKED);
  // The client width is 88 column units plus the scroll bar.
  const SIZE client = clientSize(manual);
  EXPECT_EQ((client.cx - GetSystemMetrics(SM_CXVSCROLL)) % 88, 0) << client.cx;
  EXPECT_EQ(SendMessageW(manual, TOP_LINE, 0, 0), 0);
  const int rows = static_cast<int>(SendMessageW(manual, SHOWN_ROWS, 0, 0));
  EXPECT_GT(rows, 10);

  // Scroll down a page and a line: the line to come back to.
  HWND view = FindWindowExW(manual, nullptr, L"CN_view", nullptr);
  ASSERT_NE(view, nullptr);
  SendMessageW(view, WM_VSCROLL, SB_PAGEDOWN, 0);
  SendMessageW(view, WM_VSCROLL, SB_LINEDOWN, 0);
  const LRESULT top = SendMessageW(manual, TOP_LINE, 0, 0);
  EXPECT_EQ(top, rows - 2 + 1);
  if (!besideShot(L"gui-manual-window.png").empty()) {
    EXPECT_TRUE(saveWindowImage(manual, besideShot(L"gui-manual-window.png")));
  }

  // Full-width letters typed one by one narrow to the lines with *ROOM in
  // any case.
  const std::vector<int> counts = type(manual, L"＊ｒｏｏｍ");
  ASSERT_EQ(counts.size(), 5u);
  EXPECT_EQ(text(GetDlgItem(manual, 400)), L"＊ｒｏｏｍ");
  for (size_t i = 1; i < counts.size(); ++i) EXPECT_LE(counts[i], counts[i - 1]);
  EXPECT_EQ(counts.back(), countMatches(lines_, L"*ROOM", false));
  EXPECT_GT(counts.back(), 2);
  EXPECT_EQ(SendMessageW(manual, TOP_LINE, 0, 0), firstMatch(lines_, L"*ROOM"));
  EXPECT_EQ(SendMessageW(manual, SHOWN_ROWS, 0, 0), std::min(rows, counts.back()));
  Sleep(200);
  if (!besideShot(L"gui-manual-search.png").empty()) {
    EXPECT_TRUE(saveWindowImage(manual, besideShot(L"gui-manual-search.png")));
  }

  // The case button: "lily" in lower case only where it is written so.
  HWND edit = GetDlgItem(manual, 400);
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"lily"));
  EXPECT_EQ(SendMessageW(manual, MATCHES, 0, 0), countMatches(lines_, L"lily", false));
  SendMessageW(GetDlgItem(manual, 300), BM_CLICK, 0, 0);
  EXPECT_EQ(text(GetDlgItem(manual, 300)), L"■");
  EXPECT_EQ(SendMessageW(manual, MATCHES, 0, 0), countMatches(lines_, L"lily", true));
  EXPECT_LT(countMatches(lines_, L"lily", true), countMatches(lines_, L"lily", false));
  SendMessageW(GetDlgItem(manual, 300), BM_CLICK, 0, 0);
  EXPECT_EQ(text(GetDlgItem(manual, 300)), L"□");

  // An empty search returns to the line on top before the search.
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
  EXPECT_EQ(SendMessageW(manual, TOP_LINE, 0, 0), top);
  EXPECT_EQ(SendMessageW(manual, MATCHES, 0, 0), 0);

  // Closing keeps the line and the place; the menu mark goes.
  RECT before{};
  GetWindowRect(manual, &before);
  SendMessageW(manual, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(manual));
  EXPECT_FALSE(findItem(menuBar(main), 2007)->state & MFS_CHECKED);
  manual = openManual(main, p.id);
  ASSERT_NE(manual, nullptr);
  EXPECT_EQ(SendMessageW(manual, TOP_LINE, 0, 0), top);
  RECT after{};
  GetWindowRect(manual, &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  closeAndWait(p, main);
  // The line on top is kept in the settings for the next start.
  const std::string settings = readBytes(file(L"zelvo.ini"));
  EXPECT_NE(settings.find(utf16le(L"DNM =" + std::wstring(5 - std::to_wstring(top).size(), L' ') + std::to_wstring(top))),
            std::string::npos);
}

TEST_F(ManualWindowTest, DraggingTakesATermAndADoubleClickReturnsToTheText) {
  Process p;
  HWND main = startWindow(p, L"");
  ASSERT_NE(main, nullptr);
  HWND manual = openManual(main, p.id);
  ASSERT_NE(manual, nullptr);
  HWND view = FindWindowExW(manual, nullptr, L"CN_view", nullptr);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(manual, 303)));
  // The column unit and row height as the window computes them (spacing 0).
  const int unit = (clientSize(manual).cx - GetSystemMetrics(SM_CXVSCROLL)) / 88;
  const int lineHeight = unit / 2 + 2 * unit, top = unit / 4;
  const int y = top + lineHeight / 2;  // the first row: "Zelvo マニュアル"
  const int from = 8 * unit + 2, to = 12 * unit + unit / 2;
  SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from, y));
  for (int i = 1; i <= 6; ++i)
    SendMessageW(view, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(from + (to - from) * i / 6, y));
  SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(to, y));
  const std::wstring term = text(GetDlgItem(manual, 400));
  // Which characters the span covers depends on the font's widths; they
  // come from the first line either way.
  EXPECT_FALSE(term.empty());
  EXPECT_NE(std::wstring(L"Zelvo マニュアル").find(term), std::wstring::npos) << narrow(term);
  EXPECT_EQ(text(manual), L"マニュアル表示  【 1: " + term + L" 】");
  EXPECT_EQ(SendMessageW(manual, MATCHES, 0, 0), countMatches(lines_, term, false));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(manual, 303)));
  if (!besideShot(L"gui-manual-term.png").empty()) {
    Sleep(200);
    EXPECT_TRUE(saveWindowImage(manual, besideShot(L"gui-manual-term.png")));
  }
  // In search mode a double click on a match shows the whole text there.
  SendMessageW(view, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(from, y));
  EXPECT_EQ(SendMessageW(manual, MATCHES, 0, 0), 0);
  EXPECT_EQ(text(GetDlgItem(manual, 400)), L"");
  EXPECT_EQ(SendMessageW(manual, TOP_LINE, 0, 0), 0);
  // A sizing gesture that ends between column units snaps the width.
  RECT frame{};
  GetWindowRect(manual, &frame);
  SetWindowPos(manual, nullptr, 0, 0, frame.right - frame.left + 133, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER);
  SendMessageW(manual, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_EQ((clientSize(manual).cx - GetSystemMetrics(SM_CXVSCROLL)) % 88, 0) << clientSize(manual).cx;
  closeAndWait(p, main);
}

TEST_F(ManualWindowTest, WithoutReadmeTheMenuItemIsGrey) {
  ASSERT_TRUE(DeleteFileW(file(L"Readme.txt").c_str()));
  Process p;
  HWND main = startWindow(p, L"");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(findItem(menuBar(main), 2007)->state & MFS_GRAYED);
  closeAndWait(p, main);
}

}  // namespace
}  // namespace zelvo
