/*
 * Turns a compiled song's event list into the score monitor's display list. prepareDisplayList
 * walks the events once: it drops each *FONT event after recording its font, and keeps every kind
 * up to MEDIA_CUE as an entry with its reach, its nearest earlier labelled entry and its font. It
 * then builds the running maximum of reaches and hands the list to layoutLabels, which packs
 * labels into five rows per channel-and-class group. firstReaching and fontRecordOf search the
 * finished entries. statusShown, fontFromRecord and buildSeekMarks turn entries and records into
 * what the status line and the seek bar draw.
 */
#include "view/display_list.h"

#include <algorithm>
#include <array>

namespace zelvo {

namespace {

// A label group is channel * LABEL_CLASSES + class: finger classes from 0 for notes and dynamics,
// 10 + finger for groove starts, 20 + finger for groove ends, TEMPO_CLASS for tempo and timing,
// and 31..33 for letter controls.
constexpr int LABEL_CLASSES = 34;
constexpr int ROWS_PER_GROUP = 5;
constexpr int TEMPO_CLASS = 30;

uint32_t textLength(const char16_t* text) {
  return text ? static_cast<uint32_t>(std::char_traits<char16_t>::length(text)) : 0;
}

// Example: at column 3, a five-character text ends at 3 + 60 = 63; a note-on whose note-off sits
// further right ends there instead.
uint32_t displayEndOf(const SongEvent& e) {
  uint32_t end = e.column + 12 * textLength(e.text);
  if (isNoteOnKind(e.kind)) end = std::max(end, noteOffColumn(e));
  return end;
}

// Each *FONT record met on the way is kept once; its index names it.
uint16_t fontIndex(std::vector<std::u16string>& records, std::u16string_view record) {
  // The base record is index 0 and is never stored again; the search starts at index 1, so a
  // record equal to the song's default display font reuses index 1.
  if (record == BASE_FONT_RECORD) return 0;
  auto found = std::find(records.begin() + 1, records.end(), record);
  if (found != records.end()) return static_cast<uint16_t>(found - records.begin());
  records.emplace_back(record);
  return static_cast<uint16_t>(records.size() - 1);
}

// The (channel, class) group of a labelled event, or -1 for none.
int labelGroup(const SongEvent& e) {
  // Events without text, and kinds past TIMING_MARK, get no label; a finger out of range counts as
  // finger 0.
  if (!e.text || e.kind > TIMING_MARK) return -1;
  const int channel = eventChannel(e);
  const int finger = e.finger < FINGERS_PER_MEMBER ? e.finger : 0;
  switch (e.kind) {
    case START_GROOVE:
      return channel * LABEL_CLASSES + 10 + finger;
    case END_GROOVE:
      return channel * LABEL_CLASSES + 20 + finger;
    case LETTER_CONTROL:
      switch (e.text[0]) {
        case u'V': return channel * LABEL_CLASSES + 31;
        case u'U': return channel * LABEL_CLASSES + 32;
        case u'Y': return channel * LABEL_CLASSES + 33;
        default: return -1;
      }
    // Tempo changes and timing marks ignore the event's channel: every tempo shares the class-30
    // group of channel 1 and every timing mark that of channel 0, so each stacks only against its
    // own kind.
    case TEMPO_CHANGE:
      return 1 * LABEL_CLASSES + TEMPO_CLASS;
    case TIMING_MARK:
      return 0 * LABEL_CLASSES + TEMPO_CLASS;
    default:  // note-ons and dynamics marks
      return channel * LABEL_CLASSES + finger;
  }
}

}  // namespace

Font fontFromRecord(std::u16string_view record) {
  Font font;
  font.height = -16;
  if (record.empty()) return font;
  // A first character outside '0'..'3' reads as style 0 but is still cut from the face; "3Arial"
  // gives face Arial, weight 700, italic.
  const int style = record[0] >= u'0' && record[0] <= u'3' ? record[0] - u'0' : 0;
  font.face = std::u16string(record.substr(1));
  font.weight = style & 1 ? 700 : 400;
  font.italic = (style & 2) != 0;
  return font;
}

size_t DisplayList::firstReaching(int64_t column) const {
  // Reaches are unsigned, so any column at or below zero is reached by the first entry; otherwise
  // lower_bound on the non-falling reachUpTo finds it.
  if (column <= 0) return 0;
  return static_cast<size_t>(std::lower_bound(reachUpTo.begin(), reachUpTo.end(), static_cast<uint64_t>(column)) -
                             reachUpTo.begin());
}

StatusShown statusShown(const DisplayList& list, const Song& song, const SongEvent* mark) {
  // With no mark, the song title shows in the song's default display font with colour 0. A mark's
  // colour is its kind minus TIMING_MARK clamped to 0..3, and a mark without text shows an empty
  // string.
  if (!mark) return {list.fontRecords[1], 0, song.songTitle};
  return {list.fontRecordOf(mark), std::clamp(mark->kind - TIMING_MARK, 0, 3), mark->text ? mark->text : u""};
}

const std::u16string& DisplayList::fontRecordOf(const SongEvent* event) const {
  if (!event || !isMarkKind(event->kind)) return fontRecords[0];
  // The binary search by column needs entries in non-falling column order. Several events can
  // share a column, so the run of equal columns is scanned for this exact event; an event not in
  // the list falls back to the base font.
  auto at = std::lower_bound(entries.begin(), entries.end(), event->column,
                             [](const DisplayEntry& entry, uint32_t column) { return entry.event->column < column; });
  for (; at != entries.end() && at->event->column == event->column; ++at)
    if (at->event == event) return fontRecords[at->font];
  return fontRecords[0];
}

int32_t songColumnsOf(const Song& song) {
  // Ticks round to the nearest 30-tick column before the tail is added: 3840 ticks give (3840 +
  // 15) / 30 = 128, plus 64 = 192. The 64-bit sum keeps the + 15 from wrapping.
  return static_cast<int32_t>((static_cast<uint64_t>(song.songEndTick) + 15) / 30) + SONG_TAIL_COLUMNS;
}

DisplayList prepareDisplayList(Song& song) {
  DisplayList list;
  // Index 1 is the song's title font, or the base record when the song gives none.
  list.fontRecords[1] = song.titleFont.empty() ? std::u16string(BASE_FONT_RECORD) : song.titleFont;
  list.songColumns = songColumnsOf(song);
  list.entries.reserve(song.eventCount());
  uint16_t currentFont = 0;
  int32_t lastLabelled = NO_DISPLAY_ENTRY;
  for (SongEvent* e = song.eventList; e;) {
    // Taken before e can be unlinked from the list.
    SongEvent* next = e->next;
    if (e->kind == FONT_CHANGE) {
      // A *FONT without text leaves the current font in force.
      if (e->text) currentFont = fontIndex(list.fontRecords, e->text);
      song.unlinkEvent(e);
    } else if (e->kind <= MEDIA_CUE) {
      DisplayEntry entry;
      entry.event = e;
      entry.displayEnd = displayEndOf(*e);
      // displayPrev is set before this entry can become the latest labelled one, so it never
      // points at itself.
      entry.displayPrev = lastLabelled;
      if (isMarkKind(e->kind)) entry.font = currentFont;
      if (isLabelKind(e->kind)) lastLabelled = static_cast<int32_t>(list.entries.size());
      list.entries.push_back(entry);
    }
    e = next;
  }
  list.reachUpTo.reserve(list.entries.size());
  uint32_t reach = 0;
  // Running maximum: reachUpTo[i] is the largest displayEnd among entries 0..i, which is what
  // firstReaching searches.
  for (const DisplayEntry& entry : list.entries) list.reachUpTo.push_back(reach = std::max(reach, entry.displayEnd));
  layoutLabels(list);
  return list;
}

void layoutLabels(DisplayList& list) {
  std::vector<std::array<uint32_t, ROWS_PER_GROUP>> rowEnds(MEMBER_COUNT * LABEL_CLASSES);
  for (auto& ends : rowEnds) ends.fill(0);
  int topRow = -1;
  int bottomRow = -1;
  for (DisplayEntry& entry : list.entries) {
    entry.labelRow = 0;
    const int group = labelGroup(*entry.event);
    if (group < 0) continue;
    auto& ends = rowEnds[group];
    const uint32_t column = entry.event->column;
    int row = 0;
    while (row < ROWS_PER_GROUP && ends[row] > column) ++row;
    // When all five rows are busy, the row whose last label ends first is reused.
    if (row == ROWS_PER_GROUP) row = static_cast<int>(std::min_element(ends.begin(), ends.end()) - ends.begin());
    ends[row] = entry.displayEnd + 4;
    entry.labelRow = static_cast<uint8_t>(row + 1);
    // Timing marks fill the bottom label area; every other labelled kind fills the top one.
    int& used = entry.event->kind == TIMING_MARK ? bottomRow : topRow;
    used = std::max(used, row);
  }
  // The height is 16 pixels per used row plus one more row: with rows 0..4 used it is 16 * 6 = 96.
  // An empty top area stays 17 and an empty bottom area 16.
  list.topLabelHeight = topRow < 0 ? 17 : 16 * (topRow + 2);
  list.bottomLabelHeight = 16 * (bottomRow + 2);
}

std::vector<SeekMark> buildSeekMarks(const Song& song, int trackWidth, int arrowWidth, int thumbWidth) {
  std::vector<SeekMark> marks;
  // A zero song end would divide by zero below, so no marks are made.
  if (song.songEnd == 0) return marks;
  for (const SongEvent* e = song.eventList; e; e = e->next) {
    if (e->kind != SECTION_MARK && e->kind != STOP_MARK) continue;
    SeekMark mark;
    mark.time = e->time;
    // The time scales onto the track and then shifts past the arrow and thumb: time 250 of 1000 on
    // 700 pixels gives 175 + 17 + 11 - 1 = 202. The 64-bit product keeps time * trackWidth from
    // overflowing.
    mark.x = static_cast<int>(static_cast<int64_t>(e->time) * trackWidth / song.songEnd) + arrowWidth + thumbWidth - 1;
    // Section and stop marks come out as mark kinds 2 and 3.
    mark.markKind = static_cast<uint8_t>(e->kind - 8);
    marks.push_back(mark);
  }
  return marks;
}

}  // namespace zelvo
