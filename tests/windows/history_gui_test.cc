// The "履歴(&H)" menu of zelvo.exe in real windows: what loading puts there,
// zelvo.log across a restart, choosing entries and the broken-link question.
#include <gtest/gtest.h>

#include "driver.h"
#include "program_test.h"

namespace zelvo {
namespace {

using namespace driver;

const char SCORE[] = "\xEF\xBB\xBF" "d4 r m2\r\n";

std::string logFile(const std::wstring& lines) { return "\xFF\xFE" + utf16le(lines); }

// Texts of a popup's items, "---" for separators.
std::vector<std::string> texts(const MenuItem& popup) {
  std::vector<std::string> out;
  for (const MenuItem& item : popup.items) out.push_back(item.type & MFT_SEPARATOR ? "---" : narrow(item.text));
  return out;
}

class HistoryMenuTest : public ProgramTest {
 protected:
  // Not under the temporary folder: scores there never enter the history.
  std::wstring newFolder() override {
    wchar_t name[64];
    swprintf(name, 64, L"C:\\zelvo-history-%lu-%llu", GetCurrentProcessId(), GetTickCount64());
    return CreateDirectoryW(name, nullptr) ? name : L"";
  }

  std::wstring score(const std::wstring& name) { return ProgramTest::score(name, SCORE); }

  static std::wstring waitForScore(HWND window, const std::wstring& name) {
    static std::wstring wanted;
    wanted = name + L" → ";
    // "name → " alone is the caption while loading: wait for what follows.
    return waitForCaption(
        window, [](const std::wstring& c) { return startsWith(c, wanted) && c.size() > wanted.size(); }, WAIT);
  }

  static MenuItem historyMenu(HWND window) {
    std::vector<MenuItem> bar = menuBar(window);
    return bar.size() > 2 ? bar[2] : MenuItem{};
  }
};

TEST_F(HistoryMenuTest, LoadedScoresAreListedNewestFirstAndKeptAcrossARestart) {
  const std::wstring first = score(L"first.zlv");
  const std::wstring second = score(L"second & more.txt");
  Process p;
  HWND window = startWith(p, first);
  ASSERT_NE(window, nullptr);
  dropFile(window, second);
  waitForScore(window, L"second & more.txt");
  // The same score again keeps one entry.
  dropFile(window, first);
  waitForScore(window, L"first.zlv");

  MenuItem history = historyMenu(window);
  EXPECT_EQ(texts(history), (std::vector<std::string>{"first", "second && more.txt"}));
  ASSERT_EQ(history.items.size(), 2u);
  EXPECT_GE(history.items[0].id, 60000u);
  EXPECT_FALSE(history.items[0].state & MFS_GRAYED);
  closeAndWait(p, window);

  const std::string log = readBytes(file(L"zelvo.log"));
  EXPECT_EQ(log, logFile(L"*\r\n\t>" + first + L"\r\n\t>" + second + L"\r\n"));

  Process again;
  window = startWindow(again, L"");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(texts(historyMenu(window)), (std::vector<std::string>{"first", "second && more.txt"}));
  closeAndWait(again, window);
  EXPECT_EQ(readBytes(file(L"zelvo.log")), log);
}

TEST_F(HistoryMenuTest, ChoosingAnAlbumEntryLoadsItAndMarksItsAlbum) {
  const std::wstring inAlbum = score(L"album song.zlv");
  const std::wstring recent = score(L"recent.zlv");
  // The album entry is stored relative to the program folder.
  ASSERT_TRUE(writeBytes(file(L"zelvo.log"), logFile(L"*Favourites\r\n\t>album song.zlv\r\n*\r\n\t>" + recent + L"\r\n")));
  Process p;
  HWND window = startWindow(p, L"");
  ASSERT_NE(window, nullptr);
  std::vector<MenuItem> bar = menuBar(window);
  ASSERT_GT(bar.size(), 2u);
  const MenuItem& history = bar[2];
  ASSERT_EQ(texts(history), (std::vector<std::string>{"Favourites", "---", "recent"}));
  ASSERT_EQ(texts(history.items[0]), (std::vector<std::string>{"album song"}));
  // An album makes the album repeat modes available.
  EXPECT_FALSE(findItem(bar, 2011)->state & MFS_GRAYED);
  EXPECT_FALSE(findItem(bar, 2012)->state & MFS_GRAYED);

  sendCommand(window, history.items[0].items[0].id);
  EXPECT_EQ(narrow(waitForScore(window, L"album song.zlv")), "album song.zlv → 00:02");
  MenuItem after = historyMenu(window);
  // Loaded, so it heads the history; in its album it carries the marks.
  EXPECT_EQ(texts(after), (std::vector<std::string>{"Favourites", "---", "album song", "recent"}));
  EXPECT_TRUE(after.items.at(0).state & MFS_CHECKED);
  EXPECT_TRUE(after.items.at(0).items.at(0).state & MFS_CHECKED);
  EXPECT_FALSE(after.items.at(2).state & MFS_CHECKED);

  // A top-level entry loads too, and the album marks go.
  sendCommand(window, after.items.at(3).id);
  waitForScore(window, L"recent.zlv");
  after = historyMenu(window);
  EXPECT_EQ(texts(after), (std::vector<std::string>{"Favourites", "---", "recent", "album song"}));
  EXPECT_FALSE(after.items.at(0).state & MFS_CHECKED);
  EXPECT_FALSE(after.items.at(0).items.at(0).state & MFS_CHECKED);
  closeAndWait(p, window);
  EXPECT_EQ(readBytes(file(L"zelvo.log")), logFile(L"*Favourites\r\n\t>album song.zlv\r\n*\r\n\t>" + file(L"recent.zlv") +
                                                    L"\r\n\t>" + inAlbum + L"\r\n"));
}

TEST_F(HistoryMenuTest, AMissingFileAsksWhetherToRemoveItsEntry) {
  const std::wstring kept = score(L"kept.zlv");
  const std::wstring gone = file(L"gone.zlv");
  ASSERT_TRUE(writeBytes(file(L"zelvo.log"), logFile(L"*\r\n\t>" + kept + L"\r\n\t>" + gone + L"\r\n")));
  Process p;
  HWND window = startWith(p, kept);
  ASSERT_NE(window, nullptr);
  MenuItem history = historyMenu(window);
  ASSERT_EQ(texts(history), (std::vector<std::string>{"kept", "gone"}));
  const UINT goneId = history.items[1].id;
  const std::string question = "指定曲へのリンクが切れています。\nこの履歴を除去しますか？\n\n" + narrow(gone);

  // Cancel keeps it, and the loaded score stays.
  sendCommand(window, goneId);
  HWND box = waitForBox(L"履歴除去の確認", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(narrow(boxText(box)), question);
  EXPECT_TRUE(GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST);  // system-modal
  answerBox(box, IDCANCEL);
  Sleep(300);
  EXPECT_EQ(texts(historyMenu(window)), (std::vector<std::string>{"kept", "gone"}));
  EXPECT_TRUE(startsWith(text(window), L"kept.zlv → "));

  // OK removes it.
  sendCommand(window, goneId);
  box = waitForBox(L"履歴除去の確認", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  answerBox(box, IDOK);
  waitUntil([&] { return texts(historyMenu(window)).size() == 1; }, WAIT);
  EXPECT_EQ(texts(historyMenu(window)), (std::vector<std::string>{"kept"}));
  closeAndWait(p, window);
  EXPECT_EQ(readBytes(file(L"zelvo.log")), logFile(L"*\r\n\t>" + kept + L"\r\n"));
}

TEST_F(HistoryMenuTest, HistoryLimitZeroKeepsNoHistory) {
  const std::wstring path = score(L"tune.zlv");
  ASSERT_TRUE(writeBytes(file(L"zelvo.ini"), logFile(L"--------[USR]\r\nLGM =    0\r\n")));
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  MenuItem history = historyMenu(window);
  ASSERT_EQ(history.items.size(), 1u);
  EXPECT_EQ(narrow(history.items[0].text), "（なし）");
  EXPECT_TRUE(history.items[0].state & MFS_GRAYED);
  closeAndWait(p, window);
  EXPECT_EQ(readBytes(file(L"zelvo.log")), logFile(L"*\r\n"));
}

// The right button released on an item of the open menu, as the menu sends
// it: the item's position and its popup. A popup item's id is its handle.
void rightClick(HWND window, const MenuItem& popup, int position) {
  PostMessageW(window, WM_MENURBUTTONUP, position, static_cast<LPARAM>(popup.id));
}

TEST_F(HistoryMenuTest, RightClicksAddTheScoreToAnAlbumAndOfferToRemoveEntries) {
  const std::wstring path = score(L"tune.zlv");
  ASSERT_TRUE(writeBytes(file(L"zelvo.log"), logFile(L"*Live\r\n**Encore\r\n*Studio\r\n")));
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  std::vector<MenuItem> bar = menuBar(window);
  ASSERT_GT(bar.size(), 2u);
  ASSERT_EQ(texts(bar[2]), (std::vector<std::string>{"Live", "Studio", "---", "tune"}));
  const MenuItem live = bar[2].items[0];
  ASSERT_EQ(texts(live), (std::vector<std::string>{"Encore"}));

  // On an album: the loaded score becomes its first entry, marked current.
  rightClick(window, live, 0);
  Sleep(300);
  MenuItem history = historyMenu(window);
  const MenuItem& encore = history.items.at(0).items.at(0);
  EXPECT_EQ(texts(encore), (std::vector<std::string>{"tune"}));
  EXPECT_TRUE(encore.items.at(0).state & MFS_CHECKED);
  EXPECT_TRUE(encore.state & MFS_CHECKED);
  EXPECT_TRUE(history.items.at(0).state & MFS_CHECKED);
  EXPECT_FALSE(history.items.at(1).state & MFS_CHECKED);

  // On an entry: the question, and Cancel keeps it.
  rightClick(window, history, 3);
  HWND box = waitForBox(L"履歴除去の確認", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(narrow(boxText(box)), "この履歴を除去しますか？\n\n" + narrow(path));
  answerBox(box, IDCANCEL);
  Sleep(300);
  EXPECT_EQ(texts(historyMenu(window)), (std::vector<std::string>{"Live", "Studio", "---", "tune"}));
  // OK removes the album entry, and its album shows "（なし）" again.
  rightClick(window, encore, 0);
  box = waitForBox(L"履歴除去の確認", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  answerBox(box, IDOK);
  waitUntil([&] { return texts(historyMenu(window).items.at(0).items.at(0)).at(0) == "（なし）"; }, WAIT);
  history = historyMenu(window);
  EXPECT_EQ(texts(history.items.at(0).items.at(0)), (std::vector<std::string>{"（なし）"}));
  EXPECT_FALSE(history.items.at(0).state & MFS_CHECKED);
  closeAndWait(p, window);
  EXPECT_EQ(readBytes(file(L"zelvo.log")), logFile(L"*Live\r\n**Encore\r\n*Studio\r\n*\r\n\t>" + path + L"\r\n"));
}

TEST_F(HistoryMenuTest, ScoresInTheTemporaryFolderStayOut) {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring path = std::wstring(temp) + L"zelvo-history-" + std::to_wstring(GetCurrentProcessId()) + L".zlv";
  ASSERT_TRUE(writeBytes(path, SCORE));
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(texts(historyMenu(window)), (std::vector<std::string>{"（なし）"}));
  closeAndWait(p, window);
  DeleteFileW(path.c_str());
}

}  // namespace
}  // namespace zelvo
