/*
 * Tests History, which keeps albums of score entries and a list of recent scores in a menu. It is
 * driven against FakeMenus, an in-memory HistoryMenuSink that records every insert, removal, check
 * and mark and can draw the resulting tree as indented text. Each test builds a HistoryFixture and
 * feeds History either text through readHistory or a MemoryPlatform file through readHistoryFile.
 * It then calls the operation under test and compares the drawn menu and formatHistory's output
 * with literal expectations. Entry ids in the drawings are given in reading order starting at
 * 60000, and freed ids are handed out again.
 */
#include "shell/history.h"

#include <gtest/gtest.h>

#include <map>

#include "../../tests/support/memory_platform.h"
#include "base/text.h"
#include "support/utf16_file.h"

namespace zelvo {
namespace {

using testing::utf16File;

// The menus as plain lists, drawn as indented text so a test can state the
// whole menu at once. Entries show their id, "✓" when checked and "♪" when
// they carry the album marks; albums show "●" when radio-marked.
class FakeMenus : public HistoryMenuSink {
 public:
  // One menu row. popup is the submenu handle of an ALBUM and 0 otherwise; albumEntry keeps the
  // flag insertEntry received; checked and marked change only through checkEntry and markAlbum.
  struct Item {
    enum Kind { ALBUM, ENTRY, SEPARATOR, NONE } kind;
    std::u16string text;
    uint32_t id = 0;
    MenuHandle popup = 0;
    bool albumEntry = false;
    bool checked = false;
    bool marked = false;
  };
  static constexpr MenuHandle ROOT = 1;
  // Each handle's rows. The root starts with a single NONE row, which is what an empty history
  // draws as, so History must remove it before the first real row appears.
  std::map<MenuHandle, std::vector<Item>> popups{{ROOT, {Item{Item::NONE, u"（なし）"}}}};
  // ROOT takes handle 1, so each insertAlbum hands out 2, 3, … in the order albums are created.
  MenuHandle nextPopup = 2;
  bool albumRepeatEnabled = false;
  // The value confirmRemoval returns; tests set it to false to act out a cancelled removal, while
  // questions keeps every (ask, path) pair asked.
  bool answer = true;
  std::vector<std::pair<int, std::u16string>> questions;

  // The new popup's empty list is created before the album row goes in, so inserts into the
  // returned handle find it through at() instead of throwing.
  MenuHandle insertAlbum(MenuHandle parent, int position, std::u16string_view name) override {
    MenuHandle popup = nextPopup++;
    popups[popup];
    insert(parent, position, Item{Item::ALBUM, std::u16string(name), 0, popup});
    return popup;
  }
  void insertEntry(MenuHandle popup, int position, const HistoryEntry& entry, std::u16string_view text,
                   bool albumEntry) override {
    insert(popup, position, Item{Item::ENTRY, std::u16string(text), entry.id, 0, albumEntry});
  }
  void insertSeparator(MenuHandle popup, int position) override { insert(popup, position, Item{Item::SEPARATOR, u""}); }
  void insertNone(MenuHandle popup, int position) override { insert(popup, position, Item{Item::NONE, u"（なし）"}); }
  // ASSERT_LT fails the test and returns from this void method, so erase never runs with a
  // position past the end.
  void removeItem(MenuHandle popup, int position) override {
    auto& items = popups.at(popup);
    ASSERT_LT(position, static_cast<int>(items.size()));
    items.erase(items.begin() + position);
  }
  // Matches by id rather than position, setting the flag on every entry row in that popup with the
  // id.
  void checkEntry(MenuHandle popup, uint32_t id, bool checked) override {
    for (Item& item : popups.at(popup))
      if (item.kind == Item::ENTRY && item.id == id) item.checked = checked;
  }
  // at() throws on a bad position, and ASSERT_EQ fails the test when the row is not an album,
  // since only albums carry the radio mark.
  void markAlbum(MenuHandle popup, int position, bool marked) override {
    Item& item = popups.at(popup).at(position);
    ASSERT_EQ(item.kind, Item::ALBUM);
    item.marked = marked;
  }
  void enableAlbumRepeat() override { albumRepeatEnabled = true; }
  bool confirmRemoval(int ask, std::u16string_view path) override {
    questions.emplace_back(ask, std::u16string(path));
    return answer;
  }

  // Recurses into each album's popup with two more spaces of indent. The album case uses continue
  // because its header line already ended. For example, album Best holding album entry 60000 named
  // a draws "[Best]\n  a #60000 ♪\n".
  std::string draw(MenuHandle popup = ROOT, const std::string& indent = "") const {
    std::string out;
    for (const Item& item : popups.at(popup)) {
      out += indent;
      switch (item.kind) {
        case Item::ALBUM:
          out += "[" + toUtf8(item.text) + "]" + (item.marked ? " ●" : "") + "\n";
          out += draw(item.popup, indent + "  ");
          continue;
        case Item::ENTRY:
          out += toUtf8(item.text) + " #" + std::to_string(item.id) + (item.albumEntry ? " ♪" : "") +
                 (item.checked ? " ✓" : "");
          break;
        case Item::SEPARATOR: out += "---"; break;
        case Item::NONE: out += toUtf8(item.text); break;
      }
      out += "\n";
    }
    return out;
  }

 private:
  // A position equal to the size appends; anything larger fails the test before insert runs.
  void insert(MenuHandle popup, int position, Item item) {
    auto& items = popups.at(popup);
    ASSERT_LE(position, static_cast<int>(items.size()));
    items.insert(items.begin() + position, std::move(item));
  }
};

// Relative stored paths resolve against this folder, so "rel.zlv" is asked about as
// C:\Zelvo\rel.zlv and "songs\rel.zlv" matches C:\ZELVO\songs\REL.zlv.
const char16_t PROGRAM_FOLDER[] = u"C:\\Zelvo\\";

struct HistoryFixture {
  // limit is the most history entries kept; the default of 8 is what the ninth-entry and
  // twelve-entry cases rely on.
  explicit HistoryFixture(int32_t limit = 8) : history(menus, FakeMenus::ROOT, PROGRAM_FOLDER, limit) {}
  // menus is declared before history, so it is built before history's constructor receives it and
  // destroyed after history.
  FakeMenus menus;
  History history;
};

// Converts the UTF-8 literals of the tables to the UTF-16 text History reads.
std::u16string u16(const std::string& text) { return fromUtf8(text); }

// ---- The file, read and written back byte for byte.

struct RoundTripCase {
  const char* name;
  // Every line ends in CR LF because the written file must match the read one byte for byte.
  const char* text;  // lines end in CR LF
  const char* menu;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class HistoryRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Reads the file into the menu, deletes it, writes it again and compares bytes, so the check sees
// only what writeHistoryFile produced.
TEST_P(HistoryRoundTrip, ReadsIntoTheMenuAndWritesTheSameBytes) {
  const RoundTripCase& c = GetParam();
  testing::MemoryPlatform platform;
  const std::u16string log = u"C:\\Zelvo\\zelvo.log";
  // original keeps the exact bytes utf16File built, for the comparison after writing.
  platform.files[log] = utf16File(u16(c.text));
  const std::string original = platform.files[log];
  HistoryFixture f;
  ASSERT_TRUE(f.history.readHistoryFile(platform, log));
  EXPECT_EQ(f.menus.draw(), c.menu);
  platform.files.erase(log);
  ASSERT_TRUE(f.history.writeHistoryFile(platform, log));
  EXPECT_EQ(platform.files[log], original);
}

// A "**" line with no name returns to the enclosing album and draws as a separator, and "* *x"
// shows that a blank after the stars lets a name begin with a star and still write back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Files, HistoryRoundTrip,
    ::testing::Values(
        RoundTripCase{"NoAlbums", "*\r\n\t>C:\\songs\\a.zlv\r\n\t>tunes\\b.txt\r\n", "a #60000\nb.txt #60001\n"},
        RoundTripCase{"NothingAtAll", "*\r\n", "（なし）\n"},
        RoundTripCase{"OneAlbumOnly", "*Best\r\n\t>C:\\songs\\a.zlv\r\n\t>C:\\songs\\b.zlv\r\n",
                      "[Best]\n  a #60000 ♪\n  b #60001 ♪\n"},
        RoundTripCase{"AlbumWithSubAlbumAndEntries",
                      "*Live\r\n**Encore\r\n\t>e.zlv\r\n**\r\n\t>l1.zlv\r\n\t>l2.zlv\r\n",
                      "[Live]\n  [Encore]\n    e #60000 ♪\n  ---\n  l1 #60001 ♪\n  l2 #60002 ♪\n"},
        RoundTripCase{"AlbumsAndHistory",
                      "*夜の曲\r\n\t>C:\\夜\\一.zlv\r\n*Empty\r\n*\r\n\t>C:\\recent.zlv\r\n",
                      "[夜の曲]\n  一 #60000 ♪\n[Empty]\n  （なし）\n---\nrecent #60001\n"},
        RoundTripCase{"AlbumNameStartingWithAStar", "* *x\r\n\t>a.zlv\r\n", "[*x]\n  a #60000 ♪\n"},
        RoundTripCase{"ThreeLevels", "*A\r\n**B\r\n***C\r\n\t>c.zlv\r\n**D\r\n*E\r\n\t>e.zlv\r\n",
                      "[A]\n  [B]\n    [C]\n      c #60000 ♪\n  [D]\n    （なし）\n[E]\n  e #60001 ♪\n"}));

// ---- Reading what people and older files write.

struct ReadCase {
  const char* name;
  int limit;
  const char* text;
  const char* menu;
  // written holds what formatHistory should give back when reading normalises the text.
  const char* written;  // null: the same as `text`
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class HistoryRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(HistoryRead, BuildsTheMenu) {
  const ReadCase& c = GetParam();
  HistoryFixture f(c.limit);
  f.history.readHistory(u16(c.text));
  EXPECT_EQ(f.menus.draw(), c.menu);
  // A null written means the text must come back exactly as read.
  EXPECT_EQ(toUtf8(f.history.formatHistory()), c.written ? c.written : c.text);
}

// A history section holding count numbered entries; for example, 2 gives
// "*\r\n\t>C:\\s\\1.zlv\r\n\t>C:\\s\\2.zlv\r\n".
std::string numberedEntries(int count) {
  std::string text = "*\r\n";
  for (int i = 1; i <= count; ++i) text += "\t>C:\\s\\" + std::to_string(i) + ".zlv\r\n";
  return text;
}
// Kept at namespace scope so the c_str() pointers stored in the cases stay valid while the suite
// runs.
const std::string TWELVE = numberedEntries(12);
const std::string EIGHT = numberedEntries(8);

// Beyond the limit entries are dropped on reading; blanks, including the ideographic space, are
// trimmed around markers and names; lines with neither marker are ignored. An entry before any
// album is read first and so takes id 60000, even though it is drawn after the albums.
INSTANTIATE_TEST_SUITE_P(
    Files, HistoryRead,
    ::testing::Values(
        ReadCase{"TwelveEntriesShowTheFirstEight", 8, TWELVE.c_str(),
                 "1 #60000\n2 #60001\n3 #60002\n4 #60003\n5 #60004\n6 #60005\n7 #60006\n8 #60007\n", EIGHT.c_str()},
        ReadCase{"LimitZeroKeepsAlbumsOnly", 0, "*Al\r\n\t>a.zlv\r\n*\r\n\t>C:\\top.zlv\r\n", "[Al]\n  a #60000 ♪\n",
                 "*Al\r\n\t>a.zlv\r\n"},
        ReadCase{"EmptyFile", 8, "", "（なし）\n", "*\r\n"},
        ReadCase{"LineFeedsAndBlanks", 8, "  * \tMy Album  \n \t> C:\\x.zlv \u3000\nplain line\n",
                 "[My Album]\n  x #60000 ♪\n", "*My Album\r\n\t>C:\\x.zlv\r\n"},
        ReadCase{"DeeperStarsAreOneLevelDown", 8, "***Deep\r\n\t>d.zlv\r\n", "[Deep]\n  d #60000 ♪\n",
                 "*Deep\r\n\t>d.zlv\r\n"},
        ReadCase{"StarsAloneAreSkipped", 8, "**\r\n*A\r\n***\r\n\t>a.zlv\r\n", "[A]\n  a #60000 ♪\n",
                 "*A\r\n\t>a.zlv\r\n"},
        ReadCase{"EmptyEntriesAreSkipped", 8, "*\r\n\t>\r\n\t>   \r\n\t>C:\\a.zlv\r\n", "a #60000\n",
                 "*\r\n\t>C:\\a.zlv\r\n"},
        // Entries written before any album belong to the history, which
        // the menu and the file then show after the albums.
        ReadCase{"EntriesBeforeAlbums", 8, "\t>C:\\h.zlv\r\n*A\r\n\t>a.zlv\r\n", "[A]\n  a #60001 ♪\n---\nh #60000\n",
                 "*A\r\n\t>a.zlv\r\n*\r\n\t>C:\\h.zlv\r\n"},
        ReadCase{"ReturnsToTheEnclosingAlbum", 8, "*A\r\n**B\r\n\t>b.zlv\r\n**\r\n\t>a.zlv\r\n*\r\n\t>C:\\h.zlv\r\n",
                 "[A]\n  [B]\n    b #60000 ♪\n  ---\n  a #60001 ♪\n---\nh #60002\n", nullptr}));

// Without the file, reading reports false and the root keeps its single placeholder row.
TEST(HistoryRead, MissingFileLeavesTheHistoryEmpty) {
  testing::MemoryPlatform platform;
  HistoryFixture f;
  EXPECT_FALSE(f.history.readHistoryFile(platform, u"C:\\Zelvo\\zelvo.log"));
  EXPECT_EQ(f.menus.draw(), "（なし）\n");
  EXPECT_FALSE(f.menus.albumRepeatEnabled);
}

// The unnamed "*" section alone does not turn on album repeat; reading a named album does.
TEST(HistoryRead, AnAlbumEnablesTheAlbumRepeat) {
  HistoryFixture f;
  f.history.readHistory(u"*\r\n\t>C:\\a.zlv\r\n");
  EXPECT_FALSE(f.menus.albumRepeatEnabled);
  f.history.readHistory(u"*A\r\n");
  EXPECT_TRUE(f.menus.albumRepeatEnabled);
}

// The file starts with the UTF-8 byte-order mark and uses bare LF line ends.
TEST(HistoryRead, UnicodeFormsOfTheFile) {
  // UTF-8 with its mark, and a line longer than a read piece.
  testing::MemoryPlatform platform;
  const std::u16string log = u"zelvo.log";
  // Ten characters longer than HISTORY_LINE_LIMIT, so its line is read in more than one piece.
  std::string longName(HISTORY_LINE_LIMIT + 10, 'n');
  platform.files[log] = "\xEF\xBB\xBF*曲集\n\t>C:\\" + longName + ".zlv\n\t>C:\\ok.zlv\n";
  HistoryFixture f;
  ASSERT_TRUE(f.history.readHistoryFile(platform, log));
  // The first piece of the long line ends 1024 characters in; its rest has
  // no ">" and is ignored.
  const std::string firstPiece = longName.substr(0, HISTORY_LINE_LIMIT - 5);
  EXPECT_EQ(f.menus.draw(), "[曲集]\n  " + firstPiece + " #60000 ♪\n  ok #60001 ♪\n");
}

TEST(HistoryRead, AlbumsNestNoDeeperThanTheStarLimit) {
  std::u16string text;
  // Line d has d stars, from 1 to MAX_ALBUM_DEPTH + 3, each naming an album "n".
  for (int depth = 1; depth <= MAX_ALBUM_DEPTH + 3; ++depth) text += std::u16string(depth, u'*') + u"n\r\n";
  HistoryFixture f;
  f.history.readHistory(text);
  int depth = 0;
  const AlbumNode* node = &f.history.root();
  // Follows the last album at each level down to a leaf to measure how deep the tree went.
  while (!node->albums.empty()) {
    ++depth;
    node = node->albums.back().get();
  }
  EXPECT_EQ(depth, MAX_ALBUM_DEPTH);
  // The lines too deep became siblings at the deepest level, and the file
  // reads back as the same tree.
  EXPECT_EQ(node->parent->albumCount(), 4);
  HistoryFixture again;
  again.history.readHistory(f.history.formatHistory());
  EXPECT_EQ(again.history.formatHistory(), f.history.formatHistory());
  EXPECT_EQ(again.menus.draw(), f.menus.draw());
}

TEST(HistoryWrite, MoreEntriesThanIdsKeepTheFileAsItWas) {
  std::u16string text = u"*A\r\n";
  // How many ids exist; the file gets two entries more than that.
  const uint32_t ids = LAST_ENTRY_ID - FIRST_ENTRY_ID + 1;
  for (uint32_t i = 0; i < ids + 2; ++i) text += u"\t>" + decimal(i) + u".zlv\r\n";
  testing::MemoryPlatform platform;
  platform.files[u"zelvo.log"] = utf16File(text);
  HistoryFixture f;
  ASSERT_TRUE(f.history.readHistoryFile(platform, u"zelvo.log"));
  // Reading keeps entries only while ids last, so the album holds exactly ids entries and the last
  // id is in use.
  EXPECT_EQ(f.history.root().albums[0]->entryCount(), static_cast<int>(ids));
  EXPECT_NE(f.history.findEntry(LAST_ENTRY_ID), nullptr);
  // Writing refuses, and the file is left with all entries, including the two that reading
  // dropped.
  EXPECT_FALSE(f.history.writeHistoryFile(platform, u"zelvo.log"));
  EXPECT_EQ(platform.files[u"zelvo.log"], utf16File(text));
}

TEST(HistoryWrite, AFailedWriteReportsFalse) {
  testing::MemoryPlatform platform;
  // A locked file makes the platform's write fail.
  platform.locked[u"zelvo.log"] = true;
  HistoryFixture f;
  f.history.addToHistory(u"C:\\a.zlv");
  EXPECT_FALSE(f.history.writeHistoryFile(platform, u"zelvo.log"));
}

// ---- addToHistory.

TEST(AddToHistory, NewestFirstWithoutDuplicates) {
  HistoryFixture f;
  for (const char16_t* path : {u"C:\\s\\one.zlv", u"C:\\s\\two.zlv", u"C:\\s\\three.txt", u"C:\\s\\three.txt"})
    f.history.addToHistory(path);
  // The repeated three.txt is added once, and only the score extension is dropped from the menu
  // text, so ".txt" stays.
  EXPECT_EQ(f.menus.draw(), "three.txt #60002\ntwo #60001\none #60000\n");
  // The third moves to the top, whatever its case.
  f.history.addToHistory(u"c:\\S\\ONE.zlv");
  EXPECT_EQ(f.menus.draw(), "one #60000\nthree.txt #60002\ntwo #60001\n");
  EXPECT_EQ(toUtf8(f.history.formatHistory()), "*\r\n\t>C:\\s\\one.zlv\r\n\t>C:\\s\\three.txt\r\n\t>C:\\s\\two.zlv\r\n");
}

TEST(AddToHistory, TheNinthRemovesTheOldestAndItsIdIsReused) {
  HistoryFixture f;
  // With limit 8, the ninth add removes entry 1, and 9 receives its freed id 60000.
  for (int i = 1; i <= 9; ++i) f.history.addToHistory(u"C:\\s\\" + decimal(i) + u".zlv");
  EXPECT_EQ(f.menus.draw(), "9 #60000\n8 #60007\n7 #60006\n6 #60005\n5 #60004\n4 #60003\n3 #60002\n2 #60001\n");
  EXPECT_TRUE(f.menus.questions.empty());  // removed without asking
}

TEST(AddToHistory, StoredPathsResolveAgainstTheProgramFolder) {
  HistoryFixture f;
  f.history.readHistory(u"*\r\n\t>C:\\a.zlv\r\n\t>songs\\rel.zlv\r\n");
  f.history.addToHistory(u"C:\\ZELVO\\songs\\REL.zlv");
  // The added path matches the relative stored entry through the program folder, so that entry
  // moves to the top instead of a new one appearing.
  EXPECT_EQ(f.menus.draw(), "rel #60001\na #60000\n");
  // The entry keeps the form it was stored in.
  EXPECT_EQ(toUtf8(f.history.formatHistory()), "*\r\n\t>songs\\rel.zlv\r\n\t>C:\\a.zlv\r\n");
}

TEST(AddToHistory, LimitZeroKeepsNoHistory) {
  HistoryFixture f(0);
  f.history.addToHistory(u"C:\\a.zlv");
  EXPECT_EQ(f.menus.draw(), "（なし）\n");
}

TEST(AddToHistory, WithAlbumsTheSeparatorComesAndGoes) {
  // With limit 1, adding b removes a. The separator between albums and history exists only while
  // the history holds an entry.
  HistoryFixture f(1);
  f.history.readHistory(u"*A\r\n");
  f.history.addToHistory(u"C:\\a.zlv");
  f.history.addToHistory(u"C:\\b.zlv");
  EXPECT_EQ(f.menus.draw(), "[A]\n  （なし）\n---\nb #60000\n");
  f.history.removeEntry(0, f.history.findEntry(60000));
  EXPECT_EQ(f.menus.draw(), "[A]\n  （なし）\n");
}

// ---- Names.

struct NameCase {
  const char* name;
  std::u16string input;
  std::u16string expected;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class AlbumName : public ::testing::TestWithParam<NameCase> {};

// Width is counted in columns: wide characters take two, Latin and half-width katakana one, and a
// character that would cross column 60 is dropped whole.
TEST_P(AlbumName, CutToSixtyColumns) { EXPECT_EQ(cutAlbumName(GetParam().input), GetParam().expected); }

const std::u16string SEVENTY(70, u'a');
const std::u16string THIRTY_FIVE_KANJI(35, u'曲');
// 59 columns of "a" plus this pair would need 61, so the pair is dropped without splitting it; 58
// plus the pair fits exactly.
const std::u16string PAIR = u"\U0001D11E";  // a surrogate pair, two columns

INSTANTIATE_TEST_SUITE_P(
    Cases, AlbumName,
    ::testing::Values(NameCase{"Ascii", SEVENTY, std::u16string(60, u'a')},
                      // Blanks the cut leaves at the end go, or the name would
                      // change again when the written file is read back.
                      NameCase{"BlanksLeftByTheCut", std::u16string(58, u'a') + u" \u3000bb",
                               std::u16string(58, u'a')},
                      NameCase{"Wide", THIRTY_FIVE_KANJI, std::u16string(30, u'曲')},
                      NameCase{"LatinIsNarrow", std::u16string(61, u'é'), std::u16string(60, u'é')},
                      NameCase{"HalfWidthKatakanaIsNarrow", std::u16string(61, u'ｱ'), std::u16string(60, u'ｱ')},
                      NameCase{"WideCharacterDoesNotFitInTheLastColumn", std::u16string(59, u'a') + u"曲",
                               std::u16string(59, u'a')},
                      NameCase{"PairAtTheEndIsNotCut", std::u16string(59, u'a') + PAIR, std::u16string(59, u'a')},
                      NameCase{"PairThatFitsStays", std::u16string(58, u'a') + PAIR + u"b",
                               std::u16string(58, u'a') + PAIR},
                      NameCase{"ShortStays", u"アルバム", u"アルバム"}));

// Names read from the file pass through the same cut: 35 kanji need 70 columns and keep 30.
TEST(AlbumName, LongNamesFromTheFileAreCut) {
  HistoryFixture f;
  f.history.readHistory(u"*" + THIRTY_FIVE_KANJI + u"\r\n");
  EXPECT_EQ(f.history.root().albums[0]->name, std::u16string(30, u'曲'));
}

// The name after the last "\", "/" or ":" loses only a trailing .zlv in any case; a dot in a
// folder is no extension, and a name that is only ".zlv" keeps it.
TEST(EntryMenuText, DropsOnlyTheScoreExtension) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"C:\\songs\\tune.zlv", u"tune"},   {u"C:\\songs\\tune.ZLV", u"tune"},
      {u"C:\\songs\\tune.txt", u"tune.txt"}, {u"tune.zlv.bak", u"tune.zlv.bak"},
      {u"sub/夜.zlv", u"夜"},               {u"C:.zlv", u".zlv"},
      {u"C:\\a.b\\noext", u"noext"}};
  for (const auto& [path, text] : cases) EXPECT_EQ(toUtf8(entryMenuText(path)), toUtf8(text)) << toUtf8(path);
}

// True only when the path is at least as long as the folder and starts with it ignoring case; an
// empty folder matches nothing.
TEST(TemporaryFolder, ComparedIgnoringCaseOverTheFolderLength) {
  EXPECT_TRUE(startsWithFolder(u"C:\\USERS\\ME~1\\APPDATA\\LOCAL\\TEMP\\x\\", u"C:\\Users\\ME~1\\AppData\\Local\\Temp\\"));
  EXPECT_FALSE(startsWithFolder(u"C:\\Users\\ME~1\\Music\\", u"C:\\Users\\ME~1\\AppData\\Local\\Temp\\"));
  EXPECT_FALSE(startsWithFolder(u"C:\\", u"C:\\Temp\\"));
  EXPECT_FALSE(startsWithFolder(u"C:\\x\\", u""));
}

// ---- Removing, marking and the album action.

TEST(RemoveEntry, TheLastEntryOfAnAlbumLeavesNone) {
  HistoryFixture f;
  f.history.readHistory(u"*A\r\n\t>C:\\a.zlv\r\n*B\r\n**C\r\n**\r\n\t>C:\\b.zlv\r\n");
  ASSERT_TRUE(f.history.removeEntry(2, f.history.findEntry(60000)));
  ASSERT_TRUE(f.history.removeEntry(1, f.history.findEntry(60001)));
  EXPECT_EQ(f.menus.draw(), "[A]\n  （なし）\n[B]\n  [C]\n    （なし）\n");
  ASSERT_EQ(f.menus.questions.size(), 2u);
  EXPECT_EQ(f.menus.questions[0], std::make_pair(2, std::u16string(u"C:\\a.zlv")));
  EXPECT_EQ(f.menus.questions[1].first, 1);
  EXPECT_EQ(f.history.findEntry(60000), nullptr);
}

// A declined question leaves the entry and returns false; the question names the relative entry
// resolved against the program folder.
TEST(RemoveEntry, CancelKeepsTheEntry) {
  HistoryFixture f;
  f.history.readHistory(u"*\r\n\t>rel.zlv\r\n");
  f.menus.answer = false;
  EXPECT_FALSE(f.history.removeEntry(2, f.history.findEntry(60000)));
  EXPECT_EQ(f.menus.draw(), "rel #60000\n");
  // The question names the file where it would be.
  EXPECT_EQ(f.menus.questions.at(0).second, u"C:\\Zelvo\\rel.zlv");
}

// The freed id 60000 goes to the next new entry, while b keeps 60001.
TEST(RemoveEntry, IdsOfRemovedEntriesAreReused) {
  HistoryFixture f;
  f.history.readHistory(u"*A\r\n\t>C:\\a.zlv\r\n\t>C:\\b.zlv\r\n");
  f.history.removeEntry(0, f.history.findEntry(60000));
  f.history.addToHistory(u"C:\\new.zlv");
  EXPECT_EQ(f.menus.draw(), "[A]\n  b #60001 ♪\n---\nnew #60000\n");
}

// Reads as A with a1; B holding C with c1 and c2; then "**" returns to B for b1, giving ids 60000
// to 60003 in that order.
const char16_t NESTED[] = u"*A\r\n\t>C:\\a1.zlv\r\n*B\r\n**C\r\n\t>C:\\c1.zlv\r\n\t>C:\\c2.zlv\r\n**\r\n\t>C:\\b1.zlv\r\n";

TEST(MarkCurrentEntry, RadioMarksOnEveryLevelDownToTheCheckedEntry) {
  HistoryFixture f;
  f.history.readHistory(NESTED);
  // Found by path ignoring case; every album on the way down gets the radio mark and the entry the
  // check.
  f.history.markCurrentEntry(true, nullptr, u"c:\\C2.ZLV");
  EXPECT_EQ(f.menus.draw(),
            "[A]\n  a1 #60000 ♪\n[B] ●\n  [C] ●\n    c1 #60001 ♪\n    c2 #60002 ♪ ✓\n  ---\n  b1 #60003 ♪\n");
  EXPECT_EQ(f.history.currentEntry(), f.history.findEntry(60002));
  // Another entry takes the marks with it.
  f.history.markCurrentEntry(false, f.history.findEntry(60000), u"");
  EXPECT_EQ(f.menus.draw(),
            "[A] ●\n  a1 #60000 ♪ ✓\n[B]\n  [C]\n    c1 #60001 ♪\n    c2 #60002 ♪\n  ---\n  b1 #60003 ♪\n");
  // A score in no album clears them.
  f.history.markCurrentEntry(true, nullptr, u"C:\\elsewhere.zlv");
  EXPECT_EQ(f.history.currentEntry(), nullptr);
  EXPECT_EQ(f.menus.draw().find("●"), std::string::npos);
  EXPECT_EQ(f.menus.draw().find("✓"), std::string::npos);
}

// Only album entries are searched, so a path present only in the history section finds nothing.
TEST(MarkCurrentEntry, SearchIgnoresTheHistoryItself) {
  HistoryFixture f;
  f.history.readHistory(u"*A\r\n*\r\n\t>C:\\a.zlv\r\n");
  f.history.markCurrentEntry(true, nullptr, u"C:\\a.zlv");
  EXPECT_EQ(f.history.currentEntry(), nullptr);
}

// Removing the current entry also clears its check and every album mark above it.
TEST(MarkCurrentEntry, RemovingTheCurrentEntryClearsItsMarks) {
  HistoryFixture f;
  f.history.readHistory(NESTED);
  f.history.markCurrentEntry(true, nullptr, u"C:\\c1.zlv");
  f.history.removeEntry(0, f.history.findEntry(60001));
  EXPECT_EQ(f.history.currentEntry(), nullptr);
  EXPECT_EQ(f.menus.draw().find("●"), std::string::npos);
}

TEST(AlbumAction, AddsMarksRefusesAndRemoves) {
  HistoryFixture f;
  f.history.readHistory(NESTED);
  // findAlbum locates C by its popup handle.
  AlbumNode* c = f.history.findAlbum(f.history.root().albums[1]->albums[0]->popup);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, u"C");

  // A path not yet in the album is inserted at its top, takes the next free id 60004 and becomes
  // the current entry.
  EXPECT_EQ(f.history.albumAction(c, nullptr, u"C:\\new.zlv", false), AlbumActionResult::ADDED);
  EXPECT_EQ(f.menus.draw(f.history.root().albums[1]->popup),
            "[C] ●\n  new #60004 ♪ ✓\n  c1 #60001 ♪\n  c2 #60002 ♪\n---\nb1 #60003 ♪\n");
  // A path already in the album, compared ignoring case, is only marked; no entry is added.
  EXPECT_EQ(f.history.albumAction(c, nullptr, u"C:\\C1.zlv", false), AlbumActionResult::MARKED);
  EXPECT_EQ(f.history.currentEntry(), f.history.findEntry(60001));
  // With the final flag set, the temporary path is refused, and the count below confirms nothing
  // was added.
  EXPECT_EQ(f.history.albumAction(c, nullptr, u"C:\\Temp\\t.zlv", true), AlbumActionResult::TEMPORARY_SCORE);
  EXPECT_EQ(f.history.albumAction(c, nullptr, u"", false), AlbumActionResult::NOTHING);
  EXPECT_EQ(c->entryCount(), 3);

  f.menus.answer = false;
  // Given an entry and no album, the action asks first: KEPT when declined, REMOVED when
  // confirmed.
  EXPECT_EQ(f.history.albumAction(nullptr, f.history.findEntry(60004), u"", false), AlbumActionResult::KEPT);
  f.menus.answer = true;
  EXPECT_EQ(f.history.albumAction(nullptr, f.history.findEntry(60004), u"", false), AlbumActionResult::REMOVED);
  EXPECT_EQ(c->entryCount(), 2);
  // With the added entry gone, the file text is NESTED again.
  EXPECT_EQ(toUtf8(f.history.formatHistory()), toUtf8(NESTED));
}

// The first entry added to an empty album replaces its NONE row.
TEST(AlbumAction, AnEmptyAlbumLosesItsNone) {
  HistoryFixture f;
  f.history.readHistory(u"*Empty\r\n");
  f.history.albumAction(f.history.root().albums[0].get(), nullptr, u"C:\\a.zlv", false);
  EXPECT_EQ(f.menus.draw(), "[Empty] ●\n  a #60000 ♪ ✓\n");
  EXPECT_EQ(toUtf8(f.history.formatHistory()), "*Empty\r\n\t>C:\\a.zlv\r\n");
}

}  // namespace
}  // namespace zelvo
