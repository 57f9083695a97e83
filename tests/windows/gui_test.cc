// zelvo.exe in real windows: started, looked at and closed by the driver.
// Each test runs a private copy of the program in a fresh folder, so its
// zelvo.ini and zelvo.rep land there and nowhere else.
#include <gtest/gtest.h>

#include "driver.h"
#include "program_test.h"

namespace zelvo {
namespace {

using namespace driver;

TEST_F(ProgramTest, StartsWithTheScoreInItsMainWindow) {
  // A score named in non-ASCII characters, passed quoted as the only argument.
  std::wstring path = score(L"曲.zlv", VALID_SCORE);
  Process p;
  HWND window = startWindow(p, L"\"" + path + L"\"");
  ASSERT_NE(window, nullptr);

  // hasArrow waits for the arrow that follows loading; the four beats of VALID_SCORE take two
  // seconds.
  std::wstring caption = waitForCaption(window, hasArrow, WAIT);
  EXPECT_EQ(narrow(caption), "曲.zlv → 00:02");  // four beats at the default tempo
  SIZE client = clientSize(window);
  EXPECT_EQ(client.cx, 785);
  EXPECT_EQ(client.cy, 135);

  // Not resizable: asking for a bigger window changes nothing.
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  // No sizing frame, so the SetWindowPos below to 1000×400 must leave the 785×135 client area as
  // it was.
  EXPECT_FALSE(style & WS_THICKFRAME);
  RECT before;
  GetWindowRect(window, &before);
  SetWindowPos(window, nullptr, 0, 0, 1000, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  client = clientSize(window);
  EXPECT_EQ(client.cx, 785);
  EXPECT_EQ(client.cy, 135);

  std::vector<MenuItem> menu = menuBar(window);
  // Five bar items: four popups, then the status item at index 4.
  ASSERT_EQ(menu.size(), 5u);
  EXPECT_EQ(narrow(menu[0].text), "ファイル(&F)");
  EXPECT_EQ(narrow(menu[1].text), "機能(&G)");
  EXPECT_EQ(narrow(menu[2].text), "履歴(&H)");
  EXPECT_EQ(narrow(menu[3].text), "音源(&V)");
  // Loading enabled reload and edit, and the export popup.
  EXPECT_FALSE(findItem(menu, 2001)->state & MFS_GRAYED);
  EXPECT_FALSE(findItem(menu, 2002)->state & MFS_GRAYED);
  EXPECT_FALSE(menu[0].items.at(5).state & MFS_GRAYED);
  EXPECT_EQ(narrow(menu[0].items.at(5).text), "エクスポート(&E)");
  EXPECT_TRUE(findItem(menu, 2004)->state & MFS_GRAYED);
  EXPECT_TRUE(findItem(menu, 2005)->state & MFS_GRAYED);
  EXPECT_TRUE(findItem(menu, 2011)->state & MFS_GRAYED);
  EXPECT_EQ(narrow(findItem(menu, 2016)->text), "楽器の試聴(&P)...");
  // File item 4 is the import popup, whose only entry is the no-entry text.
  EXPECT_EQ(narrow(menu[0].items.at(4).items.at(0).text), "（なし）");
  // The status item: right-justified, the no-source mark and the version.
  const MenuItem* status = findItem(menu, 2021);
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->type & MFT_RIGHTJUSTIFY);
  EXPECT_EQ(status->text.substr(0, 1), L"●");
  EXPECT_NE(status->text.find(L"( Version 0.1.0 )"), std::wstring::npos) << narrow(status->text);

  std::wstring shot = environment(L"ZELVO_SHOT");
  if (!shot.empty()) {
    // Brought to the front, repainted with its frame and children, then given 300 ms, so that the
    // image shows the finished window.
    SetForegroundWindow(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    EXPECT_TRUE(saveWindowImage(window, shot));
  }
  closeAndWait(p, window);
}

// One item of the built menu resource: its id, text and whether it starts grayed.
struct MenuCase {
  const char* name;
  UINT id;
  const char* text;
  bool grayed;
};
// Makes gtest print the case's name instead of its bytes.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class MenuResource : public ::testing::TestWithParam<MenuCase> {};

// Menu resource 30 as built, before anything changes it.
TEST_P(MenuResource, ItemTextAndInitialState) {
  // Static, so the resource is read from ZELVO_EXE once and shared by all cases of the suite.
  static const std::vector<MenuItem> menu = menuResource(environment(L"ZELVO_EXE"), 30);
  const MenuItem* item = findItem(menu, GetParam().id);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(narrow(item->text), GetParam().text);
  EXPECT_EQ((item->state & MFS_GRAYED) != 0, GetParam().grayed);
}

// 21 cases, ids 2000 to 2020 in order; reload and edit start grayed here, unlike in a window that
// has loaded a score.
INSTANTIATE_TEST_SUITE_P(
    Items, MenuResource,
    ::testing::Values(MenuCase{"Open", 2000, "開く(&O)...", false}, MenuCase{"Reload", 2001, "リロード(&L)", true},
                      MenuCase{"Edit", 2002, "データ編集(&D)", true},
                      MenuCase{"ExportMidi", 2003, "MIDIファイル(&E)...", false},
                      MenuCase{"ExportWave", 2004, "WAVEファイル(&W)...", true},
                      MenuCase{"ExportMp3", 2005, "MP3ファイル(&B)...", true},
                      MenuCase{"ExportPdf", 2006, "PDFファイル(&C)...", true},
                      MenuCase{"Manual", 2007, "マニュアル表示(&H)", false}, MenuCase{"Exit", 2008, "終了(&X)", false},
                      MenuCase{"OnTop", 2009, "常に手前(&T)", false}, MenuCase{"RepeatSong", 2010, "単一曲(&R)", false},
                      MenuCase{"RepeatAlbum", 2011, "アルバム登録順(&U)", true},
                      MenuCase{"RepeatShuffle", 2012, "アルバム順不同(&V)", true},
                      MenuCase{"Members", 2013, "メンバー情報(&M)", false},
                      MenuCase{"Fingers", 2014, "フィンガー情報(&F)", false},
                      MenuCase{"Monitor", 2015, "譜面モニタ(&S)", false},
                      MenuCase{"Instruments", 2016, "楽器の試聴(&P)...", false},
                      MenuCase{"Drums", 2017, "ドラムの試聴(&Z)...", false},
                      MenuCase{"Venue", 2018, "演奏会場の確認(&A)", false},
                      MenuCase{"Fonts", 2019, "フォントの確認(&J)", false},
                      MenuCase{"Colours", 2020, "配色マップ(&K)", false}));

TEST(MenuResourceBar, PopupsInOrder) {
  const std::vector<MenuItem> menu = menuResource(environment(L"ZELVO_EXE"), 30);
  ASSERT_EQ(menu.size(), 5u);
  const char* popups[] = {"ファイル(&F)", "機能(&G)", "履歴(&H)", "音源(&V)"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(narrow(menu[i].text), popups[i]);
  const MenuItem& file = menu[0];
  // File has nine items: a separator at 3, import at 4 with its grayed no-entry item, and the
  // export popup at 5, grayed.
  ASSERT_EQ(file.items.size(), 9u);
  EXPECT_TRUE(file.items[3].type & MFT_SEPARATOR);
  EXPECT_EQ(narrow(file.items[4].text), "インポート(&I)");
  EXPECT_EQ(narrow(file.items[4].items.at(0).text), "（なし）");
  EXPECT_TRUE(file.items[4].items.at(0).state & MFS_GRAYED);
  EXPECT_EQ(narrow(file.items[5].text), "エクスポート(&E)");
  EXPECT_TRUE(file.items[5].state & MFS_GRAYED);
  EXPECT_EQ(narrow(menu[1].items.at(1).text), "繰返し演奏(&R)");
  EXPECT_EQ(narrow(menu[2].items.at(0).text), "（なし）");
  // The sound source popup: a separator, then Soundfont and VSTi, both grayed.
  const MenuItem& sources = menu[3];
  ASSERT_EQ(sources.items.size(), 3u);
  EXPECT_TRUE(sources.items[0].type & MFT_SEPARATOR);
  EXPECT_EQ(narrow(sources.items[1].text), "Soundfont");
  EXPECT_TRUE(sources.items[1].state & MFS_GRAYED);
  EXPECT_EQ(narrow(sources.items[2].text), "VSTi");
  EXPECT_TRUE(sources.items[2].state & MFS_GRAYED);
  EXPECT_TRUE(menu[4].type & MFT_RIGHTJUSTIFY);
  EXPECT_EQ(menu[4].id, 2021u);
}

TEST_F(ProgramTest, SettingsAreWrittenAtExitAndReadAtTheNextStart) {
  // A placement and always-on-top from an earlier run.
  std::wstring ini = file(L"zelvo.ini");
  Process first;
  HWND window = startWindow(first, L"");
  ASSERT_NE(window, nullptr);
  // Only the position changes; 2009 turns always-on-top on, and the 200 ms wait comes before the
  // close that writes the file.
  SetWindowPos(window, nullptr, 210, 160, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  sendCommand(window, 2009);  // always on top
  Sleep(200);
  closeAndWait(first, window);
  std::string written = readBytes(ini);
  // The file is UTF-16LE with its FF FE mark; each value is right-aligned so that five characters
  // follow "=", e.g. "    1" and "  210".
  ASSERT_EQ(written.substr(0, 2), "\xFF\xFE");
  EXPECT_NE(written.find(utf16le(L"\r\nONT =    1\r\n")), std::string::npos)
      << narrow(std::wstring(reinterpret_cast<const wchar_t*>(written.data() + 2), (written.size() - 2) / 2));
  EXPECT_NE(written.find(utf16le(L"\r\nWX0 =  210\r\nWY0 =  160\r\n")), std::string::npos);

  Process second;
  window = startWindow(second, L"");
  ASSERT_NE(window, nullptr);
  RECT r;
  GetWindowRect(window, &r);
  // The second start reads the saved position back.
  EXPECT_EQ(r.left, 210);
  EXPECT_EQ(r.top, 160);
  // Wine does not show another process's topmost state in its extended
  // style, so the program's own check mark tells.
  const MenuItem* onTop = findItem(menuBar(window), 2009);
  ASSERT_NE(onTop, nullptr);
  EXPECT_TRUE(onTop->state & MFS_CHECKED);
  closeAndWait(second, window);
  // Nothing moved, so the file comes back byte for byte.
  EXPECT_EQ(readBytes(ini), written);
}

TEST_F(ProgramTest, SecondInstanceHandsTheScoreToTheRunningOne) {
  std::wstring first = score(L"first.zlv", VALID_SCORE);
  std::wstring second = score(L"second tune.zlv", OTHER_SCORE);
  Process running;
  HWND window = startWindow(running, L"\"" + first + L"\"");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(narrow(waitForCaption(window, hasArrow, WAIT)).substr(0, 9), "first.zlv");

  // "*x" hands the path to the running instance, and the handing process exits with 0.
  Process forwarding = run(L"*x \"" + second + L"\"");
  EXPECT_EQ(forwarding.waitForExit(WAIT), 0);
  std::wstring caption = waitForCaption(
      window, [](const std::wstring& c) { return c.rfind(L"second tune.zlv → ", 0) == 0; }, WAIT);
  EXPECT_EQ(narrow(caption), "second tune.zlv → 00:02");
  // The running process still has exactly one main window.
  EXPECT_EQ(topLevelWindows(L"CN_zelvo", running.id).size(), 1u);
  closeAndWait(running, window);
}

TEST_F(ProgramTest, ForwardingWithoutARunningInstanceStartsNormally) {
  std::wstring path = score(L"alone.zlv", VALID_SCORE);
  Process p;
  // With no instance running, "*x" starts an ordinary window; this path has no spaces and goes
  // unquoted.
  HWND window = startWindow(p, L"*x " + path);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(narrow(waitForCaption(window, hasArrow, WAIT)).substr(0, 9), "alone.zlv");
  closeAndWait(p, window);
}

TEST_F(ProgramTest, DroppedFilesLoadAndFailuresKeepWhatTheyShould) {
  std::wstring first = score(L"first.zlv", VALID_SCORE);
  std::wstring second = score(L"dropped.zlv", OTHER_SCORE);
  std::wstring broken = score(L"broken.zlv", BROKEN_SCORE);
  Process p;
  HWND window = startWindow(p, L"\"" + first + L"\"");
  ASSERT_NE(window, nullptr);
  waitForCaption(window, hasArrow, WAIT);

  dropFile(window, second);
  // Waits for a caption that starts with the new name and has settled.
  EXPECT_EQ(narrow(waitForCaption(window, [](const std::wstring& c) { return startsWith(c, L"dropped") && settled(c); }, WAIT)),
            "dropped.zlv → 00:02");

  // A file that cannot be opened: its box, and the previous score stays.
  dropFile(window, file(L"missing.zlv"));
  // The box shows its message, a newline and the full path of the file.
  HWND box = waitForBox(L"システム状況", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(narrow(boxText(box)), "ファイルをオープンできません\n" + narrow(file(L"missing.zlv")));
  answerBox(box);
  // After 200 ms the caption must still name the dropped score.
  Sleep(200);
  EXPECT_EQ(narrow(text(window)), "dropped.zlv → 00:02");

  // A score that fails to compile becomes the current one, marked failed,
  // so that a reload reads the corrected file.
  dropFile(window, broken);
  box = waitForBox(L"文法エラー", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  answerBox(box);
  EXPECT_EQ(narrow(waitForCaption(window, [](const std::wstring& c) { return startsWith(c, L"broken") && settled(c); }, WAIT)),
            "broken.zlv → ×");

  // An empty hand-over from a second instance is ignored.
  wchar_t empty[MAX_PATH] = {};
  // A zero-filled MAX_PATH buffer with dwData 0; SendMessageW returns only once the window has
  // handled it, and a zero timeout then checks at once that no box came up.
  COPYDATASTRUCT data{0, sizeof empty, empty};
  SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  Sleep(200);
  EXPECT_EQ(narrow(text(window)), "broken.zlv → ×");
  EXPECT_EQ(waitForBox(L"システム状況", p.id, 0), nullptr);
  closeAndWait(p, window);
}

struct PlacementCase {
  const char* name;
  const wchar_t* letters;
  int savedLeft;
  // Which saved left edge is written and what the window must show for it.
  int expectedLeft;  // -1: at most 64 pixels from the work area's right edge
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PlacementTest : public ProgramTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, SavedPositionComesBack) {
  const PlacementCase& c = GetParam();
  // Only the [SYS] position is written, the left value unpadded, as UTF-16LE after the FF FE mark.
  std::wstring ini = L"--------[SYS]\r\nWX0 =" + std::to_wstring(c.savedLeft) + L"\r\nWY0 =  100\r\n";
  ASSERT_TRUE(writeBytes(file(L"zelvo.ini"), "\xFF\xFE" + utf16le(ini)));
  Process p;
  HWND window = startWindow(p, c.letters);
  ASSERT_NE(window, nullptr);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(window, &placement);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // A negative expectation means exactly work.right - 64, e.g. 1856 for a work area 1920 pixels
  // wide; the top always stays 100.
  if (c.expectedLeft < 0)
    EXPECT_EQ(placement.rcNormalPosition.left, work.right - 64);
  else
    EXPECT_EQ(placement.rcNormalPosition.left, c.expectedLeft);
  EXPECT_EQ(placement.rcNormalPosition.top, 100);
  closeAndWait(p, window);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlacementTest,
                         ::testing::Values(PlacementCase{"BeyondTheRightEdgeIsBroughtBack", L"", 5000, -1},
                                           PlacementCase{"PartlyOutsideIsBroughtBack", L"", 1250, -1},
                                           // The system itself still moves a window that would be
                                           // wholly off the screen, so `v` is seen on one partly off.
                                           PlacementCase{"PartlyOutsideKeptWithV", L"*v", 1250, 1250},
                                           PlacementCase{"InsideStays", L"", 300, 300}));

TEST_F(ProgramTest, DraggedPastTheWorkAreaSnapsBackWithinThirtyTwoPixels) {
  Process p;
  HWND window = startWindow(p, L"");
  ASSERT_NE(window, nullptr);
  RECT work, r;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(window, &r);
  const int height = r.bottom - r.top;
  struct Move {
    int pastBottom;
    int expectedTop;
  } moves[] = {{20, static_cast<int>(work.bottom) - height}, {40, static_cast<int>(work.bottom) - height + 40}};
  for (const Move& m : moves) {
    SetWindowPos(window, nullptr, 100, work.bottom - height + m.pastBottom, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(window, &r);
    EXPECT_EQ(r.top, m.expectedTop) << m.pastBottom << " pixels past the bottom";
    // The left edge never moves.
    EXPECT_EQ(r.left, 100);
  }
  closeAndWait(p, window);
}

// A compile error met while re-reading in place (menu L, the Up and Down
// keys) puts the message and its line on the clipboard, not the number alone.
TEST_F(ProgramTest, ReloadInPlaceCopiesTheMessageAndItsLine) {
  struct Case {
    const char* name;
    bool key;
    UINT command;
  };
  // Each case runs in a fresh process on a fresh file.
  for (const Case& c : {Case{"up key", true, VK_UP}, Case{"down key", true, VK_DOWN}, Case{"menu L", false, 2001}}) {
    SCOPED_TRACE(c.name);
    // A valid score with a UTF-8 mark loads first; the broken text then replaces it in the same
    // file, so the in-place re-read fails.
    std::wstring path = score(L"reload.zlv", "\xEF\xBB\xBF" "d4 r\r\n");
    Process p;
    HWND window = startWindow(p, L"\"" + path + L"\"");
    ASSERT_NE(window, nullptr);
    score(L"reload.zlv", BROKEN_SCORE);
    // Emptied first, so the later check sees only what the program put there.
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      CloseClipboard();
    }
    if (c.key)
      PostMessageW(window, WM_KEYUP, c.command, 0xC0000001);
    else
      sendCommand(window, c.command);
    HWND box = waitForBox(L"文法エラー", p.id, WAIT);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(narrow(boxText(box)), "括弧の対が完結していません\n2行目 ⇒ [");
    answerBox(box);
    // The box separates message and line with \n, the clipboard with \r\n.
    EXPECT_EQ(narrow(clipboardText()), "括弧の対が完結していません\r\n2行目 ⇒ [");
    closeAndWait(p, window);
  }
}

TEST_F(ProgramTest, StartsMinimizedWithI) {
  // "*i" starts the main window minimized.
  Process p = run(L"*i");
  started_.push_back(&p);
  HWND window = waitForWindow(L"CN_zelvo", p.id, WAIT);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsIconic(window));
  closeAndWait(p, window);
}

TEST_F(ProgramTest, CompileErrorShowsItsBoxAndTheFailedCaption) {
  std::wstring path = score(L"broken.zlv", BROKEN_SCORE);
  Process p;
  HWND window = startWindow(p, L"\"" + path + L"\"");
  ASSERT_NE(window, nullptr);
  HWND box = waitForBox(L"文法エラー", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST);  // system-modal
  EXPECT_EQ(narrow(boxText(box)), "括弧の対が完結していません\n2行目 ⇒ [");
  answerBox(box);
  EXPECT_EQ(narrow(waitForCaption(window, hasArrow, WAIT)), "broken.zlv → ×");
  // The line number is on the clipboard, ready to jump to.
  EXPECT_EQ(narrow(clipboardText()), "2");
  std::vector<MenuItem> menu = menuBar(window);
  ASSERT_EQ(menu.size(), 5u);
  EXPECT_TRUE(menu[0].items.at(5).state & MFS_GRAYED);  // export popup
  closeAndWait(p, window);
}

TEST_F(ProgramTest, BatchMidiMatchesTheNativeProgram) {
  // The bundled example when given: macros, repeats, chords and tuplets.
  std::wstring example = environment(L"ZELVO_EXAMPLE");
  // Falls back to VALID_SCORE when ZELVO_EXAMPLE is not set.
  const std::string scoreBytes = example.empty() ? std::string(VALID_SCORE) : readBytes(example);
  ASSERT_FALSE(scoreBytes.empty());
  std::wstring path = score(L"tune.zlv", scoreBytes);
  // "*e" exports MIDI without a window: exit code 0, no main window, and tune.mid beside the score
  // starting with the MThd header.
  Process p = run(L"*e \"" + path + L"\"");
  EXPECT_EQ(p.waitForExit(WAIT), 0);
  EXPECT_TRUE(topLevelWindows(L"CN_zelvo", p.id).empty());
  std::string midi = readBytes(file(L"tune.mid"));
  ASSERT_EQ(midi.substr(0, 4), "MThd");

  std::wstring native = environment(L"ZELVO_NATIVE");
  // The comparison needs the native program, so without ZELVO_NATIVE the test is skipped.
  if (native.empty()) GTEST_SKIP() << "ZELVO_NATIVE (the native zelvo) not given";
  // Wine runs the Linux program directly; only its files are compared.
  std::wstring nativeFolder = file(L"native");
  CreateDirectoryW(nativeFolder.c_str(), nullptr);
  std::wstring nativeScore = nativeFolder + L"\\tune.zlv";
  ASSERT_TRUE(writeBytes(nativeScore, scoreBytes));
  // Runs in nativeFolder with the relative name; its exit code is not checked, and waitForBytes
  // waits for the file it writes.
  Process n = start(native, L"--midi tune.zlv", nativeFolder);
  n.waitForExit(WAIT);
  const std::string expected = waitForBytes(nativeFolder + L"\\tune.mid");
  ASSERT_FALSE(expected.empty()) << "the native program wrote no MIDI file";
  // The two MIDI files must match byte for byte.
  EXPECT_EQ(midi, expected);
}

TEST_F(ProgramTest, BatchReportModeWritesTheReportFileAndNoWindow) {
  std::wstring path = score(L"broken.zlv", BROKEN_SCORE);
  // "*er" reports instead of asking: exit code 1, no error box, and a UTF-16LE zelvo.rep with
  // tab-separated fields.
  Process p = run(L"*er \"" + path + L"\"");
  EXPECT_EQ(p.waitForExit(WAIT), 1);
  EXPECT_EQ(waitForBox(L"文法エラー", p.id, 0), nullptr);
  std::string report = readBytes(file(L"zelvo.rep"));
  ASSERT_EQ(report.substr(0, 2), "\xFF\xFE");
  std::wstring line(reinterpret_cast<const wchar_t*>(report.data() + 2), (report.size() - 2) / 2);
  // time, path, message with its line part, all on one line
  EXPECT_EQ(line.find(L'\n'), line.size() - 1);
  EXPECT_NE(line.find(L"\t" + path + L"\t括弧の対が完結していません\t2行目 ⇒ [\r\n"), std::wstring::npos)
      << narrow(line);
  // A failed compile writes no MIDI file.
  EXPECT_FALSE(exists(file(L"broken.mid")));
}

}  // namespace
}  // namespace zelvo
