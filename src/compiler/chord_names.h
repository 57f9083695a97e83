// Chord names: `'Cm7<(9)/G'4:` plays a whole chord from its name, a root, one
// of 47 qualities, inversions, tensions and a bass note, and records the name
// for the printed score.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "model/report.h"
#include "model/song.h"

namespace zelvo {

struct ChordQuality {
  const char16_t* name;    // as typed
  const char16_t* suffix;  // the printed score's chord-mode suffix
  std::array<int8_t, 4> semitones;  // above the root; 0 ends the list
  uint8_t steps;           // which diatonic step set spells the tones
};
constexpr int CHORD_QUALITY_COUNT = 47;
extern const std::array<ChordQuality, CHORD_QUALITY_COUNT> CHORD_QUALITIES;

constexpr int8_t NO_CHORD_NOTE = 9;

struct ChordNameNotes {
  // Chord notes, or -2 after reporting (nothing is reported without a
  // reporter), or -1 when the text is not recognised.
  int count = 0;
  uint8_t quality = 0;
  // Per note number: the accidental shown for a chord note, else NO_CHORD_NOTE.
  std::array<int8_t, 128> table{};
  // Where the length starts: just past the closing quote.
  size_t lengthAt = 0;
};

// Parses a chord name (the token text after its opening quote) for the
// current finger of `channel`. `reporter` may be null to only count notes.
ChordNameNotes parseChordName(Song& song, Reporter* reporter, int channel, const Finger& finger,
                              std::u16string_view text);

}  // namespace zelvo
