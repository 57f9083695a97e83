// The section strip: a 5-pixel band between the seek bar and the status line
// that marks where the song's section (*MARK) and stop (*STOP) marks fall, in
// the seek bar's own scale, and measures the section under a click.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/number.h"
#include "view/canvas.h"

namespace zelvo {

class Song;
struct StripView;

struct SeekMark {
  uint32_t time = 0;  // steps
  int x = 0;          // the strip column: the thumb's last column at that time
  uint8_t markKind = 0;  // 2 section mark, 3 stop mark
  bool operator==(const SeekMark&) const = default;
};

// The seek bar's metrics: the arrows' width, the thumb's, and the track the
// thumb travels (client width - 2 arrows - thumb).
struct SeekMetrics {
  int arrowWidth = 0;
  int thumbWidth = 0;
  int trackWidth = 0;
};

// The pen of each mark kind: 2 navy, 3 red.
constexpr Colour SECTION_MARK_PEN = rgb(0, 0, 128);
constexpr Colour STOP_MARK_PEN = rgb(255, 0, 0);

// One mark per *MARK and *STOP event in list order; none when the song has
// no length.
std::vector<SeekMark> buildSeekMarks(const Song& song, const SeekMetrics& metrics);

// Whether a client point lies in the band above the keyboard that the strip
// answers (the seek bar, the strip and the status line).
bool inStripBand(int x, int y);

struct Section {
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const Section&) const = default;
};
// The section a click at column x measures: it ends at the first mark at or
// right of x - 2 (the song's end when none) and starts at the mark before.
Section sectionAt(const std::vector<SeekMark>& marks, int x, uint32_t songEnd);
// The label's text: "∋ " and the section's duration.
std::u16string sectionLengthText(const Section& section, uint8_t songState, uint32_t songEnd);

// The band (0, 9)-(785, 14) in the background colour, with a small upward
// pointer per mark when the strip is on.
void paintSectionStrip(Canvas& canvas, const StripView& strip);

}  // namespace zelvo
