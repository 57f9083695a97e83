#include "playback/play_from.h"

#include <algorithm>

namespace zelvo {

namespace {

bool isNoteStart(const SongEvent* e) {
  return (e->status() & 0xF0) == 0x90 && e->data2() != 0 && e->kind <= NOTE_ON_MAX;
}

}  // namespace

int64_t findPlayStart(const Song& song, std::u16string_view where) {
  if (where.empty()) return -1;
  bool digits = true;
  uint64_t line = 0;
  for (char16_t c : where) {
    if (c < u'0' || c > u'9') {
      digits = false;
      break;
    }
    line = std::min<uint64_t>(line * 10 + (c - u'0'), UINT32_MAX);
  }
  if (digits) {
    // The first note in writing order: the lowest line on or after the one
    // asked for, and on that line the earliest in time.
    const SongEvent* best = nullptr;
    for (const SongEvent* e = song.eventList; e; e = e->next) {
      if (!isNoteStart(e) || e->line < line) continue;
      if (!best || e->line < best->line || (e->line == best->line && e->time < best->time)) best = e;
    }
    return best ? int64_t{best->time} : -1;
  }
  for (const SongEvent* e = song.eventList; e; e = e->next) {
    if (e->kind != SECTION_MARK || !e->text) continue;
    // Marks keep a zero-width space and a blank in front of their text.
    std::u16string_view text(e->text);
    if (text.size() >= 2) text.remove_prefix(2);
    if (text == where) return e->time;
  }
  return -1;
}

}  // namespace zelvo
