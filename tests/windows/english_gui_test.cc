// The program under an English locale (the gui_english test runs these with
// LANG=en_US.UTF-8): English menus, window captions, message boxes and the
// English manual; LNG in zelvo.ini brings the Japanese ones back.
#include <gtest/gtest.h>

#include "../../resources/resource_ids.h"
#include "driver.h"
#include "program_test.h"

namespace zelvo {
namespace {

// One tool window, opened by its menu command and then found by its window class and the start of
// its caption.
struct EnglishWindow {
  const char* name;
  UINT command;
  const wchar_t* className;
  const wchar_t* caption;  // the caption's start
};

// Nine cases, one per tool window; the Monitor and Colour map captions use a no-break space
// (U+00A0) between their words, so a plain space there would not match, and "#32770" is the
// system's standard dialog class.
const EnglishWindow ENGLISH_WINDOWS[] = {
    {"Members", CMD_MEMBERS, L"#32770", L"Members"},
    {"Fingers", CMD_FINGERS, L"#32770", L"Fingers"},
    {"Monitor", CMD_MONITOR, L"CN_scor", L"Score\u00A0monitor"},
    {"Instruments", CMD_INSTRUMENTS, L"#32770", L"Instrument audition"},
    {"Drums", CMD_DRUMS, L"#32770", L"Drum audition"},
    {"Venue", CMD_VENUE, L"#32770", L"Venue"},
    {"Fonts", CMD_FONTS, L"#32770", L"Font check"},
    {"Colours", CMD_COLOURS, L"CN_chom", L"Colour\u00A0map"},
    {"Manual", CMD_MANUAL, L"CN_docs", L"Manual"},
};

// Scans the process's visible top-level windows of the class up to 200 times, 50 ms apart, so
// about ten seconds, and returns the first whose text starts with caption (rfind at position 0 is
// a prefix test); the first scan runs at once, because Sleep sits in the loop's increment, and
// nullptr comes back on timeout.
HWND waitForTitled(DWORD processId, const wchar_t* className, const std::wstring& caption) {
  for (int i = 0; i < 200; ++i, Sleep(50))
    for (HWND window : topLevelWindows(className, processId))
      if (IsWindowVisible(window) && text(window).rfind(caption, 0) == 0) return window;
  return nullptr;
}

class EnglishProgram : public ProgramTest {
 protected:
  // Both manuals beside the program, as the build trees have them.
  void copyManuals() {
    // Keeps the folder part of source_ with its trailing backslash; with no backslash at all, npos
    // + 1 wraps to 0 and the folder is empty.
    const std::wstring folder = source_.substr(0, source_.find_last_of(L'\\') + 1);
    // FALSE lets CopyFileW overwrite an earlier copy; a failed copy stops the helper and names the
    // file.
    for (const wchar_t* name : {L"Readme.txt", L"manual-en.md"})
      ASSERT_TRUE(CopyFileW((folder + name).c_str(), file(name).c_str(), FALSE)) << narrow(name);
  }
  // The program started by each test; closeAndWait ends it before the test returns.
  Process process_;
};

class EnglishToolWindows : public EnglishProgram, public ::testing::WithParamInterface<EnglishWindow> {};

// Copies the manuals first, so that every case, Manual included, runs with both manual files
// beside the program.
TEST_P(EnglishToolWindows, OpenWithTheirEnglishCaption) {
  const EnglishWindow& tool = GetParam();
  copyManuals();
  HWND main = startWith(process_, score(L"song.zlv", VALID_SCORE));
  ASSERT_NE(main, nullptr);
  sendCommand(main, tool.command);
  HWND window = waitForTitled(process_.id, tool.className, tool.caption);
  ASSERT_NE(window, nullptr) << tool.name;
  const std::wstring shot = environment(L"ZELVO_SHOT");
  // With ZELVO_SHOT set, each window goes beside that path with its last extension replaced, e.g.
  // shot.png gives shot-Monitor.png; with no dot, rfind gives npos and substr keeps the whole
  // path.
  if (!shot.empty()) saveWindowImage(window, shot.substr(0, shot.rfind(L'.')) + L"-" + widen(tool.name) + L".png");
  closeAndWait(process_, main);
}

// The name generator gives each case the tool's name, e.g.
// Windows/EnglishToolWindows.OpenWithTheirEnglishCaption/Monitor.
INSTANTIATE_TEST_SUITE_P(Windows, EnglishToolWindows, ::testing::ValuesIn(ENGLISH_WINDOWS),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected text of one menu item in each language; the ampersand marks the access key.
struct MenuText {
  UINT id;
  const wchar_t* english;
  const wchar_t* japanese;
};

const MenuText MENU_TEXTS[] = {
    {CMD_OPEN, L"&Open...", L"開く(&O)..."},
    {CMD_RELOAD, L"Re&load", L"リロード(&L)"},
    {CMD_EXPORT_MIDI, L"MIDI fil&e...", L"MIDIファイル(&E)..."},
    {CMD_MANUAL, L"Manual (&H)", L"マニュアル表示(&H)"},
    {CMD_EXIT, L"E&xit", L"終了(&X)"},
    {CMD_ALWAYS_ON_TOP, L"Always on &top", L"常に手前(&T)"},
    {CMD_REPEAT_SONG, L"Song (&R)", L"単一曲(&R)"},
    {CMD_MONITOR, L"&Score monitor", L"譜面モニタ(&S)"},
    {CMD_INSTRUMENTS, L"Instrument audition (&P)...", L"楽器の試聴(&P)..."},
    {CMD_COLOURS, L"Colour map (&K)", L"配色マップ(&K)"},
};

// Depth-first search for a leaf with the id; items that have sub-items are passed over even when
// their id matches, and the first leaf in menu order wins, or nullptr when none has it.
const MenuItem* findAnywhere(const std::vector<MenuItem>& items, UINT id) {
  for (const MenuItem& item : items) {
    if (item.id == id && item.items.empty()) return &item;
    if (const MenuItem* inner = findAnywhere(item.items, id)) return inner;
  }
  return nullptr;
}

void expectMenu(HWND main, bool english) {
  const std::vector<MenuItem> bar = menuBar(main);
  // Guards the bar[i] reads below for i from 0 to 3.
  ASSERT_GE(bar.size(), 4u);
  const wchar_t* popups[][2] = {{L"&File", L"ファイル(&F)"}, {L"Tools (&G)", L"機能(&G)"},
                                {L"&History", L"履歴(&H)"}, {L"Sound source (&V)", L"音源(&V)"}};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(bar[i].text, popups[i][english ? 0 : 1]) << i;
  for (const MenuText& m : MENU_TEXTS) {
    const MenuItem* item = findAnywhere(bar, m.id);
    // A missing item fails with its command id and ends the helper.
    ASSERT_NE(item, nullptr) << m.id;
    EXPECT_EQ(item->text, english ? m.english : m.japanese) << m.id;
  }
}

TEST_F(EnglishProgram, MenusAreEnglish) {
  HWND main = startWith(process_, score(L"song.zlv", VALID_SCORE));
  ASSERT_NE(main, nullptr);
  expectMenu(main, true);
  const std::wstring shot = environment(L"ZELVO_SHOT");
  // Here the whole main window is saved to exactly the ZELVO_SHOT path.
  if (!shot.empty()) saveWindowImage(main, shot);
  closeAndWait(process_, main);
}

TEST_F(EnglishProgram, TheSettingBringsBackJapanese) {
  // LNG = JA in the [USR] section outweighs the English locale the test runs under.
  writeSettings(L"--------[USR]\r\nLNG = JA\r\n");
  HWND main = startWith(process_, score(L"song.zlv", VALID_SCORE));
  ASSERT_NE(main, nullptr);
  expectMenu(main, false);
  sendCommand(main, CMD_MONITOR);
  EXPECT_NE(waitForTitled(process_.id, L"CN_scor", L"譜面モニタ"), nullptr);
  closeAndWait(process_, main);
}

TEST_F(EnglishProgram, ASyntaxErrorBoxIsEnglish) {
  Process p = run(L"\"" + score(L"broken.zlv", BROKEN_SCORE) + L"\"");
  started_.push_back(&p);
  HWND box = waitForBox(L"Syntax error", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  // The box body is the message, a newline, then the line number and the offending bracket; a
  // mismatch prints the whole text.
  EXPECT_NE(boxText(box).find(L"bracket not closed\nline 2 ⇒ ["), std::wstring::npos) << narrow(boxText(box));
  answerBox(box);
  // The main window is looked for only once the box has been answered.
  HWND main = waitForWindow(L"CN_zelvo", p.id, WAIT);
  ASSERT_NE(main, nullptr);
  closeAndWait(p, main);
}

TEST_F(EnglishProgram, TheManualWindowShowsTheEnglishManual) {
  copyManuals();
  HWND main = startWith(process_, score(L"song.zlv", VALID_SCORE));
  ASSERT_NE(main, nullptr);
  // With both manuals beside the program, the Manual item must not be grayed.
  EXPECT_EQ(findAnywhere(menuBar(main), CMD_MANUAL)->state & MFS_GRAYED, 0u);
  sendCommand(main, CMD_MANUAL);
  HWND manual = waitForTitled(process_.id, L"CN_docs", L"Manual");
  ASSERT_NE(manual, nullptr);
  // A phrase of the English manual's message tables, in none of the
  // Japanese manual: the window's search finds every one of its lines.
  HWND edit = GetDlgItem(manual, 400);
  ASSERT_NE(edit, nullptr);
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Usual cause and fix"));
  constexpr UINT MATCHES = WM_APP + 72;
  // The private message WM_APP + 72 answers with the number of matching lines, eight for this
  // phrase.
  EXPECT_EQ(SendMessageW(manual, MATCHES, 0, 0), 8);
  closeAndWait(process_, main);
}

}  // namespace
}  // namespace zelvo
