// Pitch: how a note letter becomes a MIDI note number under the finger's
// note-letter set, clef, key, octave and transposition, and where the note
// stands on the staff with which accidental shown.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/report.h"
#include "model/song.h"

namespace zelvo {

constexpr int PITCH_NOT_A_LETTER = -1;  // the letter is not in the finger's set
constexpr int PITCH_REPORTED = -2;

enum NoteNames : uint8_t { NOTE_NAMES_SOLFEGE = 0, NOTE_NAMES_LETTERS = 1, NOTE_NAMES_GERMAN = 2 };
constexpr uint8_t KEY_OF_MEMBER = 127;
constexpr int8_t TRANSPOSE_OF_MEMBER = 127;

struct NotePitch {
  int note = 0;           // 0..127, or a negative status
  int8_t accidental = 0;  // semitones added by the suffix or the key (-2..2)
  size_t lengthAt = 0;    // where the length text starts
};

// The note number of a note token for `channel`'s finger.
NotePitch notePitch(Song& song, Reporter& reporter, int channel, const Finger& finger,
                    std::u16string_view text);

// Semitones that key index `key` (0..14) adds to pitch class `pitchClass`.
int keyOffset(int key, int pitchClass);

struct StaffPosition {
  int8_t step;        // octave * 7 + degree; note 60 is 35
  int8_t accidental;  // shown: -2..2
};
// Where note `note` stands when its letter received `accidental` semitones.
StaffPosition staffStepOf(int note, int8_t accidental);

// Note number of a chord root ("C", "F#", "Bb" ...) for chord names;
// 0x7FFF for a letter that is no root.
int chordRootPitch(const Song& song, int channel, const Finger& finger, std::u16string_view text,
                   int8_t& accidental);

inline int effectiveTranspose(const Song& song, int channel, const Finger& finger) {
  return finger.transpose == TRANSPOSE_OF_MEMBER ? song.members[channel].transpose : finger.transpose;
}
inline int effectiveKey(const Song& song, int channel, const Finger& finger) {
  return finger.keySignature == KEY_OF_MEMBER ? song.members[channel].keySignature : finger.keySignature;
}

}  // namespace zelvo
