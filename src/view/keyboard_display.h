// The keyboard display of the main window: 96 keys from note 17 (an F) to
// note 112 (an E), each lit in the colour of the member whose note sounded on
// it most recently. Sounding notes are kept as records of a fixed pool, one
// stack per key, so lighting a key never allocates; a note start or end
// redraws at most its own key, and only when the key's colour changes.
// Not thread-safe: the window side holds its lock around every call.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "view/canvas.h"

namespace zelvo {

struct SeekMark;

constexpr int KEY_COUNT = 96;
constexpr int LOWEST_KEY_NOTE = 17;
constexpr int WHITE_KEY_COUNT = 56;
constexpr int KEY_LIGHT_COUNT = 1024;
constexpr uint8_t UNLIT = 255;

// Rows of the main window's client area below the seek bar.
constexpr int STRIP_TOP = 9;
constexpr int STRIP_BOTTOM = 14;
constexpr int SEPARATOR_TOP = 42;
constexpr int KEYBOARD_TOP = 44;
constexpr int KEYBOARD_WIDTH = 785;
constexpr int KEY_BLOCK_WIDTH = 98;

// Stock colours the keys are drawn with.
constexpr Colour KEY_OUTLINE = rgb(0, 0, 0);
constexpr Colour WHITE_KEY = rgb(255, 255, 255);
constexpr Colour BLACK_KEY = rgb(128, 128, 128);
constexpr Colour KEY_LIGHT_SHADE = rgb(192, 192, 192);
constexpr Colour KEY_DARK_SHADE = rgb(64, 64, 64);
constexpr Colour SEPARATOR = rgb(128, 128, 128);
// Export progress keys: the light grey-blue of the shared brushes.
constexpr Colour PROGRESS_KEY = 0xC8D0D4;

struct KeyLight {
  KeyLight* next;
  uint8_t member;
};

// A key to draw (member UNLIT: unlit), or none when key is -1.
struct KeyRedraw {
  int key = -1;
  uint8_t member = UNLIT;
  bool needed() const { return key >= 0; }
  bool operator==(const KeyRedraw&) const = default;
};

// The key of a MIDI note number, or -1 outside the keyboard.
int keyOfNote(uint8_t note);
bool isBlackKey(int key);
// The n-th white key from the left (0..55).
int whiteKey(int n);
// The pixels a key covers, outline included.
Rect keyBounds(int key);

class KeyLights {
 public:
  KeyLights();
  KeyLights(const KeyLights&) = delete;
  KeyLights& operator=(const KeyLights&) = delete;

  // A note of `member` (0..15) started or ended; what to redraw, if anything.
  KeyRedraw noteStart(uint8_t note, uint8_t member);
  KeyRedraw noteEnd(uint8_t note, uint8_t member);
  // Every record back in the pool, every list empty, progress cleared; the
  // keys that were lit, to be drawn unlit.
  std::bitset<KEY_COUNT> reset();
  // The export's progress bar lights a key with member 0 until reset.
  void lightForProgress(int key);

  // The member a key shows, or UNLIT.
  uint8_t shownMember(int key) const;
  int freeCount() const;

 private:
  std::array<KeyLight, KEY_LIGHT_COUNT> pool_;
  std::array<KeyLight*, KEY_COUNT> litKeys_{};
  KeyLight* freeKeyLights_ = nullptr;
  std::bitset<KEY_COUNT> progress_;
};

// How far the export's progress bar reaches: the white keys 0..n-1 are lit.
struct ExportProgress {
  int lastLit = -1;
  // Lights the white keys the counter has reached since the last call and
  // returns the first newly lit white key index (lastLit + 1 before), so the
  // caller draws [first, lastLit].
  int advance(uint32_t counter, uint32_t total);
};

// One key, lit in `memberColours[member]` or unlit (UNLIT).
void drawKey(Canvas& canvas, int key, uint8_t member, const Colour* memberColours);

struct StripView {
  const SeekMark* marks = nullptr;
  size_t markCount = 0;
  bool sectionStrip = false;
  Colour background = 0;
};

// What a WM_PAINT draws for an update rectangle: the strip, the separator
// band and every key the rectangle reaches.
void paintKeyboardAndStrip(Canvas& canvas, const Rect& update, const KeyLights& lights,
                           const Colour* memberColours, const StripView& strip);

}  // namespace zelvo
