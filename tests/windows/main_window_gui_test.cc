// The main window's own behaviour in real windows: the keyboard display lit
// by the note messages of a loaded song, the section strip and its length
// label, the caption's double click, the tool-window commands, data edit
// without an editor, and the export's progress on the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>

#include "driver.h"
#include "program_test.h"

namespace zelvo {
namespace {

using namespace driver;

// Member C holds a chord, A and B play one note a bar; sections end at the
// second and third bars (steps 960 and 1440 of 1920).
const char SONG[] =
    "\xEF\xBB\xBF#C0 [d m s]1 _1 _1 _1\r\n#A0 d1 r1 *MARK\"A\" m1 *MARK\"B\" s1\r\n#B0 s1 l1 c1 d1\r\n";

constexpr COLORREF MEMBER_A = RGB(255, 0, 96);
constexpr COLORREF MEMBER_B = RGB(255, 128, 96);
constexpr COLORREF MEMBER_C = RGB(255, 192, 64);
constexpr COLORREF WHITE = RGB(255, 255, 255);
constexpr COLORREF NAVY = RGB(0, 0, 128);
constexpr COLORREF PROGRESS = RGB(0xD4, 0xD0, 0xC8);

// A point in the lower, unshaded part of a white key (MIDI note).
POINT whiteKeyPoint(int note) {
  static const int OFFSETS[12] = {0, -1, 14, -1, 28, -1, 42, 56, -1, 70, -1, 84};
  const int key = note - 17;
  return POINT{98 * (key / 12) + OFFSETS[key % 12] + 7, 125};
}

COLORREF keyColour(HWND window, int note) {
  const POINT p = whiteKeyPoint(note);
  return clientPixel(window, p.x, p.y);
}

// Polls until the pixel has the colour; the last colour seen.
COLORREF waitForPixel(HWND window, POINT p, COLORREF wanted, int tries = 60) {
  COLORREF seen = CLR_INVALID;
  for (int i = 0; i < tries; ++i, Sleep(50))
    if ((seen = clientPixel(window, p.x, p.y)) == wanted) break;
  return seen;
}

std::string hex(COLORREF c) {
  char text[16];
  std::snprintf(text, sizeof text, "%06lx", static_cast<unsigned long>(c));
  return text;
}

// Another screenshot beside the one the run names (ZELVO_SHOT).
std::wstring shotNamed(const wchar_t* name) {
  std::wstring shot = environment(L"ZELVO_SHOT");
  if (shot.empty()) return {};
  return shot.substr(0, shot.find_last_of(L'\\') + 1) + name;
}

void saveShot(HWND window, const wchar_t* name) {
  const std::wstring path = shotNamed(name);
  if (path.empty()) return;
  Sleep(200);
  EXPECT_TRUE(saveWindowImage(window, path));
}

// The seek bar's metrics as the program reads them (the same system here).
int markColumn(uint32_t time, uint32_t songEnd) {
  const int arrow = GetSystemMetrics(SM_CXHSCROLL), thumb = GetSystemMetrics(SM_CXHTHUMB);
  return MulDiv(static_cast<int>(time), 785 - 2 * arrow - thumb, static_cast<int>(songEnd)) + arrow + thumb - 1;
}

struct Found {
  HWND owner;
  DWORD process;
  std::vector<HWND> windows;
};

// The visible top-level windows of the process other than the main window.
std::vector<HWND> otherWindows(HWND main, DWORD process) {
  Found found{main, process, {}};
  EnumWindows(
      [](HWND w, LPARAM data) -> BOOL {
        auto* f = reinterpret_cast<Found*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == f->process && w != f->owner && IsWindowVisible(w)) f->windows.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

// The position label: the static popup the main window owns.
HWND positionLabel(HWND main, DWORD process) {
  Found found{main, process, {}};
  EnumWindows(
      [](HWND w, LPARAM data) -> BOOL {
        auto* f = reinterpret_cast<Found*>(data);
        wchar_t name[64] = {};
        GetClassNameW(w, name, 64);
        if (GetWindow(w, GW_OWNER) == f->owner && _wcsicmp(name, L"Static") == 0) f->windows.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.windows.empty() ? nullptr : found.windows[0];
}

LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

// The caption without the length: the full path.
bool fullPath(const std::wstring& caption) { return caption.find(L" → ") == std::wstring::npos; }

class MainWindowTest : public ProgramTest {};

// Ctrl + a letter typed on the keyboard, to the window that has the focus.
void typeCtrl(wchar_t letter) {
  INPUT keys[4] = {};
  const WORD codes[4] = {VK_CONTROL, static_cast<WORD>(letter), static_cast<WORD>(letter), VK_CONTROL};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = codes[i];
    keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
  }
  SendInput(4, keys, sizeof(INPUT));
}

bool topmost(HWND window) {
  const MenuItem* item = findItem(menuBar(window), 2009);
  return item && (item->state & MFS_CHECKED);
}

// Ctrl+T switches always-on-top: typed after another key, it shows that the
// keys before it reached the window.
bool keysArrive(HWND window) {
  const bool before = topmost(window);
  typeCtrl(L'T');
  for (int i = 0; i < 20 && topmost(window) == before; ++i) Sleep(50);
  return topmost(window) != before;
}

TEST_F(MainWindowTest, NoteMessagesLightKeysInTheirMembersColours) {
  std::wstring path = score(L"keys.zlv", SONG);
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  // At rest every key is unlit.
  for (int note : {60, 62, 64, 67}) EXPECT_EQ(hex(keyColour(window, note)), hex(WHITE)) << note;

  // The first bar: C's chord and the notes of A and B.
  postNoteMessages(window, 0, 10);
  EXPECT_EQ(hex(waitForPixel(window, whiteKeyPoint(60), MEMBER_A)), hex(MEMBER_A));  // A's note over C's
  EXPECT_EQ(hex(keyColour(window, 64)), hex(MEMBER_C));
  EXPECT_EQ(hex(keyColour(window, 67)), hex(MEMBER_B));  // B's note over C's
  EXPECT_EQ(hex(keyColour(window, 62)), hex(WHITE));
  saveShot(window, L"gui-keys-lit.png");

  // The second bar: the first notes ended, A and B moved on.
  postNoteMessages(window, 10, 500);
  EXPECT_EQ(hex(waitForPixel(window, whiteKeyPoint(62), MEMBER_A)), hex(MEMBER_A));
  EXPECT_EQ(hex(keyColour(window, 69)), hex(MEMBER_B));
  for (int note : {60, 64, 67}) EXPECT_EQ(hex(keyColour(window, note)), hex(WHITE)) << note;

  // A repaint of the whole window shows the same.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(hex(waitForPixel(window, whiteKeyPoint(62), MEMBER_A)), hex(MEMBER_A));
  EXPECT_EQ(hex(keyColour(window, 60)), hex(WHITE));
  closeAndWait(p, window);
}

TEST_F(MainWindowTest, SectionStripMarksAndMeasuresSections) {
  std::wstring path = score(L"marks.zlv", SONG);
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  const int a = markColumn(960, 1920), b = markColumn(1440, 1920);
  const COLORREF before = clientPixel(window, a, 12);
  EXPECT_NE(hex(before), hex(NAVY));  // the strip starts off

  PostMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, at(300, 11));
  PostMessageW(window, WM_RBUTTONUP, 0, at(300, 11));
  EXPECT_EQ(hex(waitForPixel(window, POINT{a, 12}, NAVY)), hex(NAVY));
  for (int x : {a - 2, a + 2, b - 2, b, b + 2}) EXPECT_EQ(hex(clientPixel(window, x, 12)), hex(NAVY)) << x;
  EXPECT_EQ(hex(clientPixel(window, a, 9)), hex(NAVY));
  EXPECT_EQ(hex(clientPixel(window, a - 2, 11)), hex(before));  // a pointer, 3 wide on row 11

  HWND label = positionLabel(window, p.id);
  ASSERT_NE(label, nullptr);
  struct Click {
    int x;
    const char* text;
  };
  // One pixel left of a mark belongs to the section that ends there; right
  // of the last mark runs to the song's end.
  for (const Click& click : {Click{a - 1, "∋ 00:04"}, Click{a + 3, "∋ 00:02"}, Click{b + 5, "∋ 00:02"}}) {
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at(click.x, 11));
    for (int i = 0; i < 40 && !IsWindowVisible(label); ++i) Sleep(50);
    EXPECT_TRUE(IsWindowVisible(label)) << click.x;
    EXPECT_EQ(narrow(text(label)), click.text) << click.x;
    if (click.x == a - 1) saveShot(window, L"gui-section-strip.png");
    PostMessageW(window, WM_LBUTTONUP, 0, at(click.x, 11));
    for (int i = 0; i < 40 && IsWindowVisible(label); ++i) Sleep(50);
    EXPECT_FALSE(IsWindowVisible(label)) << click.x;
  }

  // A second right click switches the marks off; a click then measures nothing.
  PostMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, at(300, 11));
  EXPECT_EQ(hex(waitForPixel(window, POINT{a, 12}, before)), hex(before));
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at(a, 11));
  Sleep(300);
  EXPECT_FALSE(IsWindowVisible(label));
  PostMessageW(window, WM_LBUTTONUP, 0, at(a, 11));
  closeAndWait(p, window);
}

// The label above the thumb tells the play position while seeking: a few
// steps from the start are no whole second yet; the seek bar's arrows then
// jump to the marks (960 and 1440) and to the end (1920 steps, 7.68 s).
TEST_F(MainWindowTest, PositionLabelTellsThePlayPosition) {
  std::wstring path = score(L"marks.zlv", SONG);
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  HWND label = positionLabel(window, p.id);
  ASSERT_NE(label, nullptr);
  HWND seekBar = FindWindowExW(window, nullptr, L"CN_seek", nullptr);
  ASSERT_NE(seekBar, nullptr);

  PostMessageW(window, WM_KEYDOWN, VK_RIGHT, 1);
  for (int i = 0; i < 40 && !IsWindowVisible(label); ++i) Sleep(50);
  ASSERT_TRUE(IsWindowVisible(label));
  EXPECT_GT(SendMessageW(seekBar, SBM_GETPOS, 0, 0), 0);
  EXPECT_EQ(narrow(text(label)), "00:00");
  saveShot(window, L"gui-position-label.png");
  for (const char* expected : {"00:04", "00:06", "00:08"}) {
    SendMessageW(window, WM_HSCROLL, SB_LINERIGHT, reinterpret_cast<LPARAM>(seekBar));
    std::string shown;
    for (int i = 0; i < 40 && (shown = narrow(text(label))) != expected; ++i) Sleep(50);
    EXPECT_EQ(shown, expected);
  }
  PostMessageW(window, WM_KEYUP, VK_RIGHT, 0xC0000001);
  for (int i = 0; i < 40 && IsWindowVisible(label); ++i) Sleep(50);
  EXPECT_FALSE(IsWindowVisible(label));
  closeAndWait(p, window);
}

// Columns of the status line (client rows 14..41) whose pixels differ
// from its background: the extent of the text drawn there.
int statusTextWidth(HWND window) {
  POINT origin{0, 14};
  ClientToScreen(window, &origin);
  constexpr int WIDTH = 785, HEIGHT = 28;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = WIDTH;
  info.bmiHeader.biHeight = -HEIGHT;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, WIDTH, HEIGHT, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  const auto* pixels = static_cast<const uint32_t*>(bits);
  const uint32_t background = pixels[2 * WIDTH + 2];
  int first = WIDTH, last = -1;
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x)
      if (pixels[y * WIDTH + x] != background) first = std::min(first, x), last = std::max(last, x);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return last < first ? 0 : last - first + 1;
}

// At the start the status line shows the song's title in the display font
// that was in force where the title was given.
TEST_F(MainWindowTest, TitleShowsInTheFontItWasGivenIn) {
  struct Case {
    const wchar_t* name;
    const char* head;
  };
  const Case cases[] = {
      {L"plain.zlv", "*HEAD\"MMMM Wide Title\"\r\n"},
      {L"mincho.zlv", "*FONT\"BIZ UD明朝 Medium,0\"\r\n*HEAD\"MMMM Wide Title\"\r\n"},
      {L"later.zlv", "*HEAD\"MMMM Wide Title\"\r\n*FONT\"BIZ UD明朝 Medium,0\"\r\n"},
  };
  int widths[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::wstring path = score(cases[i].name, std::string("\xEF\xBB\xBF") + cases[i].head + "d4 r m f\r\n");
    Process p;
    HWND window = startWith(p, path);
    ASSERT_NE(window, nullptr);
    HWND status = FindWindowExW(window, nullptr, L"Static", nullptr);
    ASSERT_NE(status, nullptr);
    EXPECT_NE(text(status).find(L"MMMM Wide Title"), std::wstring::npos) << narrow(text(status));
    Sleep(300);
    widths[i] = statusTextWidth(window);
    if (i == 1) saveShot(window, L"gui-title-font.png");
    if (i == 0) {
      // A reload in which only the title's font changed shows it in that font.
      const std::string changed = std::string("\xEF\xBB\xBF") + cases[1].head + "d4 r m f\r\n";
      ASSERT_TRUE(writeBytes(path, changed));
      sendCommand(window, 2001);
      int reloaded = widths[0];
      for (int t = 0; t < 40 && reloaded == widths[0]; ++t, Sleep(50)) reloaded = statusTextWidth(window);
      EXPECT_NE(reloaded, widths[0]) << "the reloaded title's font";
    }
    closeAndWait(p, window);
  }
  std::printf("title widths: %d default, %d own font, %d font after it\n", widths[0], widths[1], widths[2]);
  EXPECT_GT(widths[0], 40);
  EXPECT_NE(widths[1], widths[0]) << "the title's own font";
  EXPECT_EQ(widths[2], widths[0]) << "a font given after the title is not the title's";
}

// A start minimised with the monitor windows asked for (*imfs): they wait
// hidden until the main window is restored, then all three show.
TEST_F(MainWindowTest, MinimisedStartShowsTheMonitorWindowsOnRestore) {
  const std::wstring path = score(L"marks.zlv", SONG);
  Process p;
  HWND window = startWindow(p, L"*imfs \"" + path + L"\"");
  ASSERT_NE(window, nullptr);
  waitForCaption(window, loaded, WAIT);
  Sleep(300);
  EXPECT_TRUE(IsIconic(window));
  EXPECT_EQ(otherWindows(window, p.id).size(), 0u);
  ShowWindow(window, SW_RESTORE);
  std::vector<HWND> shown;
  for (int i = 0; i < 40 && (shown = otherWindows(window, p.id)).size() < 3; ++i) Sleep(50);
  std::vector<std::string> captions;
  for (HWND w : shown) captions.push_back(narrow(text(w)));
  std::sort(captions.begin(), captions.end());
  EXPECT_EQ(shown.size(), 3u);
  for (const std::string& caption : captions) std::printf("shown on restore: %s\n", caption.c_str());
  closeAndWait(p, window);
}

TEST_F(MainWindowTest, SongWithoutMarksKeepsTheStripOff) {
  std::wstring path = score(L"plain.zlv", VALID_SCORE);
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  HWND label = positionLabel(window, p.id);
  ASSERT_NE(label, nullptr);
  PostMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, at(300, 11));
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at(300, 11));
  Sleep(300);
  EXPECT_FALSE(IsWindowVisible(label));
  PostMessageW(window, WM_LBUTTONUP, 0, at(300, 11));
  closeAndWait(p, window);
}

TEST_F(MainWindowTest, CaptionDoubleClickTogglesTheFullPathAndNeverMaximizes) {
  std::wstring path = score(L"曲.zlv", VALID_SCORE);
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(narrow(text(window)), "曲.zlv → 00:02");
  RECT before;
  GetWindowRect(window, &before);

  // A real double click in the middle of the caption.
  SetForegroundWindow(window);
  const int x = (before.left + before.right) / 2, y = before.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 1;
  SetCursorPos(x, y);
  INPUT clicks[4] = {};
  for (int i = 0; i < 4; ++i) {
    clicks[i].type = INPUT_MOUSE;
    clicks[i].mi.dwFlags = i % 2 ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
  }
  SendInput(4, clicks, sizeof(INPUT));
  std::wstring caption = waitForCaption(window, fullPath, 3000);
  if (caption.find(L" → ") != std::wstring::npos) {
    // No pointer input reached the window: the message a double click becomes.
    std::printf("the pointer's double click did not reach the caption; posting WM_NCLBUTTONDBLCLK\n");
    PostMessageW(window, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(x, y));
    caption = waitForCaption(window, fullPath, WAIT);
  }
  EXPECT_EQ(caption, path);
  EXPECT_FALSE(IsZoomed(window));
  RECT after;
  GetWindowRect(window, &after);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  SIZE client = clientSize(window);
  EXPECT_EQ(client.cx, 785);
  EXPECT_EQ(client.cy, 135);
  // Still movable.
  SetWindowPos(window, nullptr, after.left + 40, after.top + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT moved;
  GetWindowRect(window, &moved);
  EXPECT_EQ(moved.left, after.left + 40);
  EXPECT_EQ(moved.top, after.top + 30);

  // A second double click brings the name and length back.
  PostMessageW(window, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(moved.left + 200, moved.top + 5));
  EXPECT_EQ(narrow(waitForCaption(window, hasArrow, WAIT)), "曲.zlv → 00:02");
  EXPECT_FALSE(IsZoomed(window));
  // Nor does the system command maximize it.
  PostMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  Sleep(300);
  EXPECT_FALSE(IsZoomed(window));
  closeAndWait(p, window);
}

TEST_F(MainWindowTest, CaptionDoubleClickWithoutAScoreChangesNothing) {
  Process p;
  HWND window = startWindow(p, L"");
  ASSERT_NE(window, nullptr);
  waitForCaption(window, [](const std::wstring& c) { return c == L"Zelvo"; }, WAIT);
  PostMessageW(window, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  Sleep(300);
  EXPECT_EQ(narrow(text(window)), "Zelvo");
  EXPECT_FALSE(IsZoomed(window));
  closeAndWait(p, window);
}

// Every tool-window command either toggles its window or, while that window
// is not built, stays grayed and does nothing.
TEST_F(MainWindowTest, ToolWindowCommandsToggleTheirWindowOrStayGrayed) {
  std::wstring path = score(L"tools.zlv", VALID_SCORE);
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  SetFocus(window);
  Sleep(200);
  const std::vector<MenuItem> menu = menuBar(window);
  for (UINT id = 2013; id <= 2020; ++id) {
    const MenuItem* item = findItem(menu, id);
    ASSERT_NE(item, nullptr) << id;
    const size_t windowsBefore = otherWindows(window, p.id).size();
    sendCommand(window, id);
    Sleep(300);
    const size_t windowsAfter = otherWindows(window, p.id).size();
    if (item->state & MFS_GRAYED) {
      EXPECT_EQ(windowsAfter, windowsBefore) << id << " is grayed but opened a window";
      // Its Ctrl accelerator is refused too.
      typeCtrl(L"OLDEWBCHXTRUVMFSPZAJK"[id - 2000]);
      EXPECT_TRUE(keysArrive(window));
      EXPECT_EQ(otherWindows(window, p.id).size(), windowsBefore) << id;
    } else {
      EXPECT_GT(windowsAfter, windowsBefore) << id << " opened no window";
      sendCommand(window, id);  // the second time closes it
      waitUntil([&] { return otherWindows(window, p.id).size() == windowsBefore; }, WAIT);
      EXPECT_EQ(otherWindows(window, p.id).size(), windowsBefore) << id << " stayed open";
    }
  }
  EXPECT_EQ(waitForBox(L"システム状況", p.id, 0), nullptr);
  closeAndWait(p, window);
}

TEST_F(MainWindowTest, DataEditWithoutAnEditorNamesTheSetting) {
  std::wstring path = score(L"edit.zlv", VALID_SCORE);
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  sendCommand(window, 2002);
  HWND box = waitForBox(L"システム状況", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  const std::string message = narrow(boxText(box));
  EXPECT_NE(message.find("エディタが設定されていません"), std::string::npos) << message;
  EXPECT_NE(message.find("#ED"), std::string::npos) << message;
  answerBox(box);
  closeAndWait(p, window);
}

std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

TEST_F(MainWindowTest, WaveExportFillsTheWhiteKeysFromTheLeft) {
  const std::wstring font = environment(L"ZELVO_SOUNDFONT");
  if (font.empty()) GTEST_SKIP() << "ZELVO_SOUNDFONT (a General MIDI .sf2) not given";
  for (const wchar_t* name : {L"bass.dll", L"bassmidi.dll", L"bassenc.dll"})
    ASSERT_TRUE(CopyFileW((folderOf(source_) + name).c_str(), file(name).c_str(), FALSE)) << narrow(name);
  std::wstring fontName = font.substr(font.find_last_of(L'\\') + 1);
  fontName = fontName.substr(0, fontName.rfind(L'.'));
  writeSettings(L"--------[USR]\r\n#SF=" + folderOf(font) + L"\r\n--------[SYS]\r\n#DV = >" + fontName + L"\r\n");
  // Several minutes of music, so the rendering takes a while.
  std::wstring path = score(L"long.zlv", "\xEF\xBB\xBF#A0 { d1 m1 s1 }8\r\n#B0 { s1 c1 r1 }8\r\n");
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  ASSERT_FALSE(findItem(menuBar(window), 2004)->state & MFS_GRAYED);
  sendCommand(window, 2004);
  HWND dialog = waitForBox(L"WAVEエクスポート", p.id, WAIT);
  ASSERT_NE(dialog, nullptr);
  answerBox(dialog, IDOK);

  // The lowest white key turns to the progress colour first, the keys to
  // its right follow.
  const POINT first{7, 125};
  EXPECT_EQ(hex(waitForPixel(window, first, PROGRESS, 400)), hex(PROGRESS));
  const bool early = !IsWindowEnabled(window) && clientPixel(window, 777, 125) == WHITE;
  waitForPixel(window, POINT{14 * 20 + 7, 125}, PROGRESS, 400);
  saveShot(window, L"gui-export-progress.png");
  EXPECT_TRUE(early) << "the last key was lit as soon as the first";
  for (int i = 0; i < 1200 && !IsWindowEnabled(window); ++i) Sleep(50);
  ASSERT_TRUE(IsWindowEnabled(window));
  // Afterwards the keys are unlit again.
  EXPECT_EQ(hex(waitForPixel(window, first, WHITE)), hex(WHITE));
  EXPECT_GT(readBytes(file(L"long.wav")).size(), 44u);
  closeAndWait(p, window);
}

}  // namespace
}  // namespace zelvo
