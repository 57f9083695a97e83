// What the score monitor needs of a compiled song, worked out once per
// compile so that painting only looks at what is visible: the display chain
// (every event the monitor shows, in list order), how far each one reaches
// to the right, the nearest earlier labelled event, the label rows and the
// song's width in columns. Kept beside the song rather than in its events so
// that the compiler's fields keep their meaning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/song.h"
#include "view/canvas.h"

namespace zelvo {

// One column is 30 ticks (a quarter note is 32 columns); the song is
// followed by this many empty columns.
constexpr int SONG_TAIL_COLUMNS = 64;
constexpr int NO_DISPLAY_ENTRY = -1;
constexpr char16_t BASE_FONT_RECORD[] = u"1Meiryo UI";

struct DisplayEntry {
  const SongEvent* event = nullptr;
  // Last column the event's drawing reaches: its text at 12 pixels a
  // character, a note's bar up to its note-off.
  uint32_t displayEnd = 0;
  // Index of the nearest earlier entry of kinds -2..8, or NO_DISPLAY_ENTRY.
  int32_t displayPrev = NO_DISPLAY_ENTRY;
  // Kinds 9..11: index into DisplayList::fontRecords of the *FONT in force.
  uint16_t font = 0;
  // 0 no label; otherwise the label row + 1.
  uint8_t labelRow = 0;
};

struct DisplayList {
  std::vector<DisplayEntry> entries;
  // Largest displayEnd of the entries up to each index: never falls, so
  // the first entry that reaches a column is found by binary search.
  std::vector<uint32_t> reachUpTo;
  // Style digit and face name; 0 is the base status font, 1 the song's
  // default display font.
  std::vector<std::u16string> fontRecords{BASE_FONT_RECORD, BASE_FONT_RECORD};
  int topLabelHeight = 17;
  int bottomLabelHeight = 16;
  int32_t songColumns = SONG_TAIL_COLUMNS;

  bool empty() const { return entries.empty(); }
  // Index of the first entry whose displayEnd is at least `column`, or
  // entries.size() when none reaches it.
  size_t firstReaching(int64_t column) const;
  // The font record a text, mark or stop event is shown in (the
  // status line's font); the base font for any other event.
  const std::u16string& fontRecordOf(const SongEvent* event) const;
  void clear() { *this = DisplayList{}; }
};

inline bool isLabelKind(int8_t kind) { return kind <= TIMING_MARK; }
inline int eventChannel(const SongEvent& e) { return e.status() & 0x0F; }
// A note-on's column of its note-off (its own column without one).
inline uint32_t noteOffColumn(const SongEvent& e) { return e.partner ? e.partner->column : e.column; }

// What the main window's status line shows for a mark (null: the song's
// title): the font record, the colour (0 the title and timing marks, 1 text,
// 2 section, 3 stop marks) and the text. The title shows in the font in
// force where it was given.
struct StatusShown {
  std::u16string fontRecord;
  int kind = 0;
  std::u16string text;
};
StatusShown statusShown(const DisplayList& list, const Song& song, const SongEvent* mark);

// The font a record describes: style digit (bit 0 bold, bit 1
// italic) and face name, 16 pixels high.
Font fontFromRecord(std::u16string_view record);

// The song's width in columns after a compile.
int32_t songColumnsOf(const Song& song);

// Builds the display list of a freshly compiled song and takes the *FONT
// events out of its event list (their fonts now sit in the entries).
DisplayList prepareDisplayList(Song& song);

// Gives every labelled entry its row (five rows per member and label class)
// and sets the heights of the top and bottom label areas.
void layoutLabels(DisplayList& list);

// A *MARK or *STOP position on the seek bar.
struct SeekMark {
  uint32_t time = 0;  // steps
  int x = 0;          // seek bar x
  uint8_t markKind = 0;  // 2 *MARK, 3 *STOP
};

// The seek bar's marks; the widths are those of the seek bar's parts.
std::vector<SeekMark> buildSeekMarks(const Song& song, int trackWidth, int arrowWidth, int thumbWidth);

}  // namespace zelvo
