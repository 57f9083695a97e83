/*
 * Keeps the history and album tree as plain data and mirrors each change into the menus through
 * HistoryMenuSink. entries_ owns every entry, indexed by menu id, and freed entries are recycled
 * through freeEntries_; nodes hold raw pointers to entries, and a null owner marks an entry free.
 * addEntry, detachEntry and createAlbum keep each popup's layout (albums, separator, entries, or a
 * lone "（なし）") in step with the sink's positions, so tree changes must go through them.
 * readHistory builds the tree from star-prefixed album lines and ">" entry lines; formatHistory
 * writes the same shape back.
 */
#include "shell/history.h"

#include <algorithm>

#include "base/text.h"
#include "shell/settings.h"

namespace zelvo {

namespace {

const char16_t NEW_LINE[] = u"\r\n";

// Upper case as the file system compares names: ASCII, Latin-1 and
// Latin Extended-A, Greek, Cyrillic and the full-width letters.
char16_t foldCase(char16_t c) {
  // ASCII: only a–z move down by 0x20, so 'q' becomes 'Q'.
  if (c < 0x80) return c >= u'a' && c <= u'z' ? c - 0x20 : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  // The capital of 0xFF lies outside Latin-1, at 0x178.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Here capitals are even and small letters odd, up to 0x137 and from 0x14A to 0x177: 0x101
    // folds to 0x100.
    if ((c <= 0x137 || (c >= 0x14A && c <= 0x177)) && (c & 1)) return c - 1;
    // In these two runs the pairs start one later, so small letters are even: 0x13A folds to
    // 0x139.
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && !(c & 1)) return c - 1;
    return c;
  }
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3C9) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  // This Cyrillic block's capitals sit 0x50 lower: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

}  // namespace

// Compares folded characters one by one, so lengths must match exactly and '/' and '\' stay
// different.
bool samePath(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  return true;
}

bool startsWithFolder(std::u16string_view path, std::u16string_view folder) {
  return !folder.empty() && path.size() >= folder.size() && samePath(path.substr(0, folder.size()), folder);
}

std::u16string entryMenuText(std::u16string_view path) {
  // The name starts after the last backslash, slash or colon; with none the whole path is the
  // name.
  size_t slash = path.find_last_of(u"\\/:");
  std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  // The suffix test ignores case, so "Song.ZLV" gives "Song"; a name of just ".zlv" is kept whole.
  if (name.size() > 4 && samePath(name.substr(name.size() - 4), u".zlv")) name.remove_suffix(4);
  return std::u16string(name);
}

std::u16string cutAlbumName(std::u16string_view name) { return trimText(cutToWidth(name, ALBUM_NAME_COLUMNS)); }

History::History(HistoryMenuSink& sink, MenuHandle rootPopup, std::u16string programFolder, int32_t historyLimit)
    : sink_(sink), programFolder_(std::move(programFolder)), historyLimit_(std::max(historyLimit, 0)) {
  root_.popup = rootPopup;
}

History::~History() = default;

std::u16string History::resolvedPath(const HistoryEntry& entry) const {
  // A leading separator or a drive makes an entry absolute on every host.
  static const PathRules rules = windowsPathRules();
  // Relative paths are joined by plain concatenation, relying on programFolder_ ending with a
  // separator.
  return isAbsolutePath(entry.path, rules) ? entry.path : programFolder_ + entry.path;
}

HistoryEntry* History::findEntry(uint32_t id) const {
  // The lower check runs first, so the unsigned subtraction cannot wrap.
  if (id < FIRST_ENTRY_ID || id - FIRST_ENTRY_ID >= entries_.size()) return nullptr;
  HistoryEntry* entry = entries_[id - FIRST_ENTRY_ID].get();
  // A freed entry keeps its slot and id but has no owner, so its id gives null.
  return entry->owner ? entry : nullptr;
}

AlbumNode* History::findAlbum(MenuHandle popup) {
  std::vector<AlbumNode*> pending{&root_};
  while (!pending.empty()) {
    AlbumNode* node = pending.back();
    pending.pop_back();
    if (node->popup == popup) return node;
    for (auto& album : node->albums) pending.push_back(album.get());
  }
  return nullptr;
}

AlbumNode* History::createAlbum(AlbumNode& parent, std::u16string_view name) {
  // An empty node holds only its "（なし）" at position 0, which must go before the first real item.
  if (parent.albums.empty() && parent.entries.empty()) sink_.removeItem(parent.popup, 0);  // its "（なし）"
  auto album = std::make_unique<AlbumNode>();
  album->parent = &parent;
  album->index = parent.albumCount();
  album->name = std::u16string(name);
  album->popup = sink_.insertAlbum(parent.popup, album->index, album->name);
  sink_.insertNone(album->popup, 0);
  parent.albums.push_back(std::move(album));
  // The first album of a node that already has entries needs a separator between them, at position
  // 1.
  if (parent.albumCount() == 1 && !parent.entries.empty()) sink_.insertSeparator(parent.popup, 1);
  if (&parent == &root_ && root_.albumCount() == 1) sink_.enableAlbumRepeat();
  return parent.albums.back().get();
}

void History::insertEntryItem(AlbumNode& node, int slot, HistoryEntry& entry) {
  sink_.insertEntry(node.popup, node.firstEntryPosition() + slot, entry, entryMenuText(entry.path),
                    &node != &root_);
}

HistoryEntry* History::addEntry(bool append, AlbumNode& node, HistoryEntry* entry, std::u16string_view path) {
  if (!entry) {
    // A freed entry is reused first with its old id; otherwise a new entry takes the next id, so
    // entries_[i] always has id FIRST_ENTRY_ID + i.
    if (!freeEntries_.empty()) {
      entry = freeEntries_.back();
      freeEntries_.pop_back();
    } else if (entries_.size() <= LAST_ENTRY_ID - FIRST_ENTRY_ID) {
      entries_.push_back(std::make_unique<HistoryEntry>());
      entry = entries_.back().get();
      entry->id = FIRST_ENTRY_ID + static_cast<uint32_t>(entries_.size() - 1);
    } else {
      return nullptr;
    }
    // Only a fresh entry takes `path`; a passed-in entry keeps its own, which addToHistory relies
    // on when moving one.
    entry->path = std::u16string(path);
    entry->played = false;
  }
  if (node.entries.empty()) {
    if (node.albums.empty())
      sink_.removeItem(node.popup, 0);  // its "（なし）"
    else
      sink_.insertSeparator(node.popup, node.albumCount());
  }
  entry->owner = &node;
  // Prepends for the history, newest first; appends while reading so the file's order holds.
  const int slot = append ? node.entryCount() : 0;
  node.entries.insert(node.entries.begin() + slot, entry);
  insertEntryItem(node, slot, *entry);
  return entry;
}

void History::detachEntry(HistoryEntry* entry) {
  AlbumNode& node = *entry->owner;
  auto at = std::find(node.entries.begin(), node.entries.end(), entry);
  // The position is the slot after the albums and separator: with 2 albums the third entry sits at
  // 2 + 1 + 2 = 5.
  sink_.removeItem(node.popup, node.firstEntryPosition() + static_cast<int>(at - node.entries.begin()));
  node.entries.erase(at);
  // Undoes what addEntry did for a first entry: the "（なし）" returns, or the separator goes.
  if (node.entries.empty()) {
    if (node.albums.empty())
      sink_.insertNone(node.popup, 0);
    else
      sink_.removeItem(node.popup, node.albumCount());  // the separator
  }
  entry->owner = nullptr;
}

bool History::removeEntry(int ask, HistoryEntry* entry) {
  if (!entry || !entry->owner) return true;
  // ask 0 removes without asking.
  if (ask && !sink_.confirmRemoval(ask, resolvedPath(*entry))) return false;
  // Marks are cleared before detaching, as setMarks reads the entry's owner.
  if (entry == currentEntry_) {
    setMarks(entry, false);
    currentEntry_ = nullptr;
  }
  detachEntry(entry);
  entry->path.clear();
  entry->played = false;
  freeEntries_.push_back(entry);
  return true;
}

void History::addToHistory(std::u16string_view fullPath) {
  if (historyLimit_ == 0 || fullPath.empty()) return;
  auto& top = root_.entries;
  for (size_t i = 0; i < top.size(); ++i) {
    // Only top-level entries count, compared by resolved path; a copy inside an album is not
    // found.
    if (!samePath(resolvedPath(*top[i]), fullPath)) continue;
    if (i == 0) return;
    HistoryEntry* entry = top[i];
    detachEntry(entry);
    // Moving keeps the entry, its id and its stored path, which may be relative.
    addEntry(false, root_, entry, entry->path);
    return;
  }
  while (root_.entryCount() >= historyLimit_) removeEntry(0, top.back());
  addEntry(false, root_, nullptr, fullPath);
}

void History::setMarks(HistoryEntry* entry, bool on) {
  sink_.checkEntry(entry->owner->popup, entry->id, on);
  // Marks each enclosing album in its parent popup, from the entry's album up to the root; a
  // top-level entry marks none.
  for (AlbumNode* node = entry->owner; node->parent; node = node->parent)
    sink_.markAlbum(node->parent->popup, node->index, on);
}

HistoryEntry* History::findAlbumEntry(const AlbumNode& node, std::u16string_view path) const {
  // In menu order: an album's sub-albums come before its own entries.
  for (const auto& album : node.albums) {
    if (HistoryEntry* found = findAlbumEntry(*album, path)) return found;
    for (HistoryEntry* entry : album->entries)
      if (samePath(resolvedPath(*entry), path)) return entry;
  }
  return nullptr;
}

void History::markCurrentEntry(bool search, HistoryEntry* entry, std::u16string_view scorePath) {
  // Re-marking the current entry does nothing.
  if (currentEntry_ && currentEntry_ == entry) return;
  if (currentEntry_) setMarks(currentEntry_, false);
  // Searches only when no entry was given; finding none leaves nothing marked.
  if (!entry && search && !scorePath.empty()) entry = findAlbumEntry(root_, scorePath);
  if (entry) setMarks(entry, true);
  currentEntry_ = entry;
}

AlbumActionResult History::albumAction(AlbumNode* album, HistoryEntry* entry, std::u16string_view scorePath,
                                       bool isTemporaryScore) {
  if (entry) return removeEntry(2, entry) ? AlbumActionResult::REMOVED : AlbumActionResult::KEPT;
  // The root is no album, and without a loaded score there is nothing to add.
  if (!album || album == &root_ || scorePath.empty()) return AlbumActionResult::NOTHING;
  if (isTemporaryScore) return AlbumActionResult::TEMPORARY_SCORE;
  for (HistoryEntry* held : album->entries) {
    if (samePath(resolvedPath(*held), scorePath)) {
      markCurrentEntry(false, held, scorePath);
      return AlbumActionResult::MARKED;
    }
  }
  // Prepends, so the score becomes the album's first entry; null only when every id is taken.
  HistoryEntry* added = addEntry(false, *album, nullptr, scorePath);
  if (!added) return AlbumActionResult::NOTHING;
  markCurrentEntry(false, added, scorePath);
  return AlbumActionResult::ADDED;
}

void History::readNode(AlbumNode& node, int depth, const std::vector<std::u16string>& lines, size_t& at) {
  while (at < lines.size()) {
    const std::u16string line = trimText(lines[at]);
    if (!line.empty() && line[0] == u'*') {
      // A line of only stars counts its whole length.
      const size_t stars = std::min(line.find_first_not_of(u'*'), line.size());
      const std::u16string name = trimText(std::u16string_view(line).substr(stars));
      // A line for an enclosing album ends this one and is read again there.
      if (static_cast<int>(std::min<size_t>(stars, MAX_ALBUM_DEPTH + 1)) <= depth) return;
      // An album deeper than the limit is left to the enclosing level, which reads it as a sibling
      // at the deepest depth.
      if (!name.empty() && depth >= MAX_ALBUM_DEPTH) return;
      ++at;
      // A bare star line only separates albums from entries and is skipped.
      if (name.empty()) continue;
      AlbumNode* album = createAlbum(node, cutAlbumName(name));
      // Shares `at` by reference, so reading resumes after the sub-album's last line.
      readNode(*album, depth + 1, lines, at);
      continue;
    }
    ++at;
    const size_t mark = line.find(u'>');
    // Lines without ">" are skipped; the path is everything after it, trimmed.
    if (mark == std::u16string::npos) continue;
    const std::u16string path = trimText(std::u16string_view(line).substr(mark + 1));
    if (path.empty()) continue;
    // Only the root is capped by historyLimit_; extra root entries are dropped, album entries
    // never are.
    if (&node == &root_ && root_.entryCount() >= historyLimit_) continue;
    // Running out of ids sets overflow_, which makes writeHistoryFile refuse to write.
    if (!addEntry(true, node, nullptr, path)) overflow_ = true;
  }
}

void History::readHistory(std::u16string_view text) {
  const std::vector<std::u16string> lines = splitLines(text, HISTORY_LINE_LIMIT);
  size_t at = 0;
  readNode(root_, 0, lines, at);
}

void History::formatNode(const AlbumNode& node, int depth, std::u16string& out) const {
  // Depth d writes d + 1 stars, capped at MAX_ALBUM_DEPTH, matching readNode's rule that more
  // stars than the depth open a sub-album.
  const std::u16string prefix(std::min(depth + 1, MAX_ALBUM_DEPTH), u'*');
  for (const auto& album : node.albums) {
    // A blank keeps a name's own leading stars from counting as depth; the
    // reader trims it off again.
    const bool starred = !album->name.empty() && album->name[0] == u'*';
    out += prefix + (starred ? u" " : u"") + album->name + NEW_LINE;
    formatNode(*album, depth + 1, out);
  }
  // A bare star line mirrors the menu's separator; readNode skips it.
  if (!node.albums.empty() && !node.entries.empty()) out += prefix + NEW_LINE;
  for (const HistoryEntry* entry : node.entries) out += u"\t>" + entry->path + NEW_LINE;
}

std::u16string History::formatHistory() const {
  std::u16string out;
  // A tree without albums still begins with a bare star line, which readNode skips as nameless.
  if (root_.albums.empty()) out += std::u16string(u"*") + NEW_LINE;
  formatNode(root_, 0, out);
  return out;
}

bool History::readHistoryFile(Platform& platform, std::u16string_view path) {
  std::u16string text;
  if (!readTextFile(platform, path, text)) return false;
  readHistory(text);
  return true;
}

bool History::writeHistoryFile(Platform& platform, std::u16string_view path) const {
  if (overflow_) return false;
  // Writes the text as UTF-16LE with its mark, replacing the whole file.
  return platform.replaceFile(path, utf16leWithMark(formatHistory()));
}

}  // namespace zelvo
