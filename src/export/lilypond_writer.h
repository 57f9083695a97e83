// The printed score as LilyPond source: the song's per-finger notation lists,
// chord names, staff list and header turned into one UTF-8 text that LilyPond
// engraves. Durations are cut into LilyPond's power-of-two forms, the rest
// being made up by invisible spacers, so the printed time always adds up to
// the compiled time even where the score's lengths have no exact note value.
#pragma once

#include <string>
#include <vector>

#include "model/song.h"

namespace zelvo {

struct ScorePaper {
  int paperSize = 4;  // 0..4 for A0..A4
  bool landscape = false;
};

// The LilyPond version the source names on its first line: the oldest one
// that reads everything we write (\tuplet, \RemoveEmptyStaves).
constexpr char LILYPOND_SYNTAX_VERSION[] = "2.18.0";

// The whole source file, UTF-8 without a byte-order mark.
std::string writeLilyPondScore(const Song& song, const ScorePaper& paper);

// Fills the title (from the song title) and the tagline when the score left
// them empty. Run after a successful compile when LilyPond is configured.
void headerDefaults(Song& song);

// A notation value and accidental as a LilyPond pitch ("cis'", "bes,").
std::string lilyPondPitch(int value, int accidental);

// One staff-list item as the writer uses it (a copy of StaffItem that owns
// its names and gets its clef choice filled in).
struct LayoutItem {
  char16_t op = u'=';
  uint8_t member = 255;
  uint8_t finger = 255;
  int8_t clefChoice = 0;
  std::u16string longName;  // empty: none
  std::u16string shortName;
};

// The staff list the writer uses when the score has no grouping of its own:
// one staff per sounding finger with notation, members merged into one staff
// each (fewest fingers first) while there would be more than 16.
std::vector<LayoutItem> defaultStaffLayout(const Song& song);

// The clef range code of a finger from its highest and lowest notes: -3..3
// from low to high, NO_RANGE for a finger without notes.
constexpr int NO_RANGE = -128;
int clefRange(int highestNote, int lowestNote);

}  // namespace zelvo
