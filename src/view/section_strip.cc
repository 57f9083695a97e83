/*
 * Places each section and stop mark of the song on the strip at the seek bar's own scale, finds
 * the section a click column falls in, labels that section's length, and paints the strip.
 * buildSeekMarks keeps the event list's order, and sectionAt walks the marks in the order given,
 * so it returns the section between neighbouring marks only when their columns rise.
 * paintSectionStrip reads marks that were built elsewhere and handed over through StripView.
 */
#include "view/section_strip.h"

#include "model/song.h"
#include "view/caption.h"
#include "view/keyboard_display.h"

namespace zelvo {

std::vector<SeekMark> buildSeekMarks(const Song& song, const SeekMetrics& metrics) {
  std::vector<SeekMark> marks;
  // Without this guard the division inside mulDiv would be by zero, and the tests show mulDiv
  // returns -1 in that case.
  if (song.songEnd == 0) return marks;
  for (const SongEvent* e = song.eventList; e; e = e->next) {
    if (e->kind != SECTION_MARK && e->kind != STOP_MARK) continue;
    // The thumb's left edge at this time, shifted to its last column. For example, time 250 in a
    // 1000-step song on a 743-column track gives 185.75, which rounds to 186, and 186 + 17 + 8 - 1
    // = 210.
    const int x = mulDiv(e->time, metrics.trackWidth, song.songEnd) + metrics.arrowWidth + metrics.thumbWidth - 1;
    // Subtracting 8 turns SECTION_MARK into 2 and STOP_MARK into 3, the kinds the header and the
    // pens use.
    marks.push_back({e->time, x, static_cast<uint8_t>(e->kind - 8)});
  }
  return marks;
}

bool inStripBand(int x, int y) { return y < KEYBOARD_TOP && x <= KEYBOARD_WIDTH; }

Section sectionAt(const std::vector<SeekMark>& marks, int x, uint32_t songEnd) {
  Section section{0, songEnd};
  for (const SeekMark& mark : marks) {
    // A click up to two columns right of a mark still counts toward the section ending at that
    // mark. With a mark at 100, a click at 102 gives {0, 1000}, while a click at 103 moves on to
    // the next section.
    if (mark.x >= x - 2) {
      section.end = mark.time;
      return section;
    }
    section.start = mark.time;
  }
  return section;
}

std::u16string sectionLengthText(const Section& section, uint8_t songState, uint32_t songEnd) {
  // Clamped so that an end at or before the start measures zero steps instead of wrapping around.
  const uint32_t steps = section.end > section.start ? section.end - section.start : 0;
  return u"∋ " + formatDuration(steps, songState, songEnd);
}

void paintSectionStrip(Canvas& canvas, const StripView& strip) {
  canvas.fillRect({0, STRIP_TOP, KEYBOARD_WIDTH, STRIP_BOTTOM}, strip.background);
  if (!strip.sectionStrip) return;
  for (size_t i = 0; i < strip.markCount; ++i) {
    const SeekMark& mark = strip.marks[i];
    const Colour pen = mark.markKind == 3 ? STOP_MARK_PEN : SECTION_MARK_PEN;
    const int x = mark.x;
    // Rows 9 to 11 form the stem, then rows 11 and 12 get 3- and 5-pixel bars that widen the
    // pointer's base.
    canvas.line(x, 9, x, 11, pen);
    canvas.line(x - 1, 11, x + 2, 11, pen);
    canvas.line(x - 2, 12, x + 3, 12, pen);
  }
}

}  // namespace zelvo
