// The history tree's menu side on Windows: popups and items made with the
// menu calls, the removal question as a system-modal box, and the glue to
// the load sequence and the settings.
#include "windows/history_menu.h"

#include <memory>

#include "../../resources/resource_ids.h"
#include "base/text.h"
#include "windows/app.h"
#include "export/load.h"
#include "model/messages.h"

namespace zelvo {

namespace {

// MenuHandle carries the HMENU value unchanged, both into History and back out.
HMENU asMenu(MenuHandle popup) { return reinterpret_cast<HMENU>(popup); }

// The sink that History calls to draw its tree as real popups, separators and items.
class WindowsHistoryMenus : public HistoryMenuSink {
 public:
  // The returned popup handle is what findAlbum later matches, to tell album popups from other
  // menus.
  MenuHandle insertAlbum(MenuHandle parent, int position, std::u16string_view name) override {
    HMENU popup = CreatePopupMenu();
    std::u16string text(name);
    InsertMenuW(asMenu(parent), position, MF_BYPOSITION | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup),
                wide(text));
    return reinterpret_cast<MenuHandle>(popup);
  }

  // The item's id is the entry's id, so a chosen command id finds the entry again through
  // findEntry. The item data is the entry's address, so the entry must outlive the menu item.
  void insertEntry(MenuHandle popup, int position, const HistoryEntry& entry, std::u16string_view text,
                   bool albumEntry) override {
    std::u16string label = menuItemText(text);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STRING | MIIM_DATA | MIIM_FTYPE;
    info.fType = MFT_STRING;
    info.wID = entry.id;
    info.dwItemData = reinterpret_cast<ULONG_PTR>(&entry);
    info.dwTypeData = const_cast<wchar_t*>(wide(label));
    if (albumEntry) {
      // Album entries carry bitmaps 20 (unchecked) and 21 (checked); when
      // they are missing the system's own check mark shows.
      const SharedGdi& g = app().gdi;
      info.fMask |= MIIM_CHECKMARKS;
      info.hbmpUnchecked = g.bitmaps[0];
      info.hbmpChecked = g.bitmaps[1];
    }
    InsertMenuItemW(asMenu(popup), position, TRUE, &info);
  }

  void insertSeparator(MenuHandle popup, int position) override {
    InsertMenuW(asMenu(popup), position, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  }

  void insertNone(MenuHandle popup, int position) override {
    InsertMenuW(asMenu(popup), position, MF_BYPOSITION | MF_STRING | MF_GRAYED, 0,
                wide(localizeMessage(u"（なし）", app().reporter.language)));
  }

  void removeItem(MenuHandle popup, int position) override {
    // Only entries, separators and "（なし）" are removed: no popup is lost.
    DeleteMenu(asMenu(popup), position, MF_BYPOSITION);
  }

  void checkEntry(MenuHandle popup, uint32_t id, bool checked) override {
    HMENU menu = asMenu(popup);
    if (!checked) {
      CheckMenuItem(menu, id, MF_BYCOMMAND | MF_UNCHECKED);
      return;
    }
    // Graying and enabling again makes the menu draw the checked bitmap.
    EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
    CheckMenuItem(menu, id, MF_BYCOMMAND | MF_CHECKED);
    EnableMenuItem(menu, id, MF_BYCOMMAND | MF_ENABLED);
  }

  // With first, last and checked all at one position, CheckMenuRadioItem radio-marks that one
  // item.
  void markAlbum(MenuHandle popup, int position, bool marked) override {
    if (marked)
      CheckMenuRadioItem(asMenu(popup), position, position, position, MF_BYPOSITION);
    else
      CheckMenuItem(asMenu(popup), position, MF_BYPOSITION | MF_UNCHECKED);
  }

  void enableAlbumRepeat() override {
    App& a = app();
    EnableMenuItem(a.menuBar, CMD_REPEAT_ALBUM, MF_BYCOMMAND | MF_ENABLED);
    EnableMenuItem(a.menuBar, CMD_REPEAT_SHUFFLE, MF_BYCOMMAND | MF_ENABLED);
  }

  // An ask of 1 adds the broken-link line and a warning icon; any other value gives only the
  // question with a question icon. MB_DEFBUTTON2 makes Cancel the default, so pressing Enter keeps
  // the entry. Tool windows are disabled for as long as the box is open.
  bool confirmRemoval(int ask, std::u16string_view path) override {
    const Language language = app().reporter.language;
    std::u16string text = ask == 1 ? localizeMessage(u"指定曲へのリンクが切れています。\n", language) : u"";
    text += localizeMessage(u"この履歴を除去しますか？\n\n", language);
    text += path;
    const UINT icon = ask == 1 ? MB_ICONWARNING : MB_ICONQUESTION;
    enableToolWindows(false);
    const int answer = MessageBoxW(app().mainWindow, wide(text), wide(localizeMessage(u"履歴除去の確認", language)),
                                   MB_OKCANCEL | MB_DEFBUTTON2 | MB_SYSTEMMODAL | icon);
    enableToolWindows(true);
    return answer == IDOK;
  }
};

// history is null until readHistoryFile builds it; every public function checks it before use.
struct HistoryState {
  WindowsHistoryMenus menus;
  std::unique_ptr<History> history;
  std::u16string logPath;
  bool isTemporaryScore = false;
};

HistoryState& state() {
  static HistoryState* instance = new HistoryState;  // lives to the end of the process
  return *instance;
}

}  // namespace

void readHistoryFile() {
  App& a = app();
  HistoryState& s = state();
  // Runs only once, and only after the history popup exists; later calls return at once.
  if (s.history || !a.historyMenu) return;
  const std::u16string folder = folderOf(a.programPath, windowsPathRules());
  s.history = std::make_unique<History>(s.menus, reinterpret_cast<MenuHandle>(a.historyMenu), folder,
                                        a.settings.historyLimit);
  s.logPath = folder + u"zelvo.log";
  s.history->readHistoryFile(hostPlatform(), s.logPath);
}

void writeHistoryFile() {
  HistoryState& s = state();
  // A failed write loses this session's changes, not the file.
  if (s.history) s.history->writeHistoryFile(hostPlatform(), s.logPath);
}

void noteFreshLoad(const std::u16string& scorePath) {
  App& a = app();
  HistoryState& s = state();
  // The short forms, so that "C:\Users\LONGNA~1\..." and its long spelling
  // agree.
  wchar_t shortPath[MAX_PATH + 1] = {};
  // GetShortPathNameW returns the length without the terminator when it succeeds, a larger
  // required size when the buffer is too small, and 0 when it fails. Only a result from 1 to
  // MAX_PATH is used; otherwise the long path is kept.
  const DWORD length = GetShortPathNameW(wide(scorePath), shortPath, MAX_PATH + 1);
  const std::u16string folder = folderOf(length && length <= MAX_PATH ? std::u16string(reinterpret_cast<const char16_t*>(shortPath))
                                                                      : scorePath,
                                         windowsPathRules());
  // A score under the temporary folder is flagged and kept out of the history; albumAction reads
  // the flag later.
  s.isTemporaryScore = startsWithFolder(folder, a.shortTempPath);
  if (!s.isTemporaryScore && s.history) s.history->addToHistory(scorePath);
}

bool isTemporaryScore() { return state().isTemporaryScore; }

void markCurrentEntry(bool search, HistoryEntry* entry) {
  HistoryState& s = state();
  if (s.history) s.history->markCurrentEntry(search, entry, app().scorePath);
}

// Unknown ids and a missing tree return true with nothing done. For an item that is not a plain
// file, the result of removeEntry, called with 1 as its ask value, becomes this function's result.
bool openHistoryEntry(bool play, UINT id) {
  HistoryState& s = state();
  if (!s.history) return true;
  HistoryEntry* entry = s.history->findEntry(id);
  if (!entry) return true;
  const std::u16string path = s.history->resolvedPath(*entry);
  if (hostPlatform().fileKind(path) != FileKind::PLAIN_FILE) return s.history->removeEntry(1, entry);
  const bool albumEntry = s.history->isAlbumEntry(*entry);
  const int result = loadFromShell(path, true, play);
  // A positive load result returns without moving the marks. Otherwise an album entry is marked
  // directly and any other entry is found by search.
  if (result > 0) return true;
  markCurrentEntry(!albumEntry, albumEntry ? entry : nullptr);
  return true;
}

History* historyTree() { return state().history.get(); }

// False means the menu is not one of the history's albums, so the caller handles the release
// itself. Separators, unreadable items and unknown items still return true, so the release counts
// as taken.
bool albumAction(HMENU menu, UINT position) {
  HistoryState& s = state();
  if (!s.history || !menu) return false;
  if (!s.history->findAlbum(reinterpret_cast<MenuHandle>(menu))) return false;
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE;
  if (!GetMenuItemInfoW(menu, position, TRUE, &info) || (info.fType & MFT_SEPARATOR)) return true;
  // An item with a submenu is treated as an album and an item without one as an entry, so exactly
  // one of album and entry can be non-null.
  AlbumNode* album = info.hSubMenu ? s.history->findAlbum(reinterpret_cast<MenuHandle>(info.hSubMenu)) : nullptr;
  HistoryEntry* entry = info.hSubMenu ? nullptr : s.history->findEntry(info.wID);
  if (!album && !entry) return true;
  // The box and the changed menu come after the open menu has gone.
  EndMenu();
  App& a = app();
  if (s.history->albumAction(album, entry, a.scorePath, s.isTemporaryScore) == AlbumActionResult::TEMPORARY_SCORE)
    a.reporter.showSystemMessage(MESSAGE_INFO, u"一時ファイルのためアルバム登録を控えました", a.scorePath);
  return true;
}

}  // namespace zelvo
