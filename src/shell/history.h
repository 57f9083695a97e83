// The history and album tree behind the "履歴(&H)" menu: the recently loaded
// scores (newest first) and the user's albums, nested popups of scores kept
// in zelvo.log beside the program. The tree is plain data; every change to
// the menus goes through HistoryMenuSink, so the rules run and are tested
// without any window system, and the Windows side only draws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zelvo {

// Menu command ids of entries; WM_COMMAND carries 16 bits, so the last one
// usable is 0xFFFF.
constexpr uint32_t FIRST_ENTRY_ID = 60000;
constexpr uint32_t LAST_ENTRY_ID = 0xFFFF;
constexpr int ALBUM_NAME_COLUMNS = 60;
// Star prefixes are written with at most this many stars, so albums are
// never read deeper than this.
constexpr int MAX_ALBUM_DEPTH = 127;
// zelvo.log lines are read in pieces of at most this many characters.
constexpr size_t HISTORY_LINE_LIMIT = 1024;

using MenuHandle = uintptr_t;

struct AlbumNode;

struct HistoryEntry {
  AlbumNode* owner = nullptr;
  std::u16string path;  // as stored: absolute, or relative to the program folder
  uint32_t id = 0;
  bool played = false;  // shuffle bookkeeping of the album repeat
};

struct AlbumNode {
  AlbumNode* parent = nullptr;  // none for the root, the history menu itself
  std::vector<std::unique_ptr<AlbumNode>> albums;
  std::vector<HistoryEntry*> entries;  // in menu order
  MenuHandle popup = 0;
  int index = 0;  // position among the parent's albums
  std::u16string name;

  int albumCount() const { return static_cast<int>(albums.size()); }
  int entryCount() const { return static_cast<int>(entries.size()); }
  // Where the first entry sits in the popup: after the albums and, when
  // there are albums, their separator.
  int firstEntryPosition() const { return albums.empty() ? 0 : albumCount() + 1; }
};

// What the tree asks of the menus and of the user. Positions count every
// item of a popup: album popups first, then a separator when the node also
// has entries, then the entries; an empty node holds one grayed "（なし）".
class HistoryMenuSink {
 public:
  virtual ~HistoryMenuSink() = default;
  // A new empty popup for an album, inserted at `position` of `parent`.
  virtual MenuHandle insertAlbum(MenuHandle parent, int position, std::u16string_view name) = 0;
  // `albumEntry`: the item carries the album marks (not a top-level entry).
  virtual void insertEntry(MenuHandle popup, int position, const HistoryEntry& entry, std::u16string_view text,
                           bool albumEntry) = 0;
  virtual void insertSeparator(MenuHandle popup, int position) = 0;
  virtual void insertNone(MenuHandle popup, int position) = 0;
  virtual void removeItem(MenuHandle popup, int position) = 0;
  virtual void checkEntry(MenuHandle popup, uint32_t id, bool checked) = 0;
  // The radio mark on the album popup at `position` of `popup`, or off.
  virtual void markAlbum(MenuHandle popup, int position, bool marked) = 0;
  // The album repeat modes become available once an album exists.
  virtual void enableAlbumRepeat() = 0;
  // ask 1: the file is missing; ask 2: the user asked. True to remove.
  virtual bool confirmRemoval(int ask, std::u16string_view path) = 0;
};

enum class AlbumActionResult : uint8_t {
  NOTHING,          // no score loaded, or nothing to act on
  TEMPORARY_SCORE,  // the score lies in the temporary folder: not added
  MARKED,           // the album already held the score: marked as current
  ADDED,            // the score became the album's first entry
  REMOVED,          // an entry was removed
  KEPT,             // the user kept the entry
};

class History {
 public:
  // `programFolder` ends with a separator; relative entry paths are read
  // against it. `rootPopup` already holds its grayed "（なし）".
  History(HistoryMenuSink& sink, MenuHandle rootPopup, std::u16string programFolder, int32_t historyLimit);
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  // Builds the tree from the text of zelvo.log (without its mark).
  void readHistory(std::u16string_view text);
  // The text of zelvo.log without its mark, lines ending in CR LF.
  std::u16string formatHistory() const;
  // A missing or unreadable file leaves the history empty; false then.
  bool readHistoryFile(Platform& platform, std::u16string_view path);
  // False when nothing was written: the file could not be replaced, or it
  // held more entries than the menus have ids for (it is kept as it was).
  bool writeHistoryFile(Platform& platform, std::u16string_view path) const;

  // Puts a freshly loaded score (its full path) at the top of the history.
  void addToHistory(std::u16string_view fullPath);
  // False when the user kept the entry.
  bool removeEntry(int ask, HistoryEntry* entry);
  // Moves the current marks to `entry`, or with `search` and no entry to the
  // first album entry whose file is `scorePath`.
  void markCurrentEntry(bool search, HistoryEntry* entry, std::u16string_view scorePath);
  // A right click on an album (add the score to it) or on an entry (offer to
  // remove it). Exactly one of `album` and `entry` is given.
  AlbumActionResult albumAction(AlbumNode* album, HistoryEntry* entry, std::u16string_view scorePath,
                                bool isTemporaryScore);

  HistoryEntry* findEntry(uint32_t id) const;
  AlbumNode* findAlbum(MenuHandle popup);
  // The entry's path, resolved against the program folder.
  std::u16string resolvedPath(const HistoryEntry& entry) const;
  bool isAlbumEntry(const HistoryEntry& entry) const { return entry.owner != &root_; }

  const AlbumNode& root() const { return root_; }
  HistoryEntry* currentEntry() const { return currentEntry_; }
  bool hasAlbums() const { return !root_.albums.empty(); }

 private:
  AlbumNode* createAlbum(AlbumNode& parent, std::u16string_view name);
  // Null when every id is taken.
  HistoryEntry* addEntry(bool append, AlbumNode& node, HistoryEntry* entry, std::u16string_view path);
  void detachEntry(HistoryEntry* entry);
  void insertEntryItem(AlbumNode& node, int slot, HistoryEntry& entry);
  void setMarks(HistoryEntry* entry, bool on);
  void readNode(AlbumNode& node, int depth, const std::vector<std::u16string>& lines, size_t& at);
  void formatNode(const AlbumNode& node, int depth, std::u16string& out) const;
  HistoryEntry* findAlbumEntry(const AlbumNode& node, std::u16string_view path) const;

  HistoryMenuSink& sink_;
  AlbumNode root_;
  std::u16string programFolder_;
  int32_t historyLimit_;
  HistoryEntry* currentEntry_ = nullptr;
  // Indexed by id − FIRST_ENTRY_ID; owns every entry, in use or free.
  std::vector<std::unique_ptr<HistoryEntry>> entries_;
  std::vector<HistoryEntry*> freeEntries_;
  // The file held more entries than there are ids.
  bool overflow_ = false;
};

// The menu text of an entry: the file name, without ".zlv" (other
// extensions stay).
std::u16string entryMenuText(std::u16string_view path);
// An album name as the menu shows it: at most ALBUM_NAME_COLUMNS columns.
std::u16string cutAlbumName(std::u16string_view name);
// Paths compared as the Windows file system does, ignoring case.
bool samePath(std::u16string_view a, std::u16string_view b);
// True when `path` begins with `folder`, ignoring case.
bool startsWithFolder(std::u16string_view path, std::u16string_view folder);

}  // namespace zelvo
