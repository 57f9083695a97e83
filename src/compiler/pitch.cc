/*
 * Turns a note token into a MIDI note number, and a note back into a staff position. notePitch
 * looks up the token's first letter in the finger's letter set and moves it down by clef.
 * Compile-time tables turn that diatonic step into semitones. An explicit suffix or else the key
 * signature adds semitones, then transpose, octave and a 0..127 range check follow. staffStepOf
 * goes from a note and the semitones its letter received to a diatonic staff step and the
 * accidental to print. chordRootPitch reads chord roots with its own octave rule.
 */
#include "compiler/pitch.h"

#include <algorithm>
#include <array>

namespace zelvo {

namespace {

constexpr std::array<int, 7> MAJOR_SCALE = {0, 2, 4, 5, 7, 9, 11};
// Maps each pitch class to its white-key scale degree 0..6, or to -1 for a black key.
constexpr std::array<int, 12> DEGREE = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
constexpr std::u16string_view LETTER_SETS[3] = {u"drmfslc", u"cdefgab", u"cdefgah"};
// Pitch classes in the order flats and sharps join a key signature.
constexpr std::array<int, 7> FLAT_ORDER = {11, 4, 9, 2, 7, 0, 5};
constexpr std::array<int, 7> SHARP_ORDER = {5, 0, 7, 2, 9, 4, 11};

// Floor division and non-negative remainder, so negative steps fall into the octave below:
// floorDiv7(-1) is -1 and mod7(-1) is 6.
int floorDiv7(int d) { return d >= 0 ? d / 7 : -((-d + 6) / 7); }
int mod7(int d) { return ((d % 7) + 7) % 7; }

// Pitch of diatonic step d counted from two octaves below letter c.
int diatonicPitch(int d) { return 12 * floorDiv7(d + 7) - 12 + MAJOR_SCALE[mod7(d + 7)]; }

// The same sums as tables, so a note costs a few loads: pitch and pitch
// class of every step a clef and letter can reach, the letters of each set,
// and what each key does to each pitch class.
constexpr int DIATONIC_STEPS = 256;  // the step is cast to int8_t
// Holds diatonicPitch(d) - 24 at index d + 128 for every int8_t step d; step 14 gives 24 - 24 = 0,
// which is letter c under clef 0.
constexpr std::array<int16_t, DIATONIC_STEPS> STEP_PITCH = [] {
  std::array<int16_t, DIATONIC_STEPS> t{};
  for (int d = -128; d < 128; ++d) {
    const int above = d + 7;
    const int octaves = above >= 0 ? above / 7 : -((-above + 6) / 7);
    t[d + 128] = static_cast<int16_t>(12 * octaves - 12 + MAJOR_SCALE[((above % 7) + 7) % 7] - 24);
  }
  return t;
}();
// Each letter's position 0..6 within a set, found as t[set][letter - 'a']; every other lowercase
// letter stays -1.
constexpr std::array<std::array<int8_t, 26>, 3> LETTER_INDEX = [] {
  std::array<std::array<int8_t, 26>, 3> t{};
  for (size_t set = 0; set < 3; ++set) {
    t[set].fill(-1);
    for (size_t i = 0; i < LETTER_SETS[set].size(); ++i) t[set][LETTER_SETS[set][i] - u'a'] = static_cast<int8_t>(i);
  }
  return t;
}();
constexpr int KEYS = 15;
// Key 7 has no accidentals. Key k below 7 flattens the first 7 - k pitch classes of FLAT_ORDER,
// and k above 7 sharpens the first k - 7 of SHARP_ORDER; key 5 gives -1 at pitch classes 11 and 4.
constexpr std::array<std::array<int8_t, 12>, KEYS> KEY_OFFSETS = [] {
  std::array<std::array<int8_t, 12>, KEYS> t{};
  for (int key = 0; key < KEYS; ++key)
    for (int i = 0; i < 7; ++i) {
      if (key < 7 && i < 7 - key) t[key][FLAT_ORDER[i]] = -1;
      if (key > 7 && i < key - 7) t[key][SHARP_ORDER[i]] = 1;
    }
  return t;
}();

// Only lowercase a..z reach the table; noteNames must be at most NOTE_NAMES_GERMAN, which
// notePitch checks before calling.
int letterIndex(uint8_t noteNames, char16_t letter) {
  return letter >= u'a' && letter <= u'z' ? LETTER_INDEX[noteNames][letter - u'a'] : -1;
}

}  // namespace

// Keys past 14 add no sharps beyond the seven.
int keyOffset(int key, int pitchClass) { return KEY_OFFSETS[std::min(key, KEYS - 1)][pitchClass]; }

NotePitch notePitch(Song& song, Reporter& reporter, int channel, const Finger& finger,
                    std::u16string_view text) {
  NotePitch out;
  // An empty token or an unknown letter set returns PITCH_NOT_A_LETTER without reporting anything.
  if (text.empty() || finger.noteNames > NOTE_NAMES_GERMAN) {
    out.note = PITCH_NOT_A_LETTER;
    return out;
  }
  const char16_t letter = text[0];
  const bool germanB = finger.noteNames == NOTE_NAMES_GERMAN && letter == u'b';
  int p;
  if (germanB) {
    // 13 - 2 * clef is the step of h one octave down; subtracting 13 rather than 24 restores that
    // octave and lowers a semitone. Clef 0 gives diatonicPitch(13) = 23, so p = 10.
    p = diatonicPitch(13 - 2 * finger.clef) - 13;
  } else {
    const int i = letterIndex(finger.noteNames, letter);
    if (i < 0) {
      out.note = PITCH_NOT_A_LETTER;
      return out;
    }
    // Each clef lowers the letters by two steps: c sits at step 14 (p = 0) under clef 0 and at
    // step 12 (p = -3) under clef 1.
    const int d = static_cast<int8_t>(2 * (7 - finger.clef) + i);
    p = STEP_PITCH[d + 128];
  }

  size_t at = 1;
  int added = 0;
  bool suffix = false;
  // A single or doubled + or - adds ±1 or ±2, and a mixed pair such as "+-" takes only the first
  // sign. '=' forces the natural; any suffix bypasses the key.
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
    const char16_t sign = text[at];
    added = sign == u'+' ? 1 : -1;
    ++at;
    if (at < text.size() && text[at] == sign) {
      added *= 2;
      ++at;
    }
    suffix = true;
  } else if (at < text.size() && text[at] == u'=') {
    ++at;
    suffix = true;
  }
  // The pitch class is normalized because p can be negative: c under clef 1 is -3, class 9.
  if (!suffix && !song.members[channel].isDrum) {
    int offset = keyOffset(effectiveKey(song, channel, finger), ((p % 12) + 12) % 12);
    // The German b is flat already; h only takes a sharp.
    if (germanB) offset = 0;
    if (finger.noteNames == NOTE_NAMES_GERMAN && letter == u'h' && offset < 0) offset = 0;
    added = offset;
  }
  p += added;
  // Records semitones from either source, so a keyed f under one sharp gives 1 just as "f+" would.
  out.accidental = static_cast<int8_t>(added);
  out.lengthAt = at;

  // With octave 4 and no transpose, c under clef 0 gives 0 + 48 + 12 = 60.
  const int note = p + effectiveTranspose(song, channel, finger) + 12 * finger.octave + 12;
  if (note < 0 || note > 127) {
    reporter.reportSyntaxError(song, ERROR_LINE_SINGLE, u"演奏可能な音域を越えました");
    out.note = PITCH_REPORTED;
    return out;
  }
  out.note = note;
  return out;
}

// If note - accidental is a white key, that letter is written with the accidental unchanged.
// Otherwise a double sharp or flat shrinks to a single one on the neighbouring white key, and a
// remaining black key is written as a flat of the white key above. Every branch leaves n on a
// white key, so degree is never -1. Example: 63 with +2 has natural 61, which is black, so n = 62,
// shown 1, step 36.
StaffPosition staffStepOf(int note, int8_t accidental) {
  int8_t shown = accidental;
  int n = note;
  const int natural = n - accidental;
  if (natural >= 0 && DEGREE[natural % 12] >= 0) {
    n = natural;
  } else if (accidental == 2) {
    shown = 1;
    n -= 1;
  } else if (accidental == -2 || DEGREE[((n % 12) + 12) % 12] < 0) {
    shown = -1;
    n += 1;
  } else {
    // The note itself is white but its natural is negative or black, so no accidental is shown.
    shown = 0;
  }
  const int degree = DEGREE[((n % 12) + 12) % 12];
  // Floor division keeps n = -1 (note 0 with +2) at step 6 - 7 = -1.
  return {static_cast<int8_t>(degree + 7 * (n >= 0 ? n / 12 : -((-n + 11) / 12))), shown};
}

int chordRootPitch(const Song& song, int channel, const Finger& finger, std::u16string_view text,
                   int8_t& accidental) {
  // find returns the first match, so each letter gets its natural semitone: C 0, D 2, E 4, F 5, G
  // 7, A 9, B 11. Lowercase letters and H are not found.
  static constexpr std::u16string_view ROOTS = u"CCDDEFFGGAAB";
  accidental = 0;
  if (text.empty()) return 0x7FFF;
  size_t at = ROOTS.find(text[0]);
  if (at == std::u16string_view::npos) return 0x7FFF;
  int value = static_cast<int>(at);
  // Only the second character is examined; suffixes such as "m" or "7" are ignored.
  if (text.size() > 1 && text[1] == u'#') {
    value += 1;
    accidental = 1;
  } else if (text.size() > 1 && text[1] == u'b') {
    value -= 1;
    accidental = -1;
  }
  int result = value + effectiveTranspose(song, channel, finger) + 12 * finger.octave;
  // Roots below F, judged after the accidental, go up an octave: C gives 60 but F# gives 54 at
  // octave 4, and Fb (4) rises while E# (5) does not.
  if (value < 5) result += 12;
  return result;
}

}  // namespace zelvo
